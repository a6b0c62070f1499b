// SPDX-License-Identifier: MIT
// One cheap effect on a 3000 x 2000 picture through the library, beside the
// same step run on the shell's own picture: what the two copies of the
// caller's memory cost. RASTERFX_THREADS sets the thread count.
#include <benchmark/benchmark.h>
#include <rasterfx/rasterfx.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "app/model/catalogue.h"
#include "app/model/step.h"

namespace {

constexpr int kWidth = 3000, kHeight = 2000;
constexpr int kLevel = 128;

int Threads() {
  const char* text = std::getenv("RASTERFX_THREADS");
  return text ? std::atoi(text) : 0;
}

std::vector<std::uint8_t> NoiseBytes(std::size_t size) {
  std::mt19937 gen(7);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(gen());
  return bytes;
}

void ShellStep(benchmark::State& state) {
  rfx::Picture picture(kWidth, kHeight);
  picture.pixels.bytes = [&] {
    const std::vector<std::uint8_t> noise = NoiseBytes(picture.pixels.bytes.size());
    return rfx::PixelBytes(noise.begin(), noise.end());
  }();
  const rfx::EffectStep step{rfx::FindEffectByLabel("Invertion Adjust"), kLevel};
  rfx::Picture result;
  for (auto _ : state) {
    rfx::RunSettings settings;
    settings.threads = Threads();
    rfx::RunContext run(std::move(settings));
    rfx::ApplyStep(step, picture, result, run);
    benchmark::DoNotOptimize(result.pixels.bytes.data());
  }
}

// in != out: the caller's RGB, top row first; in place: BGR, bottom row first.
void Library(benchmark::State& state, bool inPlace) {
  const std::size_t stride = 3 * kWidth;
  std::vector<std::uint8_t> in = NoiseBytes(stride * kHeight);
  std::vector<std::uint8_t> out(inPlace ? 0 : in.size());
  const rasterfx::ChannelOrder channels =
      inPlace ? rasterfx::ChannelOrder::BGR : rasterfx::ChannelOrder::RGB;
  const rasterfx::RowOrder rows =
      inPlace ? rasterfx::RowOrder::BottomUp : rasterfx::RowOrder::TopDown;
  const rasterfx::MutableImageView source{in.data(), kWidth, kHeight, stride, channels, rows};
  const rasterfx::MutableImageView target =
      inPlace ? source
              : rasterfx::MutableImageView{out.data(), kWidth, kHeight, stride, channels, rows};
  const rasterfx::Step step("Invertion Adjust", kLevel);
  rasterfx::Options options;
  options.threads = Threads();
  for (auto _ : state) {
    if (!rasterfx::Apply(source, target, step, options)) state.SkipWithError("Apply failed");
    benchmark::DoNotOptimize(target.data);
  }
}

}  // namespace

BENCHMARK(ShellStep)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Library, rgb_top_down, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Library, bgr_bottom_up_in_place, true)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
