// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <utility>

#include "effects/blur/blur.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::FlatPicture;
using test::PixelAtRow;
using test::RandomPicture;
using test::Run;
using test::SetGrey;

Picture MoreBlur(const Picture& picture, int radius, int threshold = 0, int selective = 0) {
  return Run(picture, [&](auto& t, auto& s, int* lines) {
    return FxMoreBlur(t, s, radius, threshold, selective, lines);
  });
}

Picture Blur(const Picture& p) {
  return Run(p, [](auto& t, auto& s, int* lines) { return FxBlur(t, s, lines); });
}
Picture AntiAlias(const Picture& p, int threshold) {
  return Run(p, [&](auto& t, auto& s, int* lines) { return FxAntiAlias(t, s, threshold, lines); });
}
Picture SmartBlur(const Picture& p, int threshold) {
  return Run(p, [&](auto& t, auto& s, int* lines) { return FxSmartBlur(t, s, threshold, lines); });
}
Picture Softner(const Picture& p) {
  return Run(p, [](auto& t, auto& s, int* lines) { return FxSoftnerBlur(t, s, lines); });
}

TEST(Blur, ReadsAlreadyBlurredNeighboursBelowAndLeft) {
  Picture picture = FlatPicture(12, 12, {0, 0, 0});
  SetGrey(picture, 5, 5, 255);
  const Picture out = Blur(picture);
  const struct {
    int x, y, level;
  } cases[] = {{4, 4, 28}, {5, 4, 31}, {5, 5, 42}, {6, 5, 11}, {6, 6, 7}};
  for (const auto& c : cases)
    EXPECT_EQ(PixelAtRow(out, c.x, c.y), (Bgr{c.level, c.level, c.level})) << c.x << "," << c.y;
}

TEST(Blur, KeepsOuterFrameAndSmallPictures) {
  const Picture picture = RandomPicture(9, 7, 3);
  const Picture out = Blur(picture);
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(PixelAtRow(out, x, 0), PixelAtRow(picture, x, 0));
    EXPECT_EQ(PixelAtRow(out, x, 6), PixelAtRow(picture, x, 6));
  }
  for (int y = 0; y < 7; ++y) {
    EXPECT_EQ(PixelAtRow(out, 0, y), PixelAtRow(picture, 0, y));
    EXPECT_EQ(PixelAtRow(out, 8, y), PixelAtRow(picture, 8, y));
  }
  EXPECT_NE(out, picture);
  for (auto [w, h] : {std::pair{2, 9}, {9, 2}, {1, 1}}) {
    const Picture small = RandomPicture(w, h, 5);
    EXPECT_EQ(Blur(small), small) << w << "x" << h;
  }
}

TEST(BoxBlurs, FlatPictureStaysFlat) {
  const Picture flat = FlatPicture(13, 9, {10, 120, 250});
  EXPECT_EQ(Blur(flat), flat);
  EXPECT_EQ(AntiAlias(flat, 0), flat);
  EXPECT_EQ(SmartBlur(flat, 0), flat);
  EXPECT_EQ(SmartBlur(flat, 255), flat);
  EXPECT_EQ(Softner(flat), flat);
  for (int radius : {1, 4, 10}) EXPECT_EQ(MoreBlur(flat, radius), flat) << radius;
}

TEST(AntiAliasAndSmartBlur, EndsOfTheThresholdRange) {
  const Picture picture = RandomPicture(17, 11, 7);
  EXPECT_EQ(AntiAlias(picture, 255), picture);
  EXPECT_EQ(AntiAlias(picture, 1000), picture);
  EXPECT_EQ(SmartBlur(picture, 255), Blur(picture));
  // A negative threshold clamps to 0.
  EXPECT_EQ(SmartBlur(picture, -5), SmartBlur(picture, 0));
  EXPECT_EQ(AntiAlias(picture, -5), AntiAlias(picture, 0));
}

TEST(AntiAliasAndSmartBlur, SplitTheNeighbours) {
  // Centre grey 100; the neighbours' brightness is 100 or far from it.
  Picture picture = FlatPicture(3, 3, {100, 100, 100});
  SetGrey(picture, 0, 0, 10);
  SetGrey(picture, 2, 1, 220);
  SetGrey(picture, 1, 2, 103);  // within a threshold of 3
  // AntiAlias takes 10 and 220 with their own colour and the rest as centre.
  const int mean = (10 + 220 + 7 * 100) / 9;
  EXPECT_EQ(PixelAtRow(AntiAlias(picture, 3), 1, 1), (Bgr{mean, mean, mean}));
  // SmartBlur takes the others and counts 10 and 220 as the centre.
  EXPECT_EQ(PixelAtRow(SmartBlur(picture, 3), 1, 1).g, (103 + 8 * 100) / 9);
  // At threshold 0 the 103 pixel moves to the other side.
  EXPECT_EQ(PixelAtRow(AntiAlias(picture, 0), 1, 1).r, (10 + 220 + 103 + 6 * 100) / 9);
  EXPECT_EQ(PixelAtRow(SmartBlur(picture, 0), 1, 1).r, 100);
}

TEST(MoreBlur, SmallRadiusReturnsAtOnce) {
  const Picture picture = RandomPicture(6, 5, 1);
  const Picture target = FlatPicture(6, 5, {1, 2, 3});
  for (int radius : {0, -3, 65536}) {
    Picture out = target;
    int lines = -7;
    const Result result =
        FxMoreBlur(DrawingContext(&out), DrawingContext(&picture), radius, 0, 0, &lines);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(lines, -7);
    EXPECT_EQ(out, target);
  }
}

TEST(MoreBlur, EdgesRepeatCentreBelowAndLeftButLastRowAboveAndRight) {
  // One column, bottom 0 and top 90, radius 1. The bottom pixel counts itself
  // for the row below and the column left (5 taps) and for its own and the
  // clamped right column (2 taps), and the top pixel twice: 180 / 9.
  Picture picture(1, 2);
  SetGrey(picture, 0, 1, 90);
  const Picture out = MoreBlur(picture, 1);
  EXPECT_EQ(PixelAtRow(out, 0, 0).b, 20);
  // The top pixel counts itself 7 times (left column, own row, the row past
  // the top) and the already blurred bottom pixel twice.
  EXPECT_EQ(PixelAtRow(out, 0, 1).b, (7 * 90 + 2 * 20) / 9);
}

TEST(SoftnerBlur, BrightnessPicksTheWindow) {
  // The first pixel visited, (0, 0), of a dark picture with one white pixel
  // at (3, 3): only the 7 x 7 window reaches it. The 3 x 3 window counts the
  // centre 6 times, the 7 x 7 window 34 times.
  for (auto [level, expected] : {std::pair{127, 6 * 127 / 9}, {128, (34 * 128 + 255) / 49}}) {
    Picture picture = FlatPicture(5, 5, {0, 0, 0});
    SetGrey(picture, 0, 0, level);
    SetGrey(picture, 3, 3, 255);
    EXPECT_EQ(PixelAtRow(Softner(picture), 0, 0).b, expected) << level;
  }
}

}  // namespace
}  // namespace rfx
