// SPDX-License-Identifier: MIT
// Random pipelines through the shell, the road the window and the CLI take:
// 1 to 5 catalogue steps at random slider positions, with random colours and
// blend pictures, on random pictures from 1 x 1 to 64 x 48, each result
// stacked onto the next step with "Copy Image". Runs for
// RASTERFX_SOAK_SECONDS (default 10); RASTERFX_SOAK_SEED replays a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "test_util.h"
#include "window/shell.h"

namespace rfx {
namespace {

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

// Pictures from 1 x 1 to 64 x 48, odd widths (rows with bytes past the
// pixels) as often as even ones, and the extreme sizes often.
Picture RandomSoakPicture(std::mt19937& gen) {
  auto pick = [&](int most) {
    switch (gen() % 4) {
      case 0:
        return 1 + static_cast<int>(gen() % 3);
      case 1:
        return most;
      default:
        return 1 + static_cast<int>(gen() % most);
    }
  };
  return test::RandomPicture(pick(64), pick(48), static_cast<unsigned>(gen()));
}

// A slider position, the ends of the range often.
int RandomPosition(std::mt19937& gen, int maximum) {
  switch (gen() % 4) {
    case 0:
      return 0;
    case 1:
      return maximum;
    default:
      return static_cast<int>(gen() % (maximum + 1));
  }
}

// A working colour; now and then one with bits above the 24 of a colour, as
// "Apply" gives for a field above 255.
PackedColor RandomColor(std::mt19937& gen) {
  const std::uint32_t bits = static_cast<std::uint32_t>(gen());
  return gen() % 8 == 0 ? bits : bits & 0xFFFFFFu;
}

// Empty when the bytes past the pixels of every row are 0.
std::string DirtyPadding(const Picture& picture) {
  const RowBuffer& pixels = picture.pixels;
  for (int r = 0; r < pixels.height; ++r)
    for (int i = 3 * pixels.width; i < pixels.stride; ++i)
      if (pixels.Row(r)[i] != 0) return "row " + std::to_string(r) + " byte " + std::to_string(i);
  return {};
}

std::string SizeText(const Picture& picture) {
  return std::to_string(picture.Width()) + " x " + std::to_string(picture.Height());
}

// One pipeline from its own seed. Returns false, after reporting, on the
// first broken step.
bool RunPipeline(unsigned seed) {
  std::mt19937 gen(seed);
  const auto catalogue = EffectCatalogue();
  Shell shell;
  shell.originalImage = RandomSoakPicture(gen);
  if (gen() % 2) shell.blendImage = RandomSoakPicture(gen);
  // Asked for on a blend run without a blend picture: a picture, or a
  // cancelled requester.
  std::mt19937 blendGen(static_cast<unsigned>(gen()));
  shell.requestBlendPicture = [&blendGen]() -> std::optional<Picture> {
    if (blendGen() % 4 == 0) return std::nullopt;
    return RandomSoakPicture(blendGen);
  };

  std::ostringstream steps;
  steps << "picture " << SizeText(*shell.originalImage);
  const int count = 1 + static_cast<int>(gen() % 5);
  for (int step = 0; step < count; ++step) {
    const EffectRow& row = catalogue[gen() % catalogue.size()];
    shell.ChooseMenuItem(row.id);
    if (row.HasSlider()) shell.SetSliderPosition(RandomPosition(gen, row.sliderMax));
    shell.workingColor = RandomColor(gen);
    if (row.kind == RunKind::Blend && gen() % 3 == 0) shell.blendImage.reset();
    steps << "; \"" << row.label << "\" s " << shell.slider.position << " colour 0x" << std::hex
          << shell.workingColor << std::dec;
    if (shell.blendImage) steps << " blend " << SizeText(*shell.blendImage);

    const Picture original = *shell.originalImage;
    shell.RunCurrentEffect();

    std::string fault;
    if (!shell.resultImage) {
      fault = "no result picture";
    } else if (shell.resultImage->Width() != original.Width() ||
               shell.resultImage->Height() != original.Height()) {
      fault = "result is " + SizeText(*shell.resultImage) + ", original " + SizeText(original);
    } else if (const std::string dirty = DirtyPadding(*shell.resultImage); !dirty.empty()) {
      fault = "bytes past the pixels are not 0: " + dirty;
    } else if (!(*shell.originalImage == original)) {
      fault = "the run changed the original picture";
    } else if (row.kind == RunKind::Ascii && !(*shell.resultImage == original)) {
      fault = "the Ascii run changed the result picture";
    }
    if (!fault.empty()) {
      ADD_FAILURE() << fault << "\n  after step " << step + 1 << " of: " << steps.str()
                    << "\n  replay: RASTERFX_SOAK_SEED=" << seed;
      return false;
    }
    shell.CopyResultToOriginal();
  }
  return true;
}

TEST(Soak, RandomPipelinesThroughTheShell) {
  const unsigned long seed = EnvNumber("RASTERFX_SOAK_SEED", std::random_device{}());
  const auto budget = std::chrono::seconds(EnvNumber("RASTERFX_SOAK_SECONDS", 10));
  std::printf("soak: seed %lu for %lld s (replay with RASTERFX_SOAK_SEED=%lu)\n", seed,
              static_cast<long long>(budget.count()), seed);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  // Pipeline i runs from seed + i, so the seed a failure names replays it first.
  unsigned pipelines = 0;
  while (std::chrono::steady_clock::now() - start < budget) {
    if (!RunPipeline(static_cast<unsigned>(seed + pipelines))) break;
    ++pipelines;
  }
  std::printf("soak: %u pipelines\n", pipelines);
  EXPECT_GT(pipelines, 0u);
}

}  // namespace
}  // namespace rfx
