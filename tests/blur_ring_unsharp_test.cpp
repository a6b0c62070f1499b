// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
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

// Checks a ring blur and an unsharp mask against pixel values worked out by hand. Two helpers bind
// the effect parameters and pass the routine to Run, which supplies the target, source and line
// counter. Flat, single-dot and random pictures then go through them.
Picture FarBlur(const Picture& p, int distance) {
  return Run(p, [&](auto& t, auto& s, int* lines) { return FxFarBlur(t, s, distance, lines); });
}

Picture Unsharp(const Picture& p, int radius, double amount) {
  return Run(
      p, [&](auto& t, auto& s, int* lines) { return FxUnsharpMask(t, s, radius, amount, lines); });
}

TEST(FarBlur, SamplesOnlyTheRing) {
  Picture spot = FlatPicture(11, 11, {0, 0, 0});
  SetGrey(spot, 5, 5, 255);
  const Picture one = FarBlur(spot, 1);
  // The centre is not part of its own ring, so the dot's own pixel turns black.
  EXPECT_EQ(PixelAtRow(one, 5, 5), (Bgr{0, 0, 0}));
  // One of the 8 ring samples is the dot: 255 / 8 truncates to 31.
  for (auto [dx, dy] : {std::pair{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}})
    EXPECT_EQ(PixelAtRow(one, 5 + dx, 5 + dy), (Bgr{31, 31, 31})) << dx << "," << dy;
  // At distance 2 the ring has 16 samples, so a hit gives 255 / 16 = 15; (6, 6) is one step from
  // the dot and misses it.
  const Picture two = FarBlur(spot, 2);
  EXPECT_EQ(PixelAtRow(two, 5, 5), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAtRow(two, 6, 6), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAtRow(two, 7, 5), (Bgr{15, 15, 15}));
  EXPECT_EQ(PixelAtRow(two, 3, 7), (Bgr{15, 15, 15}));
}

TEST(FarBlur, ClampsOnAllSidesAndTreatsSmallDistancesAsOne) {
  Picture column = FlatPicture(6, 5, {0, 0, 0});
  for (int y = 0; y < 5; ++y) SetGrey(column, 0, y, 255);
  const Picture out = FarBlur(column, 1);
  // Samples at x = -1 clamp to column 0, so 3 + 2 of the 8 are white: 159.
  for (int y = 1; y < 4; ++y) EXPECT_EQ(PixelAtRow(out, 0, y).r, 5 * 255 / 8) << y;
  const Picture picture = RandomPicture(9, 8, 2);
  EXPECT_EQ(FarBlur(picture, 0), FarBlur(picture, 1));
  EXPECT_EQ(FarBlur(picture, -40), FarBlur(picture, 1));
}

TEST(FarBlur, HugeDistanceStaysExact) {
  // Every sample lies on the picture's edge; the counts must still add up to
  // 8 r, so a flat picture stays flat.
  const Picture flat = FlatPicture(4, 3, {7, 200, 255});
  EXPECT_EQ(FarBlur(flat, INT_MAX), flat);
  EXPECT_EQ(FarBlur(FlatPicture(1, 1, {9, 9, 9}), INT_MAX), FlatPicture(1, 1, {9, 9, 9}));
}

TEST(UnsharpMask, ReturnsAtOnceForSmallRadiusOrNegativeAmount) {
  const Picture picture = RandomPicture(6, 5, 1);
  const Picture target = FlatPicture(6, 5, {1, 2, 3});
  for (auto [radius, amount] : {std::pair{0, 1.0}, {-2, 1.0}, {65536, 1.0}, {1, -0.5}}) {
    Picture out = target;
    // A sentinel: the early return must leave both the counter and the target untouched.
    int lines = -7;
    EXPECT_EQ(FxUnsharpMask(DrawingContext(&out), DrawingContext(&picture), radius, amount, &lines),
              S_OK);
    EXPECT_EQ(lines, -7);
    EXPECT_EQ(out, target) << radius << " " << amount;
  }
}

TEST(UnsharpMask, KeepsTheTruncationOfTheDoubleDifference) {
  // 15 x 1.6 - 15 x 0.6 comes out just below 15.
  const Picture flat = FlatPicture(8, 8, {15, 15, 15});
  EXPECT_EQ(Unsharp(flat, 1, 6 * 0.1), FlatPicture(8, 8, {14, 14, 14}));
  EXPECT_EQ(Unsharp(flat, 1, 0.0), flat);
  // Pushes away from the mean: a bright dot gains, its neighbours lose.
  Picture dot = FlatPicture(5, 5, {90, 90, 90});
  SetGrey(dot, 2, 2, 150);
  const Picture out = Unsharp(dot, 1, 1.0);
  // 870 / 9 truncates to 96, so the dot becomes 204 and its neighbour 84.
  const int mean = (150 + 8 * 90) / 9;
  EXPECT_EQ(PixelAtRow(out, 2, 2).g, 2 * 150 - mean);
  EXPECT_EQ(PixelAtRow(out, 1, 2).g, 2 * 90 - mean);
  EXPECT_EQ(Unsharp(dot, 1, std::nan("")), dot);
}

}  // namespace
}  // namespace rfx
