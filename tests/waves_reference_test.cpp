// SPDX-License-Identifier: MIT
// Plain, unoptimised versions of the four wave rules, compared pixel for pixel
// with the routines on random pictures of several sizes over the slider range
// and beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

#include "core/maths.h"
#include "effects/waves/waves.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Clamp;
using test::FirstDifference;
using test::RandomPicture;
using test::Size;

// Turns degrees into radians as 3.1415 / 180, slightly below the exact ratio. The displacements
// are truncated to whole pixels, so a more precise constant could move some of them by one.
constexpr double K = 0.01745277777777778;

const Size kSizes[] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}};

// One block transfer in top-down line coordinates, pixel by pixel: only
// pixels that exist on both sides are copied.
void Transfer(Picture& target, int tx, int ty, int w, int h, const Picture& source, int sx,
              int sy) {
  // A zero or negative width or height makes the loops run no times. ReferenceWaves relies on this
  // when a shift is negative.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const int fx = sx + i, fy = sy + j, gx = tx + i, gy = ty + j;
      // Pixels outside either picture are skipped, not clamped, so the target keeps its old
      // content wherever the source has nothing to give.
      if (fx < 0 || fy < 0 || fx >= source.Width() || fy >= source.Height()) continue;
      if (gx < 0 || gy < 0 || gx >= target.Width() || gy >= target.Height()) continue;
      const std::uint8_t* from = source.pixels.At(fx, source.Height() - 1 - fy);
      std::uint8_t* to = target.pixels.At(gx, target.Height() - 1 - gy);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
}

// Shifts each row sideways, or each column down, by a sine of its index. With wrapping on, two
// further transfers fill the gap that the shift opens from the opposite edge of the source.
void ReferenceWaves(Picture& target, const Picture& source, int amplitude, int angleStep, int wrap,
                    int horizontal) {
  if (amplitude < 0) amplitude = 0;
  if (angleStep < 0) angleStep = 0;
  // Only the low byte of the flags counts: 256 reads as off and 0x1FF as on. The same holds for
  // horizontal, where 0x100 selects columns.
  const bool wraps = (wrap & 0xFF) != 0;
  const int w = source.Width(), h = source.Height();
  const int count = (horizontal & 0xFF) != 0 ? h : w;
  for (int i = 0; i < count; ++i) {
    const int degrees = i * 2 * angleStep;
    // The shift is truncated toward zero before it is used. Amplitude 10 at 60 degrees is 8.66, so
    // the line moves by 8.
    const int d = static_cast<int>(Sin(degrees * K) * amplitude);
    if ((horizontal & 0xFF) != 0) {
      Transfer(target, d, i, w, 1, source, 0, i);
      // Without wrapping, the pixels beside the shifted line keep what the target held before.
      if (wraps) {
        // Serves positive shifts: with d = 8 the last 8 source pixels land in columns 0 to 7. A
        // negative d copies nothing.
        Transfer(target, 0, i, d, 1, source, w - d, i);
        // Serves negative shifts: with w = 64, d = -8 and amplitude 10 it starts at column 56 and
        // is 28 wide, so source columns 0 to 7 fill 56 to 63 and the rest falls outside. For a
        // positive d it starts beyond the right edge.
        Transfer(target, w + d, i, 2 * amplitude - d, 1, source, 0, i);
      }
    } else {
      // Lines count from the top, so a positive d moves the column down and the gap opens above
      // it.
      Transfer(target, i, d, 1, h, source, i, 0);
      if (wraps) {
        Transfer(target, i, 0, 1, d, source, i, h - d);
        Transfer(target, i, h + d, 1, 2 * amplitude - d, source, i, 0);
      }
    }
  }
}

// The three inverse mappings: result (x, y) takes source (sx, sy), y from the
// bottom as in the row buffer.
enum class Mapping { BlockWaves, Circular, CircularEnhanced };

// Works backwards from each result pixel to the source pixel it takes, so no result pixel is left
// unfilled, though a source pixel may be used several times or not at all.
Picture ReferenceMapping(const Picture& source, Mapping mapping, int amplitude, int frequency,
                         int mode) {
  // The arguments are cut to 16 signed bits before negatives become 0. So 0x10005 acts as 5, while
  // 0x18000 becomes -32768 and then 0.
  const int a16 = static_cast<std::int16_t>(amplitude);
  const int f16 = static_cast<std::int16_t>(frequency);
  const int A = a16 < 0 ? 0 : a16;
  const int F = f16 < 0 ? 0 : f16;
  const int m = static_cast<std::int16_t>(mode);
  const int w = source.Width(), h = source.Height();
  Picture result = source;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      int sx = 0, sy = 0;
      if (mapping == Mapping::BlockWaves) {
        // Comparing with 0 also sorts negative modes correctly, since -1 % 2 is -1 in C++ and
        // counts as odd.
        if (m % 2 == 0) {
          // Even modes measure the angle from the picture's centre, odd modes from the corner at x
          // = 0, y = 0.
          const int px = F * (w / 2 - x);
          const int py = F * (h / 2 - y);
          // The sum is truncated as a whole, not the displacement alone. For x = 5 and a
          // displacement of -2.3 the result is 2, where truncating first would give 3.
          sx = static_cast<int>(A * Sin(K * px) + x);
          // The cosine is 1 at angle 0, so the centre row is displaced by the full amplitude,
          // whereas the sine leaves the centre column in place.
          sy = static_cast<int>(A * Cos(K * py) + y);
        } else {
          // Evaluated left to right as (K x F) x x. Regrouping changes the floating-point
          // rounding, and the long lines in the test below notice it.
          sx = static_cast<int>(A * Sin(K * F * x) + x);
          sy = static_cast<int>(A * Cos(K * F * y) + y);
        }
      } else {
        const int dx = w / 2 - x, dy = h / 2 - y;
        const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        if (mapping == Mapping::Circular) {
          const double angle = r * F * K;
          sx = static_cast<int>(A * Sin(angle) + x);
          sy = static_cast<int>(A * Cos(angle) + y);
        } else {
          const double diagonal = std::sqrt(static_cast<double>(w * w + h * h));
          // The amplitude grows with the distance from the centre and is truncated before use. On
          // a 64 x 48 picture the diagonal is 80 and the corner lies 40 from the centre, so an
          // amplitude of 100 acts as 50 there.
          const int a = static_cast<int>(r * A / diagonal);
          const double angle = F * r * K;
          sx = static_cast<int>(a * Sin(angle) + x);
          sy = static_cast<int>(a * Cos(angle) + y);
        }
      }
      // Positions beyond the picture take the nearest edge pixel, which also keeps large
      // amplitudes from reading outside the buffer.
      sx = Clamp(sx, 0, w - 1);
      sy = Clamp(sy, 0, h - 1);
      const std::uint8_t* from = source.pixels.At(sx, sy);
      std::uint8_t* to = result.pixels.At(x, y);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  return result;
}

TEST(WavesReference, RowAndColumnTransfersMatchThePlainVersion) {
  struct Case {
    int amplitude, angleStep, wrap, horizontal;
  };
  std::vector<Case> cases;
  for (int s = 0; s <= 100; s += 7) cases.push_back({s / 10, s / 10, 2, 2});
  // Steps of 7 end at 98, which gives 9 after the division, so the top position is added by hand.
  cases.push_back({10, 10, 2, 2});
  // These cover flags whose low byte is zero, negative arguments that count as 0, and amplitudes
  // larger than the smaller pictures.
  const Case extra[] = {{10, 10, 0, 2},   {10, 10, 256, 2}, {10, 10, 2, 0},    {10, 10, 0, 0},
                        {7, 3, 1, 0x100}, {40, 13, 1, 1},   {40, 13, 0, 1},    {40, 13, 1, 0},
                        {-5, 10, 1, 1},   {5, -10, 1, 1},   {3, 45, 1, 0},     {100, 90, 1, 1},
                        {100, 90, 1, 0},  {1, 1, 1, 1},     {6, 200, 0x1FF, 0}};
  cases.insert(cases.end(), std::begin(extra), std::end(extra));
  unsigned seed = 1;
  for (const Size size : kSizes)
    for (const Case& c : cases) {
      const Picture source = RandomPicture(size.w, size.h, seed++);
      // A target that differs from the source shows which pixels no transfer covers.
      Picture expected = RandomPicture(size.w, size.h, seed++);
      // Both targets start with the same content, so an uncovered pixel matches only if the
      // routine leaves it alone too.
      Picture actual = expected;
      ReferenceWaves(expected, source, c.amplitude, c.angleStep, c.wrap, c.horizontal);
      int lines = -1;
      const Result result = FxWaves(DrawingContext(&actual), DrawingContext(&source), c.amplitude,
                                    c.angleStep, c.wrap, c.horizontal, &lines);
      EXPECT_EQ(result, S_OK);
      // The expected count is 1 whatever the height, unlike the mapping routines below, which must
      // report the picture's height.
      EXPECT_EQ(lines, 1);
      EXPECT_EQ(FirstDifference(expected, actual), "")
          << size.w << "x" << size.h << " amplitude " << c.amplitude << " step " << c.angleStep
          << " wrap " << c.wrap << " horizontal " << c.horizontal;
    }
}

TEST(WavesReference, InverseMappingsMatchThePlainVersion) {
  struct Case {
    int amplitude, frequency, mode;
  };
  std::vector<Case> blockCases, circularCases, enhancedCases;
  for (int s = 0; s <= 100; s += 3) {
    blockCases.push_back({s / 10, s / 10, 2});
    circularCases.push_back({s / 10, s / 10, 0});
    // The enhanced form takes the slider value undivided, the other two a tenth of it.
    enhancedCases.push_back({s, s, 0});
  }
  // Modes 65537 and 0x10002 shrink to 1 and 2 in 16 bits, so they must pick the odd and the even
  // rule.
  const Case blockExtra[] = {{10, 10, 1},     {7, 3, 1},       {9, 17, 3},      {10, 10, -1},
                             {10, 10, -2},    {10, 10, 0},     {10, 10, 65537}, {5, 9, 0x10002},
                             {-4, 10, 2},     {4, -10, 1},     {0x10005, 7, 1}, {40, 33, 1},
                             {33, 123, 1},    {100, 250, 1},   {0, 10, 1},      {12, 0, 1},
                             {32767, 359, 1}, {32767, 359, 0}, {3, 1000, 1},    {0x18000, 5, 2}};
  blockCases.insert(blockCases.end(), std::begin(blockExtra), std::end(blockExtra));
  const Case circularExtra[] = {{10, 10, 0},     {-3, 5, 0},   {3, -5, 0},      {0x10004, 9, 0},
                                {4, 0x10009, 0}, {40, 123, 0}, {32767, 359, 0}, {200, 1000, 0}};
  circularCases.insert(circularCases.end(), std::begin(circularExtra), std::end(circularExtra));
  enhancedCases.insert(enhancedCases.end(), std::begin(circularExtra), std::end(circularExtra));

  struct Family {
    const char* name;
    Mapping mapping;
    // Points at a case list local to the test, which must outlive the family table.
    const std::vector<Case>* cases;
    // One signature for all three routines lets a single comparison serve them; the circular ones
    // ignore the mode.
    std::function<Result(const DrawingContext&, const DrawingContext&, const Case&, int*)> run;
  };
  const Family families[] = {
      {"Block Waves", Mapping::BlockWaves, &blockCases,
       [](const DrawingContext& t, const DrawingContext& s, const Case& c, int* lines) {
         return FxBlockWaves(t, s, c.amplitude, c.frequency, c.mode, lines);
       }},
      {"Circular Waves", Mapping::Circular, &circularCases,
       [](const DrawingContext& t, const DrawingContext& s, const Case& c, int* lines) {
         return FxCircularWaves(t, s, c.amplitude, c.frequency, lines);
       }},
      {"Circular Waves Enhanced", Mapping::CircularEnhanced, &enhancedCases,
       [](const DrawingContext& t, const DrawingContext& s, const Case& c, int* lines) {
         return FxCircularWavesEnhanced(t, s, c.amplitude, c.frequency, lines);
       }},
  };
  // Long lines where grouping the corner-based angle as (K x F) x x rather
  // than K x (F x x) moves a column (x 800 takes 906, not 905) or a row (y
  // 2462 takes 2126, not 2127).
  struct Long {
    Size size;
    Case c;
  };
  const Long longLines[] = {{{1000, 1}, {231, 2233, 1}}, {{1, 2500}, {491, 2217, 1}}};
  unsigned seed = 1000;
  for (const Long& line : longLines) {
    const Picture source = RandomPicture(line.size.w, line.size.h, seed++);
    const Picture expected = ReferenceMapping(source, Mapping::BlockWaves, line.c.amplitude,
                                              line.c.frequency, line.c.mode);
    Picture actual = source;
    int lines = -1;
    // The long lines are Block Waves cases, so that family has to stay first in the table.
    families[0].run(DrawingContext(&actual), DrawingContext(&source), line.c, &lines);
    EXPECT_EQ(FirstDifference(expected, actual), "") << line.size.w << "x" << line.size.h;
  }
  // The seed is captured by reference, so each comparison draws a fresh target picture.
  const auto compare = [&seed](const Family& family, const Picture& source, const Case& c) {
    const Picture expected =
        ReferenceMapping(source, family.mapping, c.amplitude, c.frequency, c.mode);
    // The target starts with unrelated content, so a pixel the routine fails to write shows up as
    // a difference.
    Picture actual = RandomPicture(source.Width(), source.Height(), seed++);
    int lines = -1;
    const Result result = family.run(DrawingContext(&actual), DrawingContext(&source), c, &lines);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(lines, source.Height());
    EXPECT_EQ(FirstDifference(expected, actual), "")
        << family.name << " " << source.Width() << "x" << source.Height() << " amplitude "
        << c.amplitude << " frequency " << c.frequency << " mode " << c.mode;
  };
  for (const Family& family : families)
    for (const Size size : kSizes)
      for (const Case& c : *family.cases) {
        const Picture source = RandomPicture(size.w, size.h, seed++);
        compare(family, source, c);
      }
  // Both circular waves on tall, wide and square pictures, from a one-pixel
  // displacement to the largest amplitude.
  for (const Size size : {Size{1, 1}, {1, 8}, {9, 1}, {2, 2}, {13, 9}, {40, 31}, {64, 64}}) {
    // Seeding by the pixel count keeps these sources the same however many pictures the loops
    // above have drawn.
    const Picture source = RandomPicture(size.w, size.h, static_cast<unsigned>(size.w * size.h));
    for (const Case& c :
         {Case{1, 1, 0}, {5, 3, 0}, {10, 10, 0}, {37, 90, 0}, {100, 100, 0}, {32767, 7, 0}})
      for (const Family* family : {&families[1], &families[2]}) compare(*family, source, c);
  }
}

}  // namespace
}  // namespace rfx
