// SPDX-License-Identifier: MIT
// One cheap effect on a 3000 x 2000 picture through the library, beside the
// same step run on the shell's own picture: what the two copies of the
// caller's memory cost, in the layouts that copy as they are (BGR, bottom
// row first) and that swap channels and rows (RGB, top row first), into the
// input's memory and into another buffer. RASTERFX_THREADS sets the thread count.
#include <benchmark/benchmark.h>
#include <rasterfx/rasterfx.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/step.h"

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

// The caller's picture in one layout, written in place or to another buffer.
void Library(benchmark::State& state, rasterfx::ChannelOrder channels, rasterfx::RowOrder rows,
             bool inPlace) {
  const std::size_t stride = 3 * kWidth;
  std::vector<std::uint8_t> in = NoiseBytes(stride * kHeight);
  std::vector<std::uint8_t> out(inPlace ? 0 : in.size());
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

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("ShellStep", ShellStep)->Unit(benchmark::kMillisecond);
  for (const bool rgb : {true, false}) {
    for (const bool inPlace : {false, true}) {
      const std::string name = std::string("Library/") + (rgb ? "rgb_top_down" : "bgr_bottom_up") +
                               (inPlace ? "_in_place" : "");
      benchmark::RegisterBenchmark(
          name.c_str(), Library, rgb ? rasterfx::ChannelOrder::RGB : rasterfx::ChannelOrder::BGR,
          rgb ? rasterfx::RowOrder::TopDown : rasterfx::RowOrder::BottomUp, inPlace)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
