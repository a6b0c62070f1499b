// SPDX-License-Identifier: MIT
// Every catalogue row at a middle slider position, beside a plain copy of
// the same picture as the yardstick.
#include <benchmark/benchmark.h>

#include <random>

#include "app/catalogue.h"
#include "app/shell.h"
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
  shell.SetSliderPosition(row->sliderMax / 2);
  rfx::FixTickCount(1u);
  for (auto _ : state) {
    shell.RunCurrentEffect();
    benchmark::DoNotOptimize(shell.resultImage->pixels.bytes.data());
  }
}

// BENCH_FILTER-style selection is left to --benchmark_filter.
const bool registered = [] {
  benchmark::RegisterBenchmark("Copy", Copy)
      ->Args({300, 300})
      ->Args({3000, 2000})
      ->Unit(benchmark::kMillisecond);
  for (const rfx::EffectRow& row : rfx::EffectCatalogue()) {
    std::string name = std::to_string(row.id) + "/" + row.label;
    benchmark::RegisterBenchmark(name.c_str(), Effect, &row)
        ->Args({300, 300})
        ->Args({3000, 2000})
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
