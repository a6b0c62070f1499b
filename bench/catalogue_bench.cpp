// SPDX-License-Identifier: MIT
// Every catalogue row at the middle slider position (and at its maximum,
// where strength or radius grows with the slider), beside a plain copy of
// the same picture as the yardstick. An effect's time includes the shell's
// copy of the original picture, which the window's time label leaves out.
#include <benchmark/benchmark.h>

#include <random>

#include "app/model/catalogue.h"
#include "app/model/shell.h"
#include "core/clock.h"

namespace {

rfx::Picture Noise(int w, int h) {
  std::mt19937 gen(7);
  rfx::Picture picture(w, h);
  for (auto& byte : picture.pixels.bytes) byte = static_cast<std::uint8_t>(gen());
  return picture;
}

const rfx::Picture& Sample(int w, int) {
  static const rfx::Picture small = Noise(300, 300);
  static const rfx::Picture large = Noise(3000, 2000);
  return w == 300 ? small : large;
}

void Copy(benchmark::State& state) {
  const rfx::Picture& picture =
      Sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    rfx::Picture copy = picture;
    benchmark::DoNotOptimize(copy.pixels.bytes.data());
  }
}

void Effect(benchmark::State& state, const rfx::EffectRow* row) {
  rfx::Shell shell;
  shell.originalImage = Sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  shell.blendImage = shell.originalImage;
  shell.workingColor = rfx::PackColor(200, 120, 40);
  shell.ChooseMenuItem(row->id);
  shell.SetSliderPosition(state.range(2) ? row->sliderMax : row->sliderMax / 2);
  rfx::FixTickCount(1u);
  for (auto _ : state) {
    shell.RunCurrentEffect();
    benchmark::DoNotOptimize(shell.resultImage->pixels.bytes.data());
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("Copy", Copy)
      ->ArgNames({"w", "h"})
      ->Args({300, 300})
      ->Args({3000, 2000})
      ->Unit(benchmark::kMillisecond);
  for (const rfx::EffectRow& row : rfx::EffectCatalogue()) {
    std::string name = std::to_string(row.id) + "/" + row.label;
    auto* bench = benchmark::RegisterBenchmark(name.c_str(), Effect, &row)
                      ->ArgNames({"w", "h", "max"})
                      ->Args({300, 300, 0})
                      ->Args({3000, 2000, 0})
                      ->Unit(benchmark::kMillisecond);
    if (row.HasSlider()) bench->Args({300, 300, 1})->Args({3000, 2000, 1});
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
