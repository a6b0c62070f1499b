// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>

#include "core/pixel.h"
#include "core/random.h"
#include "effects/distortion/distortion.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;

using test::CoordinatePicture;
using test::FixedTick;
using test::OriginOf;

// Checks the pixel distortions against results worked out by hand: which source pixel a result
// pixel takes, which channel changes, and what happens at borders and extreme parameters. Tests of
// moving pixels use a coordinate picture, so that OriginOf can tell from a result colour where it
// came from. Diffuse and Noise seed the shared crt generator from the tick, so their tests hold
// the tick with FixedTick and replay the same draws. Rows given to OriginOf and pixels.At count
// upwards from the bottom, while PixelAt counts lines from the top.
TEST(Mosaic, BlockSizeZeroOrLessSucceedsWithoutTouchingTheTarget) {
  const Picture source = test::RandomPicture(5, 4, 1);
  for (int size : {0, -3, INT_MIN}) {
    Picture target = test::FlatPicture(5, 4, {1, 2, 3});
    // Starts at -1 so that the 0 expected below must have been written by the routine.
    int lines = -1;
    EXPECT_EQ(FxMosaic(DrawingContext(&target), DrawingContext(&source), size, &lines), S_OK);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(target, test::FlatPicture(5, 4, {1, 2, 3}));
  }
}

TEST(Mosaic, NoSourceFails) {
  Picture target(3, 3);
  const Picture before = target;
  int lines = -1;
  EXPECT_EQ(FxMosaic(DrawingContext(&target), DrawingContext(), 4, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(target, before);
}

TEST(Mosaic, SizeOneKeepsThePicture) {
  const Picture source = test::RandomPicture(7, 5, 2);
  int lines = 0;
  EXPECT_EQ(
      test::Run(
          source, [](auto& t, auto& s, int* l) { return FxMosaic(t, s, 1, l); }, nullptr, &lines),
      source);
  EXPECT_EQ(lines, 5);
}

TEST(Mosaic, SamplesTheMiddleOfFullBlocksAndOfCutShortEdgeBlocks) {
  const Picture source = CoordinatePicture(300, 300);
  // Size 2: the upper-right pixel of each block, and the last pair takes 298.
  const Picture two =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxMosaic(t, s, 2, l); });
  // The first block spans 2 pixels and half of that is added, 0 + 1 = 1. The last one starts at
  // 298, where the span is cut to 299 - 298 = 1; its half truncates to 0, so 298 itself is
  // sampled.
  EXPECT_EQ(OriginOf(two, 0, 0), std::make_pair(1, 1));
  EXPECT_EQ(OriginOf(two, 11, 10), std::make_pair(11, 11));
  EXPECT_EQ(OriginOf(two, 299, 299), std::make_pair(298, 298));
  EXPECT_EQ(OriginOf(two, 298, 5), std::make_pair(298, 5));
  // Size 255: four blocks.
  const Picture big =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxMosaic(t, s, 255, l); });
  // The first block samples 255 / 2 = 127. The second starts at 255 with a span cut to 299 - 255 =
  // 44, so it samples 255 + 22 = 277.
  const struct {
    int x, r;
    std::pair<int, int> origin;
  } cases[] = {{0, 0, {127, 127}},     {254, 254, {127, 127}}, {255, 0, {277, 127}},
               {299, 254, {277, 127}}, {0, 255, {127, 277}},   {299, 299, {277, 277}}};
  for (const auto& c : cases) EXPECT_EQ(OriginOf(big, c.x, c.r), c.origin) << c.x << "," << c.r;
}

TEST(Mosaic, HugeBlockTakesTheMiddlePixelOfThePicture) {
  const Picture source = CoordinatePicture(13, 9);
  const Picture result =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxMosaic(t, s, INT_MAX, l); });
  // Both sizes cover the whole picture: the spans are cut to 12 and 8, and their halves give (6,
  // 4).
  EXPECT_EQ(result,
            test::Run(source, [](auto& t, auto& s, int* l) { return FxMosaic(t, s, 13, l); }));
  for (int r = 0; r < 9; ++r)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(OriginOf(result, x, r), std::make_pair(6, 4));
}

TEST(Diffuse, DrawsColumnOffsetFirstThenRowOffset) {
  // A 6 x 6 picture has exactly one pixel that moves: (2, 2).
  const FixedTick tick(777);
  // These draws repeat in the run, because the routine seeds the generator again from the tick.
  // Offsets are draw % 4 - 2, so the origin of (2, 2) is simply the two remainders.
  crt::srand(777);
  const int r1 = crt::rand();
  const int r2 = crt::rand();
  const Picture source = CoordinatePicture(6, 6);
  const Picture result =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxDiffuse(t, s, l); });
  for (int r = 0; r < 6; ++r)
    for (int x = 0; x < 6; ++x) {
      const auto expected =
          x == 2 && r == 2 ? std::make_pair(r1 % 4, r2 % 4) : std::make_pair(x, r);
      EXPECT_EQ(OriginOf(result, x, r), expected) << x << "," << r;
    }
}

TEST(Diffuse, ReadsPixelsItHasAlreadyMoved) {
  // Find a tick whose third and fourth draws send (3, 2) to its left
  // neighbour (2, 2), which has just moved.
  std::uint32_t seed = 1;
  int r1 = 0, r2 = 0;
  for (;; ++seed) {
    crt::srand(seed);
    r1 = crt::rand();
    r2 = crt::rand();
    const int r3 = crt::rand();
    const int r4 = crt::rand();
    // Remainder 1 moves x from 3 to 2 and remainder 2 keeps the row. The last condition makes (2,
    // 2) take a foreign colour; otherwise reading it before or after its move would look the same.
    if (r3 % 4 == 1 && r4 % 4 == 2 && (r1 % 4 != 2 || r2 % 4 != 2)) break;
  }
  const FixedTick tick(seed);
  const Picture source = CoordinatePicture(7, 6);
  const Picture result =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxDiffuse(t, s, l); });
  EXPECT_EQ(OriginOf(result, 2, 2), std::make_pair(r1 % 4, r2 % 4));
  // Reading from an untouched copy of the source would give (2, 2) here.
  EXPECT_EQ(OriginOf(result, 3, 2), std::make_pair(r1 % 4, r2 % 4));
}

TEST(Diffuse, KeepsTheBorderAndFlatPicturesAndSmallPictures) {
  const FixedTick tick(99);
  const Picture source = CoordinatePicture(20, 15);
  const Picture result =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxDiffuse(t, s, l); });
  int moved = 0;
  for (int r = 0; r < 15; ++r)
    for (int x = 0; x < 20; ++x) {
      // Offsets reach two pixels back and one forward, and the moved range ends at 20 - 4 = 16 and
      // 15 - 4 = 11.
      if (x < 2 || x > 16 || r < 2 || r > 11) {
        EXPECT_EQ(OriginOf(result, x, r), std::make_pair(x, r));
      } else {
        // A pixel can draw its own position, so only the total is checked.
        moved += OriginOf(result, x, r) != std::make_pair(x, r);
      }
    }
  EXPECT_GT(moved, 0);

  const Picture flat = test::FlatPicture(20, 15, {9, 8, 7});
  EXPECT_EQ(test::Run(flat, [](auto& t, auto& s, int* l) { return FxDiffuse(t, s, l); }), flat);
  // With width 5 the range would run from 2 to 1, so no pixel moves.
  const Picture narrow = test::RandomPicture(5, 30, 3);
  EXPECT_EQ(test::Run(narrow, [](auto& t, auto& s, int* l) { return FxDiffuse(t, s, l); }), narrow);
}

TEST(RockEffect, PushesEachChannelAwayFromTheUpperRightNeighbour) {
  const Picture source = test::PictureFromLines({
      {{10, 20, 30}, {100, 100, 100}, {0, 0, 0}},
      {{50, 60, 70}, {40, 70, 100}, {250, 5, 128}},
      {{100, 100, 100}, {30, 90, 60}, {7, 7, 7}},
  });
  const Picture result =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxRockEffect(t, s, 2, l); });
  // c + (c - n) * 2, always from the source colours.
  EXPECT_EQ(test::PixelAt(result, 0, 1), (Bgr{0, 0, 10}));
  // Colours are in blue, green, red order. Red is 100 + (100 - 0) * 2 = 300, cut to 255.
  EXPECT_EQ(test::PixelAt(result, 1, 1), (Bgr{120, 210, 255}));
  // Blue is 100 + (100 - 40) * 2 = 220. The changed blue of (1, 1), 120, would give 60 instead.
  EXPECT_EQ(test::PixelAt(result, 0, 2), (Bgr{220, 160, 100}));
  EXPECT_EQ(test::PixelAt(result, 1, 2), (Bgr{0, 255, 0}));
  // The top line and the right column keep their colours.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(test::PixelAt(result, x, 0), test::PixelAt(source, x, 0));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(test::PixelAt(result, 2, y), test::PixelAt(source, 2, y));
}

TEST(RockEffect, DepthLimits) {
  const Picture source = test::RandomPicture(9, 7, 4);
  auto rock = [&](int depth) {
    return test::Run(source,
                     [depth](auto& t, auto& s, int* l) { return FxRockEffect(t, s, depth, l); });
  };
  EXPECT_EQ(rock(0), source);
  // A negative depth counts as 0.
  EXPECT_EQ(rock(-50), source);
  // Past 255 every difference of at least 1 already saturates.
  EXPECT_EQ(rock(INT_MAX), rock(255));
  // A difference of 1 needs c >= 1, so c + 255 reaches 255; a difference of -1 needs c <= 254, so
  // c - 255 falls below 0.
  EXPECT_EQ(rock(100000), rock(255));
}

TEST(Noise, MovesExactlyTheDrawnChannelOfEveryPixel) {
  const FixedTick tick(4242);
  const Picture source = test::FlatPicture(7, 3, {100, 120, 140});
  for (int amount : {255, -255, 37, 1000, -1000}) {
    const Picture result =
        test::Run(source, [amount](auto& t, auto& s, int* l) { return FxNoise(t, s, amount, l); });
    const int clamped = std::clamp(amount, -255, 255);
    // The run has used up its draws, so seeding again replays them in the routine's order: bottom
    // row first, left to right, one draw per pixel.
    crt::srand(4242);
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 7; ++x) {
        Bgr expected{100, 120, 140};
        switch (crt::rand() % 3) {
          case 0:
            expected.r = ClampByte(140 + clamped);
            break;
          case 1:
            expected.g = ClampByte(120 + clamped);
            break;
          default:
            expected.b = ClampByte(100 + clamped);
            break;
        }
        // The draw order counts rows from the bottom and PixelAt from the top, hence 2 - r for a
        // height of 3.
        EXPECT_EQ(test::PixelAt(result, x, 2 - r), expected) << amount << " at " << x << "," << r;
      }
  }
}

TEST(Noise, AmountZeroKeepsThePictureButDrawsOncePerPixel) {
  const FixedTick tick(5);
  const Picture source = test::RandomPicture(6, 4, 5);
  EXPECT_EQ(test::Run(source, [](auto& t, auto& s, int* l) { return FxNoise(t, s, 0, l); }),
            source);
  // Must directly follow the run: it is draw 25 if the routine drew once for each of the 6 x 4 =
  // 24 pixels.
  const int next = crt::rand();
  crt::srand(5);
  for (int i = 0; i < 24; ++i) crt::rand();
  EXPECT_EQ(next, crt::rand());
}

TEST(Melt, CopiesEveryEvenRowOntoTheRowAbove) {
  const Picture one = test::RandomPicture(8, 1, 6);
  EXPECT_EQ(test::Run(one, [](auto& t, auto& s, int* l) { return FxMelt(t, s, l); }), one);
  const Picture source = CoordinatePicture(4, 5);
  const Picture result =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxMelt(t, s, l); });
  // Row 0 is copied onto row 1 and row 2 onto row 3; row 4 has no row above it.
  const int expectedRow[] = {0, 0, 2, 2, 4};
  for (int r = 0; r < 5; ++r)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(OriginOf(result, x, r), std::make_pair(x, expectedRow[r]));
}

TEST(Make3d, BarsAndFlatPictures) {
  // A white pixel in row 3 of a dark column at depth 50 covers rows 3 to 6.
  Picture source = test::FlatPicture(1, 12, {0, 0, 0});
  std::fill_n(source.pixels.At(0, 3), 3, std::uint8_t{255});
  const Picture result =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxMake3d(t, s, 50, l); });
  // The bar height is 255 / 50 = 5, which would reach row 7, but a bar from row 3 is capped at row
  // 2 * 3 = 6.
  for (int r = 0; r < 12; ++r)
    EXPECT_EQ(result.pixels.At(0, r)[0], r >= 3 && r <= 6 ? 255 : 0) << "row " << r;
  // 49 / 50 truncates to 0, so no bar is raised.
  const Picture dark = test::FlatPicture(6, 5, {49, 49, 49});
  EXPECT_EQ(test::Run(dark, [](auto& t, auto& s, int* l) { return FxMake3d(t, s, 50, l); }), dark);
}

}  // namespace
}  // namespace rfx
