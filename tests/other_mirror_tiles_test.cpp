// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "core/clock.h"
#include "core/random.h"
#include "effects/other/other.h"
#include "other_references.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::PixelAt;

// Column x of every row holds (x, 10 + y, 200 - x), y from the top.
Picture ColumnPicture(int w, int h) {
  Picture picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // At counts rows from the bottom, PixelAt from the top, so h - 1 - y puts the line that
      // PixelAt calls y in place.
      std::uint8_t* at = picture.pixels.At(x, h - 1 - y);
      // The casts wrap modulo 256, so columns 256 apart look alike: column 256 holds blue 0 and
      // red 200, just as column 0 does.
      at[0] = static_cast<std::uint8_t>(x);
      at[1] = static_cast<std::uint8_t>(10 + y);
      at[2] = static_cast<std::uint8_t>(200 - x);
    }
  return picture;
}

TEST(CanvasAdjust, RightPartMirrorsAboutTheMiddleColumn) {
  const Picture source = ColumnPicture(300, 3);
  // Only columns from the fold on are replaced, while the axis stays at the middle of the picture.
  // Fold 1 makes column 1 show column 299, fold 299 changes column 299 alone, and fold 300, the
  // full width, is accepted and copies the picture.
  const struct { int fold; } cases[] = {{150}, {1}, {299}, {300}};
  for (auto c : cases) {
    int lines = -1;
    const Picture out = test::Run(
        source, [&](auto& t, auto& s, int* l) { return FxCanvasAdjust(t, s, c.fold, l); }, nullptr,
        &lines);
    EXPECT_EQ(lines, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 300; ++x) {
        const int from = x < c.fold ? x : 300 - x;
        ASSERT_EQ(PixelAt(out, x, y), PixelAt(source, from, y)) << c.fold << " " << x;
      }
  }
  // The examples: at 150, column 151 shows 149 and column 299 shows 1.
  const Picture out =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxCanvasAdjust(t, s, 150, l); });
  EXPECT_EQ(PixelAt(out, 151, 0).b, 149);
  EXPECT_EQ(PixelAt(out, 299, 0).b, 1);
}

// The usable folds run from 1 to the width, so for 7 columns 8 is the first one too large. Here
// lines keeps its 42, whereas a missing source, tested last with the valid fold 3, resets it to 0.
TEST(CanvasAdjust, UnusableFoldAnswersMinusOneAndTouchesNothing) {
  const Picture source = ColumnPicture(7, 2);
  for (int fold : {0, -1, INT_MIN, 8, INT_MAX}) {
    Picture target = test::FlatPicture(7, 2, {1, 2, 3});
    int lines = 42;
    EXPECT_EQ(FxCanvasAdjust(DrawingContext(&target), DrawingContext(&source), fold, &lines), -1);
    EXPECT_EQ(lines, 42);
    EXPECT_EQ(target, test::FlatPicture(7, 2, {1, 2, 3}));
  }
  Picture target = source;
  int lines = 42;
  EXPECT_EQ(FxCanvasAdjust(DrawingContext(&target), DrawingContext(), 3, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
}

TEST(Relief, DifferenceToTheNeighbourTwoUpAndTwoRight) {
  // 4 wide, 3 high: every neighbour lies on the top line, columns 0 and 1
  // look two to the right, the others are moved back onto the last column.
  const Picture source = test::PictureFromLines({
      {{0, 0, 10}, {0, 0, 20}, {50, 60, 70}, {1, 2, 3}},
      {{0, 0, 30}, {0, 0, 40}, {0, 0, 50}, {9, 9, 9}},
      {{255, 0, 200}, {0, 255, 60}, {0, 0, 90}, {200, 100, 0}},
  });
  int lines = 0;
  Result result = E_FAIL;
  const Picture out = test::Run(
      source, [](auto& t, auto& s, int* l) { return FxRelief(t, s, l); }, &result, &lines);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(lines, 3);
  // Each channel is the pixel minus its neighbour plus 128, clamped to 0..255. Pixel (3, 2)
  // against (1, 2, 3) gives 200 - 1 + 128 = 327, held at 255, then 100 - 2 + 128 = 226 and 0 - 3 +
  // 128 = 125.
  const struct {
    int x, y;
    Bgr expected;
  } cases[] = {
      {0, 2, {255, 68, 255}},   // against (50, 60, 70): saturates past a gap of 127
      {1, 2, {127, 255, 185}},  // against (1, 2, 3)
      {2, 2, {127, 126, 215}}, {3, 2, {255, 226, 125}},
      {0, 1, {78, 68, 88}},    {0, 0, {78, 68, 68}},     // read before the top line's own change
      {2, 0, {177, 186, 195}}, {3, 0, {128, 128, 128}},  // the top-right corner is its own
                                                         // neighbour
  };
  for (auto c : cases) EXPECT_EQ(PixelAt(out, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(Relief, FlatPictureGivesMiddleGrey) {
  const Picture out = test::Run(test::FlatPicture(13, 9, {9, 99, 199}),
                                [](auto& t, auto& s, int* l) { return FxRelief(t, s, l); });
  EXPECT_EQ(out, test::FlatPicture(13, 9, {128, 128, 128}));
}

TEST(TileEffect, JitteredTilesInTopDownOrder) {
  const Picture source = test::RandomPicture(37, 23, 5);
  const Picture before = test::FlatPicture(37, 23, {1, 2, 3});  // shows what no tile covers
  // The reference gets the same 777 as its seed, so both sides draw the same jitter.
  FixTickCount(777u);
  const struct {
    // The sizes leave partial tiles at the edges of 37 x 23, go down to single pixels, and include
    // a tile wider than the whole picture.
    int tw, th, jitter;
  } cases[] = {{10, 10, 10}, {10, 10, 255}, {4, 7, 3}, {1, 1, 2}, {50, 3, 40}};
  for (auto c : cases) {
    Picture target = before;
    int lines = 0;
    EXPECT_EQ(FxTileEffect(DrawingContext(&target), DrawingContext(&source), c.tw, c.th, c.jitter,
                           &lines),
              S_OK);
    // The whole picture counts as one line here, not as its 23 rows.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(target, test::RefTile(source, before, c.tw, c.th, c.jitter, 777u))
        << c.tw << "x" << c.th << " jitter " << c.jitter;
  }
  // Gives the real clock back to later tests. The checks above are EXPECTs, so a mismatch still
  // gets this far.
  FixTickCount(std::nullopt);
}

// With a jitter of 1 or less no tile moves, so the clock needs no fixing. The target starts black,
// so a tile left out would show, and the INT_MAX sizes catch sums of position and tile size that
// overflow.
TEST(TileEffect, NoJitterOrOddSizesCopyEveryTileInPlace) {
  const Picture source = test::RandomPicture(23, 11, 6);
  const struct {
    int tw, th, jitter;
  } cases[] = {{10, 10, 0}, {10, 10, 1}, {0, -5, -3}, {INT_MAX, INT_MAX, 1}, {INT_MAX, 1, 1}};
  for (auto c : cases) {
    Picture target = test::FlatPicture(23, 11, {0, 0, 0});
    int lines = 0;
    FxTileEffect(DrawingContext(&target), DrawingContext(&source), c.tw, c.th, c.jitter, &lines);
    EXPECT_EQ(target, source) << c.tw << " " << c.th << " " << c.jitter;
    EXPECT_EQ(lines, 1);
  }
  Picture target = source;
  int lines = 5;
  EXPECT_EQ(FxTileEffect(DrawingContext(&target), DrawingContext(), 10, 10, 10, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
}

TEST(Fragment, FloorOfTheMeanOfFourShiftedCopies) {
  // One row: both vertical copies clamp onto the pixel itself.
  const Picture source = test::PictureFromLines({{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}}});
  const Picture out =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxFragment(t, s, 1, l); });
  // The terms are the two vertical copies, then the right and the left one, each clamped to the
  // row: 5 >> 2 = 1.
  EXPECT_EQ(PixelAt(out, 0, 0).r, (1 + 1 + 2 + 1) >> 2);
  EXPECT_EQ(PixelAt(out, 1, 0).r, (2 + 2 + 3 + 1) >> 2);
  EXPECT_EQ(PixelAt(out, 2, 0).r, (3 + 3 + 4 + 2) >> 2);
  EXPECT_EQ(PixelAt(out, 3, 0).r, (4 + 4 + 4 + 3) >> 2);  // 3.75 floors to 3

  // A column, distance 2: up and down reach past the ends.
  const Picture column = test::PictureFromLines({{{0, 100, 0}}, {{0, 20, 0}}, {{0, 40, 0}}});
  const Picture down =
      test::Run(column, [](auto& t, auto& s, int* l) { return FxFragment(t, s, 2, l); });
  // Top line (row 2): up clamps to row 2, down is row 0; x copies are itself.
  EXPECT_EQ(PixelAt(down, 0, 0).g, (100 + 40 + 100 + 100) >> 2);
  // From the middle row a distance of 2 overshoots both ends, so the copies are the top and bottom
  // values and twice the pixel itself: 180 >> 2 = 45.
  EXPECT_EQ(PixelAt(down, 0, 1).g, (100 + 40 + 20 + 20) >> 2);
  EXPECT_EQ(PixelAt(down, 0, 2).g, (100 + 40 + 40 + 40) >> 2);
}

TEST(Fragment, DistanceZeroIsIdentityAndExtremeDistancesStayInside) {
  const Picture source = test::RandomPicture(13, 9, 3);
  auto fragment = [&](int d) {
    return test::Run(source, [d](auto& t, auto& s, int* l) { return FxFragment(t, s, d, l); });
  };
  EXPECT_EQ(fragment(0), source);
  // The picture is 13 wide and 9 high, so from 13 on every copy is clamped to an edge and larger
  // distances change nothing.
  EXPECT_EQ(fragment(INT_MAX), fragment(13));
  // A negative distance only swaps left with right and up with down, which leaves the sum as it
  // was.
  EXPECT_EQ(fragment(-4), fragment(4));
  // INT_MIN has no positive counterpart in an int, so simply negating the distance would overflow.
  EXPECT_EQ(fragment(INT_MIN), fragment(13));
}

}  // namespace
}  // namespace rfx
