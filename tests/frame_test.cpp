// SPDX-License-Identifier: MIT
// The frames hand each routine its buffers in several ways: the shell's
// result memory, a target of the source's size, or a buffer of their own
// when the target is the source itself. Every catalogue row must give the
// same bytes every way, and at any thread count, with the generator left
// in the same state.
#include <gtest/gtest.h>

#include <cctype>

#include "catalogue/catalogue.h"
#include "catalogue_params.h"
#include "core/random.h"
#include "core/run.h"
#include "core/scale.h"
#include "test_util.h"
#include "window/shell.h"

namespace rfx {
namespace {

struct Outcome {
  Picture picture;
  std::uint32_t state;
  std::string ascii;
};

// Every picture split into bands of a single pixel row, so that even 7 x 3
// is split, on the given number of threads.
RunSettings Banded(int threads) {
  RunSettings settings;
  settings.threads = threads;
  settings.minPixelsPerBand = 1;
  return settings;
}

// Runs one row through the shell from a fixed seed.
Outcome RunRow(const EffectRow& row, int s, const Picture& picture, int threads) {
  Shell shell;
  shell.originalImage = picture;
  shell.blendImage = test::RandomPicture(picture.Height() + 2, picture.Width(), 5);
  shell.workingColor = PackColor(200, 40, 90);
  shell.ChooseMenuItem(row.id);
  shell.SetSliderPosition(s);
  shell.runSettings = Banded(threads);
  shell.runSettings.seed = 4321u;
  shell.RunCurrentEffect();
  return {*shell.resultImage, shell.generatorState, shell.asciiText};
}

// The same routine with the source itself as the target: the frames must
// fall back to a buffer of their own and give the same picture.
Outcome RunRowInPlace(const EffectRow& row, int s, const Picture& picture, int threads) {
  Picture same = picture;
  // The shell's blend picture, brought to the picture's size as a run
  // brings a second picture of another size.
  const Picture blend = ScaleArea(test::RandomPicture(picture.Height() + 2, picture.Width(), 5),
                                  picture.Width(), picture.Height());
  const DrawingContext target(&same);
  const DrawingContext source(&same);
  const DrawingContext second(&blend);
  int lines = 0;
  const EffectCall call{target,       source,        second, s, PackColor(200, 40, 90),
                        same.Width(), same.Height(), &lines};
  PinnedTick run(4321u, Banded(threads));
  crt::srand(4321u);
  row.run(call);
  return {same, crt::State(), {}};
}

void ExpectPaddingZero(const Picture& picture) {
  const RowBuffer& p = picture.pixels;
  for (int r = 0; r < p.height; ++r)
    for (int i = 3 * p.width; i < p.stride; ++i) ASSERT_EQ(p.Row(r)[i], 0) << "row " << r;
}

class Frames : public testing::TestWithParam<int> {};

TEST_P(Frames, SameBytesEveryWayAndAtAnyThreadCount) {
  const EffectRow& row = *FindEffect(GetParam());
  std::vector<int> positions = {0};
  if (row.HasSlider()) positions = {0, 1, row.sliderMax / 2, row.sliderMax};
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {301, 17}, {22, 41}};
  for (auto [w, h] : sizes) {
    const Picture picture = test::RandomPicture(w, h, static_cast<unsigned>(w * 7 + h));
    for (int s : positions) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << s);
      const Outcome one = RunRow(row, s, picture, 1);
      ExpectPaddingZero(one.picture);
      for (int threads : {2, 7}) {
        const Outcome many = RunRow(row, s, picture, threads);
        EXPECT_TRUE(many.picture == one.picture) << threads << " threads";
        EXPECT_EQ(many.state, one.state) << threads << " threads";
        EXPECT_EQ(many.ascii, one.ascii);
      }
      // The block copies ("Waves", "Tile Effect", the flips) copy from the
      // source onto a target that starts as it; like the block transfer
      // they stand for, they take no target that is the source itself.
      const bool blocks = row.id == 47 || row.id == 71 || row.id >= 77;
      if (row.run && !blocks) {
        const Outcome aliased = RunRowInPlace(row, s, picture, 2);
        EXPECT_TRUE(aliased.picture == one.picture) << "target = source";
        EXPECT_EQ(aliased.state, one.state);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Frames, testing::ValuesIn(test::CatalogueIds()),
                         test::CatalogueRowName);

}  // namespace
}  // namespace rfx

namespace rfx {
namespace {

TEST(ShellBuffers, ResultMemoryIsReusedFromRunToRun) {
  Shell shell;
  shell.originalImage = test::RandomPicture(31, 17, 3);
  shell.ChooseMenuItem(FindEffectByLabel("Brightness")->id);
  shell.SetSliderPosition(300);
  shell.RunCurrentEffect();
  const std::uint8_t* memory = shell.resultImage->pixels.bytes.data();
  for (int s : {0, 510, 255}) {
    shell.SetSliderPosition(s);
    shell.RunCurrentEffect();
    EXPECT_EQ(shell.resultImage->pixels.bytes.data(), memory);
  }
  // Slider 255 is the identity: the reused memory holds nothing of before.
  EXPECT_TRUE(*shell.resultImage == *shell.originalImage);
}

TEST(ShellBuffers, RoutinesThatLeaveTheTargetAloneShowTheOriginal) {
  // "Mosaic" at 0 returns at once; no effect chosen shows the original too.
  for (const char* label : {"Mosaic", ""}) {
    Shell shell;
    shell.originalImage = test::RandomPicture(9, 5, 4);
    shell.resultImage = test::RandomPicture(9, 5, 5);  // stale memory to be reused
    if (*label) shell.ChooseMenuItem(FindEffectByLabel(label)->id);
    shell.SetSliderPosition(0);
    shell.RunCurrentEffect();
    EXPECT_TRUE(*shell.resultImage == *shell.originalImage) << label;
  }
}

TEST(ShellBuffers, TakeResultAsOriginalMovesWithoutCopying) {
  Shell shell;
  shell.originalImage = test::RandomPicture(8, 8, 6);
  shell.ChooseMenuItem(FindEffectByLabel("Invertion Adjust")->id);
  shell.SetSliderPosition(255);
  shell.RunCurrentEffect();
  const Picture expected = *shell.resultImage;
  const std::uint8_t* memory = shell.resultImage->pixels.bytes.data();
  shell.TakeResultAsOriginal();
  EXPECT_EQ(shell.originalImage->pixels.bytes.data(), memory);
  EXPECT_TRUE(*shell.originalImage == expected);
  shell.RunCurrentEffect();  // inverting again gives the first picture back
  EXPECT_TRUE(*shell.resultImage == test::RandomPicture(8, 8, 6));
}

}  // namespace
}  // namespace rfx
