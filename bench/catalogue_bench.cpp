// SPDX-License-Identifier: MIT
// Every catalogue row at the middle slider position (and at its maximum,
// where strength or radius grows with the slider), beside a plain copy of
// the same picture into one already allocated as the yardstick. An effect's
// time is the shell's whole run (the result picture's memory is reused from
// run to run, as in the window). Each row also gives megapixels a second and
// its time as a multiple of that copy (xCopy).
// RASTERFX_THREADS sets the thread count.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "catalogue/catalogue.h"
#include "catalogue/step.h"
#include "core/scale.h"
#include "files/load_picture.h"
#include "files/save_picture.h"
#include "window/shell.h"

namespace {

// RASTERFX_THREADS, or 0 for every core.
int benchThreads = 0;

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

void Megapixels(benchmark::State& state, const rfx::Picture& picture) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(picture.Width()) * picture.Height() / 1e6,
                         benchmark::Counter::kIsIterationInvariantRate);
}

// Seconds of one copy of the sample picture of w x h into one already
// allocated: the fastest of many, measured once.
double CopySeconds(int w, int h) {
  static std::map<int, double> measured;
  const auto known = measured.find(w);
  if (known != measured.end()) return known->second;
  const rfx::Picture& picture = Sample(w, h);
  rfx::Picture copy = picture;
  double best = 1e9;
  for (int round = 0; round < 200; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(copy.pixels.bytes.data(), picture.pixels.bytes.data(), picture.pixels.bytes.size());
    benchmark::DoNotOptimize(copy.pixels.bytes.data());
    benchmark::ClobberMemory();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return measured[w] = best;
}

// A row's time per run as a multiple of the copy of a picture its size.
void TimesCopy(benchmark::State& state, std::chrono::steady_clock::time_point start,
               const rfx::Picture& picture) {
  if (state.iterations() == 0) return;
  const double each =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["xCopy"] = each / CopySeconds(picture.Width(), picture.Height());
}

void Copy(benchmark::State& state) {
  const rfx::Picture& picture =
      Sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  rfx::Picture copy = picture;
  for (auto _ : state) {
    std::memcpy(copy.pixels.bytes.data(), picture.pixels.bytes.data(), picture.pixels.bytes.size());
    benchmark::DoNotOptimize(copy.pixels.bytes.data());
    benchmark::ClobberMemory();
  }
  Megapixels(state, picture);
}

void Effect(benchmark::State& state, const rfx::EffectRow* row) {
  rfx::Shell shell;
  shell.originalImage = Sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  shell.blendImage = shell.originalImage;
  shell.workingColor = rfx::PackColor(200, 120, 40);
  shell.ChooseMenuItem(row->id);
  shell.SetSliderPosition(state.range(2) ? row->sliderMax : row->sliderMax / 2);
  shell.runSettings.threads = benchThreads;
  shell.runSettings.seed = 1u;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    shell.RunCurrentEffect();
    benchmark::DoNotOptimize(shell.resultImage->pixels.bytes.data());
  }
  TimesCopy(state, start, *shell.originalImage);
  Megapixels(state, *shell.originalImage);
}

// A smooth picture, as photographs are: noise would make every PNG run a
// test of zlib on incompressible bytes.
rfx::Picture Gradient(int w, int h) {
  rfx::Picture picture(w, h);
  for (int r = 0; r < h; ++r) {
    std::uint8_t* p = picture.pixels.Row(r);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(r * 255 / h);
      p[2] = static_cast<std::uint8_t>((x + r) % 256);
    }
  }
  return picture;
}

// The whole road of a file through the CLI: decode, one effect, encode.
void WholeRun(benchmark::State& state, const char* extension) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string input = folder + "/rasterfx-bench-in." + extension;
  const std::string output = folder + "/rasterfx-bench-out." + extension;
  const rfx::Picture picture = Gradient(3000, 2000);
  if (!rfx::SavePictureFile(input, picture)) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  const rfx::EffectRow* row = rfx::FindEffectByLabel("Brightness");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rfx::Shell shell;
    shell.originalImage = rfx::LoadPictureFile(input);
    shell.runSettings.threads = benchThreads;
    shell.ChooseMenuItem(row->id);
    shell.SetSliderPosition(300);
    shell.RunCurrentEffect();
    if (!shell.resultImage || !rfx::SavePictureFile(output, *shell.resultImage)) {
      state.SkipWithError("whole run failed");
      break;
    }
  }
  TimesCopy(state, start, picture);
  Megapixels(state, picture);
  std::filesystem::remove(input);
  std::filesystem::remove(output);
}

// The window's open of a large photograph: a 4000 x 3000 JPEG decoded and
// scaled to 300 x 300. The picture is smooth with a fine grain, as photos
// are, so that the decoder meets coefficients of every kind.
void LoadAndScale(benchmark::State& state) {
  const std::string input =
      std::filesystem::temp_directory_path().string() + "/rasterfx-bench-4000x3000.jpg";
  rfx::Picture picture = Gradient(4000, 3000);
  std::mt19937 gen(7);
  for (auto& byte : picture.pixels.bytes)
    byte = static_cast<std::uint8_t>(std::clamp(byte + static_cast<int>(gen() % 17) - 8, 0, 255));
  if (!rfx::SavePictureFile(input, picture)) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  for (auto _ : state) {
    std::optional<rfx::Picture> loaded = rfx::LoadPictureFile(input);
    rfx::ScaleTo300(loaded);
    if (!loaded) {
      state.SkipWithError("cannot read the input file");
      break;
    }
    benchmark::DoNotOptimize(loaded->pixels.bytes.data());
  }
  std::filesystem::remove(input);
}

// How long a run takes to stop once cancelled: "Oil Paint" at its slowest
// on the 3000 x 2000 picture, cancelled 100 ms after it starts. The time
// measured is from the cancel to the return.
void CancelLatency(benchmark::State& state) {
  const rfx::EffectRow* row = rfx::FindEffectByLabel("Oil Paint");
  const rfx::Picture& picture = Sample(3000, 2000);
  rfx::Picture result;
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    rfx::RunSettings settings;
    settings.threads = benchThreads;
    settings.cancel = &cancel;
    rfx::RunContext run(std::move(settings));
    std::thread worker([&] {
      rfx::ApplyStep({row, row->sliderMax, 0, nullptr}, picture, result, run);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    cancel = true;
    worker.join();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Registered from main: the catalogue's rows are built at start-up, in an
// order among the program's files that no static initialiser may rely on.
void RegisterAll() {
  benchmark::RegisterBenchmark("WholeRun/bmp", WholeRun, "bmp")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholeRun/png", WholeRun, "png")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholeRun/tif", WholeRun, "tif")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholeRun/jpg", WholeRun, "jpg")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholeRun/webp", WholeRun, "webp")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LoadAndScale/jpg4000x3000", LoadAndScale)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cancel/OilPaint", CancelLatency)
      ->UseManualTime()
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);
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
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* text = std::getenv("RASTERFX_THREADS"); text && *text) {
    benchThreads = std::atoi(text);
    if (benchThreads < 1 || benchThreads > 1024) {
      std::fprintf(stderr, "RASTERFX_THREADS must be a whole number from 1 to 1024\n");
      return 2;
    }
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext(
      "threads",
      std::to_string(benchThreads ? benchThreads : tbb::this_task_arena::max_concurrency()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
