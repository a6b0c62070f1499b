// SPDX-License-Identifier: MIT
#include "effects/waves/waves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/maths.h"
#include "core/pixel.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::Effect;
using test::PixelAt;

// Radians per degree, a little below pi / 180. Expected values must use this same constant: they
// are cut to whole pixels, so a tiny change in a sine can move a result by one.
constexpr double K = 0.01745277777777778;

// Each pixel names its own place: blue = x, green = line from the top, red = 7.
Picture CoordinatePicture(int w, int h) {
  // Pixel rows are stored bottom-up, so line y from the top is row h - 1 - y. The coordinates are
  // kept in one byte each, which names a place uniquely only while both sides are at most 256.
  Picture picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.pixels.At(x, h - 1 - y);
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
    }
  return picture;
}

// Binds the settings by value, so the returned effect can outlive this call. A nonzero horizontal
// shifts rows sideways; 0 shifts columns downwards.
Effect Waves(int amplitude, int step, int wrap = 2, int horizontal = 2) {
  return
      [=](auto& t, auto& s, int* l) { return FxWaves(t, s, amplitude, step, wrap, horizontal, l); };
}
// An even mode measures the angle from the middle of the picture, an odd one from the left column
// and the bottom row.
Effect BlockWaves(int a, int f, int mode = 2) {
  return [=](auto& t, auto& s, int* l) { return FxBlockWaves(t, s, a, f, mode, l); };
}
Effect Circular(int a, int f) {
  return [=](auto& t, auto& s, int* l) { return FxCircularWaves(t, s, a, f, l); };
}
Effect Enhanced(int a, int f) {
  return [=](auto& t, auto& s, int* l) { return FxCircularWavesEnhanced(t, s, a, f, l); };
}

TEST(Waves, AmplitudeZeroLeavesThePictureAlone) {
  const Picture source = test::RandomPicture(13, 9, 3);
  struct Case {
    const char* name;
    Effect effect;
    // The count the effect must report through its last argument: 1 for the plain waves, the
    // picture's height (9) for the others.
    int lines;
  } cases[] = {
      {"waves slider 9", Waves(0, 0), 1},
      {"waves, steps but no amplitude", Waves(0, 7), 1},
      {"block waves", BlockWaves(0, 0), 9},
      {"block waves, frequency only", BlockWaves(0, 9), 9},
      {"circular waves", Circular(0, 0), 9},
      {"circular waves, frequency only", Circular(0, 9), 9},
      {"enhanced, slider 0", Enhanced(0, 0), 9},
      {"negative amplitude", Circular(-5, 3), 9},
      {"low 16 bits of 65536", BlockWaves(65536, 65536 + 4), 9},
  };
  for (const Case& c : cases) {
    // Both start at values the effect must overwrite, so one that reports nothing cannot pass.
    Result result = E_FAIL;
    int lines = -1;
    EXPECT_EQ(test::Run(source, c.effect, &result, &lines), source) << c.name;
    EXPECT_EQ(result, S_OK) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(Waves, NoSourcePictureFailsAndLeavesTheTarget) {
  const Picture before = test::RandomPicture(5, 4, 1);
  for (const Effect& effect :
       {Waves(10, 10), BlockWaves(10, 10), Circular(1, 1), Enhanced(50, 50)}) {
    // A fresh copy for each effect, so that a write by one cannot hide in the next comparison.
    Picture target = before;
    int lines = -1;
    // The default context has no picture behind it. The effect must fail before it draws, yet
    // still set the count to 0.
    EXPECT_EQ(effect(DrawingContext(&target), DrawingContext(), &lines), E_FAIL);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(target, before);
  }
}

// Line i of the picture rotated by d (right for positive d), as seen from the top.
int RotatedFrom(int x, int d, int w) { return ((x - d) % w + w) % w; }

TEST(Waves, EveryRowIsARotationOfItsSourceRow) {
  const int w = 40, h = 30;
  const Picture source = CoordinatePicture(w, h);
  const Picture result = test::Run(source, Waves(10, 10));
  for (int y = 0; y < h; ++y) {
    const int d = static_cast<int>(Sin(y * 20 * K) * 10);
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(PixelAt(result, x, y), (Bgr{RotatedFrom(x, d, w), y, 7})) << x << "," << y;
  }
  // 10 sin(20 deg) is 3.42: the second line moves right by 3, the first not at all.
  EXPECT_EQ(PixelAt(result, 3, 1), (Bgr{0, 1, 7}));
  // With d = 3, x = 0 reads column -3, which wraps to 37.
  EXPECT_EQ(PixelAt(result, 0, 1), (Bgr{37, 1, 7}));
  EXPECT_EQ(PixelAt(result, 0, 0), (Bgr{0, 0, 7}));
  // Line 10 is at 200 degrees: it moves left by 3.
  EXPECT_EQ(PixelAt(result, 0, 10), (Bgr{3, 10, 7}));
}

TEST(Waves, ColumnsMoveDownTheirLength) {
  const int w = 20, h = 12;
  const Picture source = CoordinatePicture(w, h);
  const Picture result = test::Run(source, Waves(4, 15, 1, 0));
  for (int x = 0; x < w; ++x) {
    const int d = static_cast<int>(Sin(x * 30 * K) * 4);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(PixelAt(result, x, y), (Bgr{x, RotatedFrom(y, d, h), 7})) << x << "," << y;
  }
}

// The whole-target rotation must give what the block copies give. A target
// one line longer across the lines never takes that path, so its first lines
// show the copies; amplitudes past the line length leave pixels uncovered.
TEST(Waves, DirectRotationMatchesTheBlockCopies) {
  for (const auto& [w, h] : {std::pair{1, 1}, {7, 3}, {3, 7}, {22, 41}}) {
    const Picture source = test::RandomPicture(w, h, 5);
    for (int horizontal : {0, 2})
      for (int amplitude : {1, 3, 10, 40})
        for (int step : {1, 7, 10}) {
          Picture direct = source;
          int lines = 0;
          ASSERT_EQ(FxWaves(DrawingContext(&direct), DrawingContext(&source), amplitude, step, 2,
                            horizontal, &lines),
                    S_OK);
          // The extra line is a row at the bottom when rows move and a column at the right when
          // columns move. It lies outside the compared w x h area, so its random content does not
          // matter.
          Picture copies =
              test::RandomPicture(w + (horizontal ? 0 : 1), h + (horizontal ? 1 : 0), 6);
          // The target starts as the source, as the shell hands it over.
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              std::memcpy(copies.pixels.At(x, copies.Height() - 1 - y),
                          source.pixels.At(x, h - 1 - y), 3);
          // The line count is optional: a null pointer is accepted.
          FxWaves(DrawingContext(&copies), DrawingContext(&source), amplitude, step, 2, horizontal,
                  nullptr);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(PixelAt(direct, x, y), PixelAt(copies, x, y))
                  << w << "x" << h << " horizontal " << horizontal << " amplitude " << amplitude
                  << " step " << step << " at " << x << "," << y;
        }
  }
}

// A wrap of 0x100 counts as no wrap although it is not zero, and a horizontal of 1 moves rows just
// as 2 does.
TEST(Waves, WithoutWrapTheUncoveredPixelsKeepTheTarget) {
  const int w = 10, h = 3;
  const Picture source = CoordinatePicture(w, h);
  const Picture blank = test::FlatPicture(w, h, {1, 2, 3});
  Picture target = blank;
  int lines = 0;
  // Angle step 45: lines at 0, 90 and 180 degrees. With this K, sin 90 is just
  // below 1 (d = 4, not 5) and sin 180 a tiny positive number (d = 0).
  ASSERT_EQ(FxWaves(DrawingContext(&target), DrawingContext(&source), 5, 45, 0x100, 1, &lines),
            S_OK);
  EXPECT_EQ(lines, 1);
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(PixelAt(target, x, 0), (Bgr{x, 0, 7}));
    // The line moves right by 4: its first four pixels have no source and stay blank, and x = 4
    // shows source column 0.
    EXPECT_EQ(PixelAt(target, x, 1), x < 4 ? (Bgr{1, 2, 3}) : (Bgr{x - 4, 1, 7})) << x;
    EXPECT_EQ(PixelAt(target, x, 2), (Bgr{x, 2, 7}));
  }
}

TEST(Waves, HugeAmplitudesAndStepsStayInsideThePicture) {
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {7, 1}}) {
    const Picture source = test::RandomPicture(w, h, 5);
    // The second effect takes the column path. Amplitudes here are far longer than any line, so a
    // shift can exceed the picture's side many times over.
    for (const Effect& effect : {Waves(INT_MAX, INT_MAX), Waves(INT_MAX, 1, 2, 0), Waves(100, 3)}) {
      Result result = E_FAIL;
      test::Run(source, effect, &result);
      EXPECT_EQ(result, S_OK);
    }
  }
}

TEST(BlockWaves, MovesWholeColumnsAndRows) {
  const int w = 40, h = 30;
  const Picture source = CoordinatePicture(w, h);
  const Picture result = test::Run(source, BlockWaves(10, 10));
  // Column w/2 takes itself; row h/2 (from the bottom) takes the row 10 above.
  const int middleLine = h - 1 - h / 2;
  EXPECT_EQ(PixelAt(result, w / 2, middleLine), (Bgr{w / 2, middleLine - 10, 7}));
  for (int x = 0; x < w; ++x) {
    // The position is added before the cut to an integer. At x = 21 the angle is -10 degrees, and
    // 21 - 1.74 = 19.26 gives column 19; cutting the shift first would give 20. Positions outside
    // are clamped, not wrapped.
    const int sx = std::clamp(static_cast<int>(10 * Sin(K * (10 * (w / 2 - x))) + x), 0, w - 1);
    for (int y = 0; y < h; ++y) {
      const int row = h - 1 - y;  // from the bottom
      // Rows use the cosine, so the shift is largest at the middle. The bottom row is at 150
      // degrees: -8.66 clamps to row 0.
      const int sy =
          std::clamp(static_cast<int>(10 * Cos(K * (10 * (h / 2 - row))) + row), 0, h - 1);
      ASSERT_EQ(PixelAt(result, x, y), (Bgr{sx, h - 1 - sy, 7})) << x << "," << y;
    }
  }
}

TEST(BlockWaves, OddModeMeasuresFromTheCorner) {
  const int w = 25, h = 17;
  const Picture source = CoordinatePicture(w, h);
  // The remainder of -1 by 2 is -1 in C++, so a test for odd that compares with 1 would miss the
  // negative mode.
  for (int mode : {1, -1, 3}) {
    const Picture result = test::Run(source, BlockWaves(6, 23, mode));
    for (int x = 0; x < w; ++x)
      for (int row = 0; row < h; ++row) {
        const int sx = std::clamp(static_cast<int>(6 * Sin(K * (23 * x)) + x), 0, w - 1);
        // Row 0 is at angle 0, where the cosine is 1, so the bottom line takes the row 6 above it.
        const int sy = std::clamp(static_cast<int>(6 * Cos(K * (23 * row)) + row), 0, h - 1);
        ASSERT_EQ(PixelAt(result, x, h - 1 - row), (Bgr{sx, h - 1 - sy, 7})) << mode;
      }
  }
}

TEST(BlockWaves, NoFrequencyShiftsDownClampingAtTheTop) {
  const Picture source = CoordinatePicture(4, 6);
  const Picture result = test::Run(source, BlockWaves(2, 0));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(result, x, y), (Bgr{x, std::max(0, y - 2), 7}));
}

TEST(CircularWaves, TheCentreTakesThePixelAboveOrStays) {
  const int w = 21, h = 15;
  const Picture source = CoordinatePicture(w, h);
  const int centreLine = h - 1 - h / 2;
  EXPECT_EQ(PixelAt(test::Run(source, Circular(1, 1)), w / 2, centreLine),
            (Bgr{w / 2, centreLine - 1, 7}));
  // The enhanced effect keeps its centre pixel at low, middle and high settings alike.
  for (int s : {1, 50, 100})
    EXPECT_EQ(PixelAt(test::Run(source, Enhanced(s, s)), w / 2, centreLine),
              (Bgr{w / 2, centreLine, 7}));
}

}  // namespace
}  // namespace rfx
