// SPDX-License-Identifier: MIT
// Every "Other Effects" routine against a plain version written from its
// definition: full loops, no tables, no sliding windows, no clipped loop
// ranges, run on random pictures of several sizes at many parameter values.
// The versions of "Random Points", "Tile Effect" and "Frost Glass" are in
// other_references.h, where topic tests compare with them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/maths.h"
#include "core/pixel.h"
#include "core/random.h"
#include "core/run.h"
#include "effects/other/other.h"
#include "other_references.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Clamp255;
using test::FirstDifference;
using test::FixedTick;
using test::FrostDifference;
using test::FrostReference;
using test::Intensity;
using test::Positions;
using test::Px;
using test::RandomPicture;
using test::RefFrostGlass;
using test::RefRandomPoints;
using test::RefTile;
using test::SetColor;
using test::Size;

// Builds the expected picture of each effect pixel by pixel, runs the routine on the same random
// source through test::Run, and requires FirstDifference or FrostDifference to return an empty
// string. Status and line count are compared as well in many of the tests. For effects that draw
// from crt::rand, the reference runs first and one further draw is taken as a fingerprint of the
// generator state. The routine then starts from the same seed or pinned tick and must leave the
// generator so that the next draw is equal. That order matters, because both sides share the one
// generator.
constexpr Size kSizes[] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}};

// ---------------------------------------------------------------------------
// Point colours. Each reference works in place on a copy of the source.

Picture RefInvertion(const Picture& s, int level) {
  // With level held to 0..255 and v a byte, the distance below also stays in 0..255. Level 200
  // turns 250 into 50 and 30 into 170; level 255 is the plain negative and level 0 changes
  // nothing.
  if (level > 255) level = 255;
  if (level < 0) level = 0;
  Picture t = s;
  for (int y = 0; y < t.Height(); ++y)
    for (int x = 0; x < t.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = Px(t, x, y)[c];
        Px(t, x, y)[c] = static_cast<std::uint8_t>(Clamp255(std::abs(level - v)));
      }
  return t;
}

// Only the lower bound of the threshold is clamped, because the mean never passes 255: a threshold
// of 255 or more simply gives a black picture.
Picture RefMonochrome(const Picture& s, int threshold) {
  if (threshold < 0) threshold = 0;
  Picture t = s;
  for (int y = 0; y < t.Height(); ++y)
    for (int x = 0; x < t.Width(); ++x) {
      std::uint8_t* p = Px(t, x, y);
      // The integer mean drops its fraction, and the comparison is strict: channels 10, 10 and 12
      // give 10, which is white at threshold 9 but black at 10.
      const int m = (p[0] + p[1] + p[2]) / 3;
      p[0] = p[1] = p[2] = m > threshold ? 255 : 0;
    }
  return t;
}

Picture RefReplaceColor(const Picture& s, PackedColor match, PackedColor replacement,
                        int tolerance) {
  // Integer halving makes tolerances 4 and 5 equal. Tolerance 0 or 1 leaves d at 0, so only the
  // exact colour matches.
  const int half = tolerance / 2;
  const double d = half * 2.55;
  long long low[3], high[3];  // red, green, blue
  // Both bounds are cut toward zero, so the range is not symmetric. Tolerance 5 gives d = 5.1, and
  // a channel of 128 then accepts 122 (from 122.9) to 133 (from 133.1). The clamps matter near the
  // ends: a channel of 3 would start at -2 and starts at 0.
  for (int i = 0; i < 3; ++i) {
    // PackedColor holds red in its lowest byte, then green and blue, while a pixel in memory is
    // blue, green, red. Masking one byte at a time leaves bits 24 to 31 without effect.
    const int c = static_cast<int>((match >> (8 * i)) & 0xFF);
    low[i] = static_cast<long long>(c - d);
    if (low[i] <= 0) low[i] = 0;
    high[i] = static_cast<long long>(c + d);
    if (high[i] >= 255) high[i] = 255;
  }
  Picture t = s;
  for (int y = 0; y < t.Height(); ++y)
    for (int x = 0; x < t.Width(); ++x) {
      std::uint8_t* p = Px(t, x, y);
      const int R = p[2], G = p[1], B = p[0];
      if (low[0] <= R && R <= high[0] && low[1] <= G && G <= high[1] && low[2] <= B && B <= high[2])
        SetColor(p, replacement);
    }
  return t;
}

// The flag picks which half of the range is inverted. Non-zero turns 200 into 55 and leaves 40
// alone; zero turns 40 into 215 and leaves 200 alone.
Picture RefSolarize(const Picture& s, int invertHigh) {
  Picture t = s;
  for (int y = 0; y < t.Height(); ++y)
    for (int x = 0; x < t.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& v = Px(t, x, y)[c];
        if (invertHigh != 0 ? v >= 128 : v < 128) v = static_cast<std::uint8_t>(255 - v);
      }
  return t;
}

// Pulls each channel toward the middle without letting it cross. At amount 30, 200 becomes 170 and
// 140 stops at 127, while 50 becomes 80 and 120 also stops at 127. A negative amount pushes values
// outward until Clamp255 stops them. The sums are done in long long so that extreme amounts cannot
// overflow.
Picture RefFog(const Picture& s, int amount) {
  Picture t = s;
  for (int y = 0; y < t.Height(); ++y)
    for (int x = 0; x < t.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& v = Px(t, x, y)[c];
        int w;
        if (v >= 128) {
          w = Clamp255(static_cast<long long>(v) - amount);
          if (w <= 127) w = 127;
        } else {
          w = Clamp255(static_cast<long long>(v) + amount);
          if (w >= 128) w = 127;
        }
        v = static_cast<std::uint8_t>(w);
      }
  return t;
}

// ---------------------------------------------------------------------------
// Mirror, relief, tiles, fragment.

Picture RefCanvas(const Picture& s, int fold, Result* result) {
  const int w = s.Width();
  // A fold equal to the width is still valid: the copy loop then has no columns, and the result is
  // S_OK with an unchanged picture.
  if (fold <= 0 || fold > w) {
    *result = static_cast<Result>(-1);
    return s;
  }
  *result = S_OK;
  Picture t = s;
  // Column x takes column w - x, so with w = 31 and fold = 16, column 16 shows column 15 and
  // column 30 shows column 1. Column 0 is never a source. Reading from s rather than t matters for
  // a fold left of the middle, where source columns have themselves been overwritten in t.
  for (int y = 0; y < s.Height(); ++y)
    for (int x = fold; x < w; ++x)
      for (int c = 0; c < 3; ++c) Px(t, x, y)[c] = Px(s, w - x, y)[c];
  return t;
}

Picture RefRelief(const Picture& s) {
  Picture t = s;
  const int w = t.Width(), h = t.Height();
  // Working in place is equivalent to reading the source, but only in this ascending order: the
  // neighbour is always later in the walk, or is the pixel itself, so it still holds its original
  // value.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The neighbour is two columns and two rows further on, stopped at the last column and row.
      // In the last column of the last row the pixel is compared with itself, which gives 128.
      const int nx = x + (x + 2 <= w - 1 ? 2 : w - 1 - x);
      const int ny = y + (y + 2 <= h - 1 ? 2 : h - 1 - y);
      for (int c = 2; c >= 0; --c)
        Px(t, x, y)[c] =
            static_cast<std::uint8_t>(Clamp255(Px(t, x, y)[c] - Px(t, nx, ny)[c] + 128));
    }
  return t;
}

Picture RefFragment(const Picture& s, int distance) {
  // Widened to long long so that y + d and x + d cannot overflow for a distance near INT_MAX.
  const long long w = s.Width(), h = s.Height(), d = distance;
  // A negative distance would reach before the first row or column; those
  // positions are clamped onto the picture as well.
  auto clampTo = [](long long v, long long n) {
    return static_cast<int>(v < 0 ? 0 : (v > n - 1 ? n - 1 : v));
  };
  // The four neighbours are read from s, so earlier output never enters a mean. Their sum is at
  // most 1020, and the shift by two cuts the mean downward. Distance 0 adds the pixel to itself
  // four times and leaves it unchanged.
  Picture t = s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* a = Px(s, x, clampTo(std::min(y + d, h - 1), h));
      const std::uint8_t* b = Px(s, x, clampTo(std::max(y - d, 0LL), h));
      const std::uint8_t* c3 = Px(s, clampTo(std::min(x + d, w - 1), w), y);
      const std::uint8_t* e = Px(s, clampTo(std::max(x - d, 0LL), w), y);
      for (int c = 0; c < 3; ++c)
        Px(t, x, y)[c] = static_cast<std::uint8_t>((a[c] + b[c] + c3[c] + e[c]) >> 2);
    }
  return t;
}

// ---------------------------------------------------------------------------
// Oil paint and frost glass: windows rebuilt for every pixel.

Picture RefOilPaint(const Picture& s, int radius, int levels) {
  if (radius < 1) radius = 1;
  if (radius > 5) radius = 5;
  if (levels < 10) levels = 10;
  if (levels > 255) levels = 255;
  const int w = s.Width(), h = s.Height();
  Picture t = s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Scales an intensity of 0..255 to a class of 0..levels, which is why the tables have levels
      // + 1 entries. With 10 levels, intensity 128 gives 5.02 and falls in class 5.
      const double q = levels / 255.0;
      std::vector<std::uint32_t> count(levels + 1), sr(levels + 1), sg(levels + 1), sb(levels + 1);
      for (int i = x - radius; i <= x + radius; ++i)
        for (int j = y - radius; j <= y + radius; ++j) {
          // Positions outside the picture are left out, not replaced by border pixels, so windows
          // at the edges hold fewer samples. The pixel itself is always inside, so at least one
          // class is filled.
          if (i < 0 || i >= w || j < 0 || j >= h) continue;
          const std::uint8_t* p = Px(s, i, j);
          const int k = static_cast<int>(Intensity(p) * q);
          ++count[k];
          sr[k] += p[2];
          sg[k] += p[1];
          sb[k] += p[0];
        }
      int best = 0;
      // The strict comparison keeps the lowest class on a tie. An empty class 0 loses to the first
      // filled class, so count[best] is at least 1 when it divides below.
      for (int k = 0; k <= levels; ++k)
        if (count[k] > count[best]) best = k;
      std::uint8_t* o = Px(t, x, y);
      o[2] = static_cast<std::uint8_t>(sr[best] / count[best]);
      o[1] = static_cast<std::uint8_t>(sg[best] / count[best]);
      o[0] = static_cast<std::uint8_t>(sb[best] / count[best]);
    }
  return t;
}

// ---------------------------------------------------------------------------
// Ascii art.

std::string RefAscii(const Picture& s) {
  // Eighteen characters from dark to light, the last one a space; the index computed below
  // therefore has to stay within 0..17.
  static const char ramp[] = "#WMBRXVYIti+=;:,. ";
  const int w = s.Width(), h = s.Height();
  std::string text;
  // Starts at the highest row index, which is the top line of the picture, and takes every fourth
  // row and every third column. A 7x5 picture gives rows 4 and 0 and columns 0, 3 and 6, so two
  // lines of three characters.
  for (int k = 0; k <= (h - 1) / 4; ++k) {
    const int row = h - 1 - 4 * k;
    for (int j = 0; j <= (w - 1) / 3; ++j) {
      const std::uint8_t* p = Px(s, 3 * j, row);
      const int m = (p[0] + p[1] + p[2]) / 3;
      // A mean of 128 gives about 9.001 and picks 't'. The cast cuts the fraction, so even 255, at
      // about 17.93, reaches no further than index 17.
      float x = static_cast<float>(m / 14.22);
      if (x > 17) x = 17;
      if (x < 0) x = 0;
      text += ramp[static_cast<int>(x)];
    }
    text += "\r\n";
  }
  return text;
}

// ---------------------------------------------------------------------------
// Rain drops.

int ShadeOffset(double dist, double ang, int r) {
  // One shading rule: the ring it applies to, an angle range in radians that is open at from and
  // closed at to, and the offset added to all three channels.
  struct Row {
    double ring, from, to;
    int o;
  };
  static const Row table[] = {
      {0.9, -2.5, -2.25, -40}, {0.9, -2.25, 0, -80},    {0.9, 0, 0.25, -40},
      {0.8, -2.35, -1.5, -30}, {0.8, -1.5, -0.75, -40}, {0.8, -0.75, 0.1, -30},
      {0.7, -2.0, -0.1, -20},  {0.7, 1.9, 2.5, 60},     {0.6, -2.25, -2.0, 20},
      {0.6, -1.75, -0.5, -20}, {0.6, -0.25, 0, 20},     {0.5, -2.0, -1.75, 30},
      {0.5, -0.5, -0.25, 30},  {0.4, -1.75, -0.5, 40},  {0.3, -2.25, 0, 30},
      {0.2, -1.75, -0.5, 20}};
  double ring = -1;
  // The factors ascend, so the last one that passes is the outermost ring reached. For r = 10 and
  // dist = 7.5 that is 0.7, and an angle of 2.0 then yields 60. Closer in than 0.2 * r the ring
  // stays -1, which no row has, so the offset is 0.
  for (double f : {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9})
    if (dist >= f * r) ring = f;
  // Comparing doubles with == is exact here, because ring is assigned from the same literals as
  // the table's.
  for (const Row& row : table)
    if (row.ring == ring && ang > row.from && ang <= row.to) return row.o;
  return 0;
}

Picture RefRainDrops(const Picture& s, int maxSize, int drops, int strength, std::uint32_t tick) {
  if (strength < 1) strength = 1;
  if (strength > 100) strength = 100;
  const int w = s.Width(), h = s.Height();
  const Picture& source = s;
  Picture result = s;
  // Marks the pixels covered by drops placed so far. Only the placement search reads it.
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  auto inside = [&](long long x, long long y) { return x >= 0 && x < w && y >= 0 && y < h; };
  auto maskAt = [&](long long x, long long y) -> std::uint8_t& {
    return mask[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  };
  const double k = strength * 0.01;
  crt::srand(tick);
  // The bound is inclusive, so drops = 0 still places one drop and -1 places none. The long long
  // counter can pass INT_MAX without overflow.
  for (long long d = 0; d <= drops; ++d) {
    // Maps a draw of 0..32767 onto sizes from 5 up to about maxSize. With maxSize 20, a draw of
    // 16384 gives 12.5, so size 12 and radius 6. A maxSize of 5 makes every drop size 5.
    const int size = static_cast<int>(crt::rand() * ((maxSize - 5.0) / 32767.0) + 5);
    const int r = size / 2;
    // S is chosen so that the lens formula below gives mag = r at dist = r: the rim maps onto
    // itself and inner points read from nearer the centre. For r = 10 and k = 0.1, S is about
    // 14.43, and a pixel at distance 5 reads from distance 4.14.
    const double S = r / Log(r * k + 1.0);
    // Offsets outside the picture change nothing, so every range below walks
    // only its part inside the picture: a huge drop stays affordable.
    const long long R = r, Size = size;
    long long cx = 0, cy = 0;
    int tries = 0;
    bool placed = false;
    for (;;) {
      // Each try costs exactly two draws, column first. A different order or an extra draw would
      // move all later drops and the state left in the generator.
      cx = static_cast<int>(crt::rand() * ((w - 1) / 32767.0));
      cy = static_cast<int>(crt::rand() * ((h - 1) / 32767.0));
      bool collides = maskAt(cx, cy) != 0;
      // The whole square around the centre must be free of marked pixels, not just the circle, so
      // a drop can be refused although the circles would not touch.
      for (long long y = std::max(cy - R, 0LL); y <= std::min(cy + R, h - 1LL); ++y)
        for (long long x = std::max(cx - R, 0LL); x <= std::min(cx + R, w - 1LL); ++x)
          if (inside(x, y) && maskAt(x, y)) collides = true;
      ++tries;
      if (collides && tries < 10000) continue;
      // The 10000th try counts as a failure even if its place is free. A failure ends the whole
      // effect at the break below, not just this drop.
      placed = !collides && tries < 10000;
      break;
    }
    if (!placed) break;
    // The offsets span exactly size pixels. Size 7 runs from -3 to 3, but size 12 runs from -6 to
    // 5, so an even drop lacks its last column and row.
    for (long long dy = std::max(-R, -cy); dy <= std::min(Size - R - 1, h - 1LL - cy); ++dy)
      for (long long dx = std::max(-R, -cx); dx <= std::min(Size - R - 1, w - 1LL - cx); ++dx) {
        const double dist = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        const double ang = Atan2(static_cast<double>(dy), static_cast<double>(dx));
        if (dist > r) continue;
        const double mag = (Exp(dist / S) - 1.0) / k;
        // The cast cuts toward zero, so the sampled point moves toward the centre in each
        // direction.
        const long long sx = cx + static_cast<long long>(Cos(ang) * mag);
        const long long sy = cy + static_cast<long long>(Sin(ang) * mag);
        if (!inside(sx, sy) || !inside(cx + dx, cy + dy)) continue;
        const int tx = static_cast<int>(cx + dx), ty = static_cast<int>(cy + dy);
        // Sampled from the untouched source, so blurring left by an earlier drop never shows up
        // magnified inside this one.
        const std::uint8_t* from = Px(source, static_cast<int>(sx), static_cast<int>(sy));
        std::uint8_t* to = Px(result, tx, ty);
        // Only pixels actually drawn are marked. The blurred margin outside the circle stays free
        // for later drops.
        maskAt(tx, ty) = 1;
        const int o = ShadeOffset(dist, ang, r);
        for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>(Clamp255(from[c] + o));
      }
    // Blur reach grows with the drop: size 20 gives F = 1 and a 3x3 window, size 60 gives F = 3
    // and a 7x7 window.
    const long long F = size / 25 + 1;
    for (long long dy = std::max(-(F + R), -cy); dy <= std::min(Size + F - R - 1, h - 1LL - cy);
         ++dy)
      for (long long dx = std::max(-(F + R), -cx); dx <= std::min(Size + F - R - 1, w - 1LL - cx);
           ++dx) {
        // The blur covers a disc a tenth wider than the drop, which softens its rim into the
        // surroundings.
        if (std::sqrt(static_cast<double>(dx * dx + dy * dy)) > 1.1 * r) continue;
        if (!inside(cx + dx, cy + dy)) continue;
        long long sum[3] = {0, 0, 0}, n = 0;
        for (long long by = std::max(cy + dy - F, 0LL); by <= std::min(cy + dy + F, h - 1LL); ++by)
          for (long long bx = std::max(cx + dx - F, 0LL); bx <= std::min(cx + dx + F, w - 1LL);
               ++bx) {
            if (!inside(bx, by)) continue;
            // Reads the picture being written, so each mean includes neighbours already blurred in
            // this pass. The row and column order of the two outer loops is therefore part of the
            // result.
            const std::uint8_t* p = Px(result, static_cast<int>(bx), static_cast<int>(by));
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++n;
          }
        std::uint8_t* to = Px(result, static_cast<int>(cx + dx), static_cast<int>(cy + dy));
        for (int c = 0; c < 3; ++c)
          to[c] = static_cast<std::uint8_t>(static_cast<double>(sum[c]) / static_cast<double>(n));
      }
  }
  return result;
}

// ---------------------------------------------------------------------------

struct PointCase {
  const char* label;
  std::vector<int> values;
  std::function<Picture(const Picture&, int, PackedColor)> reference;
  std::function<Result(const DrawingContext&, const DrawingContext&, int, PackedColor, int*)>
      routine;
};

TEST(OtherReference, PointColoursMatchTheirDefinition) {
  const std::uint32_t tick = 0x1234567u;
  const PointCase cases[] = {
      {"Invertion Adjust", Positions(255),
       [](const Picture& s, int v, PackedColor) { return RefInvertion(s, v); },
       [](auto& t, auto& s, int v, PackedColor, int* l) { return FxInvertionAdjust(t, s, v, l); }},
      {"Monochrome", Positions(255),
       [](const Picture& s, int v, PackedColor) { return RefMonochrome(s, v); },
       [](auto& t, auto& s, int v, PackedColor, int* l) { return FxMonochrome(t, s, v, l); }},
      {"Replace Color", Positions(255),
       [](const Picture& s, int v, PackedColor c) { return RefReplaceColor(s, c, 0x00A0B0C0u, v); },
       [](auto& t, auto& s, int v, PackedColor c, int* l) {
         return FxReplaceColor(t, s, c, 0x00A0B0C0u, v, l);
       }},
      {"Random Points", Positions(255),
       [&](const Picture& s, int v, PackedColor c) { return RefRandomPoints(s, v, c, tick); },
       [](auto& t, auto& s, int v, PackedColor c, int* l) {
         return FxRandomPoints(t, s, v, c, l);
       }},
      {"Solarize",
       {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, -1, INT_MIN, INT_MAX},
       [](const Picture& s, int v, PackedColor) { return RefSolarize(s, v); },
       [](auto& t, auto& s, int v, PackedColor, int* l) { return FxSolarize(t, s, v, l); }},
      {"Fog Effect", Positions(255),
       [](const Picture& s, int v, PackedColor) { return RefFog(s, v); },
       [](auto& t, auto& s, int v, PackedColor, int* l) { return FxFogEffect(t, s, v, l); }},
  };
  // The routines take no tick argument, so the tick is pinned to the value handed to the Random
  // Points reference; both then seed alike.
  const FixedTick pin(tick);
  for (const PointCase& effect : cases)
    for (const Size size : kSizes) {
      const Picture source = RandomPicture(size.w, size.h, 7u * size.w + size.h);
      // A colour that occurs in the picture, with stray high bits that must be ignored.
      const std::uint8_t* some = source.pixels.At(size.w / 2, size.h / 2);
      const PackedColor color = 0xAB000000u | PackColor(some[2], some[1], some[0]);
      for (int v : effect.values) {
        const Picture expected = effect.reference(source, v, color);
        // Has to be drawn before the routine runs and reseeds. Only the Random Points case uses
        // the value.
        const int expectedDraw = crt::rand();
        // Start values that differ from those required below, so an output that was never set
        // fails the checks.
        Result result = E_FAIL;
        int lines = -1;
        const Picture actual = test::Run(
            source, [&](auto& t, auto& s, int* l) { return effect.routine(t, s, v, color, l); },
            &result, &lines);
        ASSERT_EQ(FirstDifference(expected, actual), "")
            << effect.label << " at " << v << " on " << size.w << "x" << size.h;
        ASSERT_EQ(result, S_OK);
        ASSERT_EQ(lines, size.h);
        // Random Points must leave the generator where its last draw left it.
        if (std::string(effect.label) == "Random Points") {
          ASSERT_EQ(crt::rand(), expectedDraw);
        }
      }
    }
}

// Replace Color around a grey, a colour near the channel ends and pure green,
// on one picture, into a colour of three different channels.
TEST(OtherReference, ReplaceColorAroundChosenColours) {
  // The replacement 0x563412 is red 18, green 52 and blue 86, so swapped channels show. At
  // tolerance 255, d is 323.85, every range becomes 0..255 and the whole picture takes the new
  // colour.
  const Picture source = RandomPicture(61, 37, 42);
  for (PackedColor match : {PackColor(128, 128, 128), PackColor(3, 250, 77), PackColor(0, 255, 0)})
    for (int tolerance : {0, 2, 5, 40, 101, 150, 200, 255}) {
      const Picture actual = test::Run(source, [&](auto& t, auto& s, int* l) {
        return FxReplaceColor(t, s, match, 0x563412, tolerance, l);
      });
      EXPECT_EQ(FirstDifference(RefReplaceColor(source, match, 0x563412, tolerance), actual), "")
          << std::hex << match << std::dec << " tolerance " << tolerance;
    }
}

TEST(OtherReference, MirrorReliefTilesAndFragmentMatchTheirDefinition) {
  const std::uint32_t ticks[] = {0u, 1u, 0xDEADBEEFu};
  for (const Size size : kSizes) {
    const Picture source = RandomPicture(size.w, size.h, 11u * size.w + size.h);
    const std::string where = " on " + std::to_string(size.w) + "x" + std::to_string(size.h);

    for (int fold : Positions(255)) {
      Result expectedResult = E_FAIL, result = E_FAIL;
      const Picture expected = RefCanvas(source, fold, &expectedResult);
      int lines = -7;
      const Picture actual = test::Run(
          source, [&](auto& t, auto& s, int* l) { return FxCanvasAdjust(t, s, fold, l); }, &result,
          &lines);
      ASSERT_EQ(FirstDifference(expected, actual), "") << "Canvas Adjust " << fold << where;
      ASSERT_EQ(result, expectedResult) << "Canvas Adjust " << fold << where;
      // A refused fold must leave the line count untouched, so the initial -7 has to survive the
      // call.
      ASSERT_EQ(lines, expectedResult == S_OK ? size.h : -7) << "Canvas Adjust " << fold << where;
    }

    ASSERT_EQ(FirstDifference(
                  RefRelief(source),
                  test::Run(source, [](auto& t, auto& s, int* l) { return FxRelief(t, s, l); })),
              "")
        << "Relief" << where;

    // Sizes below 1 count as 1, so {0, -4} acts as 1x1. The INT_MAX entries make one tile span the
    // picture and would overflow position arithmetic done in int.
    const int tiles[][2] = {{10, 10}, {1, 1}, {3, 2}, {0, -4}, {INT_MAX, 2}, {2, INT_MAX}};
    for (const auto& tile : tiles)
      for (int jitter : Positions(255, 3))
        for (std::uint32_t tick : ticks) {
          // The source doubles as the previous target, so pixels that no shifted tile lands on
          // keep their source colour.
          const Picture expected = RefTile(source, source, tile[0], tile[1], jitter, tick);
          const int expectedDraw = crt::rand();
          const FixedTick pin(tick);
          Result result = E_FAIL;
          int lines = -7;
          const Picture actual = test::Run(
              source,
              [&](auto& t, auto& s, int* l) {
                return FxTileEffect(t, s, tile[0], tile[1], jitter, l);
              },
              &result, &lines);
          ASSERT_EQ(FirstDifference(expected, actual), "")
              << "Tile Effect " << tile[0] << "x" << tile[1] << " jitter " << jitter << where;
          ASSERT_EQ(result, S_OK);
          // The expected line count is 1 whatever the picture height, unlike the row count the
          // other effects report.
          ASSERT_EQ(lines, 1);
          ASSERT_EQ(crt::rand(), expectedDraw);
        }

    for (int distance : Positions(60)) {
      const Picture actual = test::Run(
          source, [&](auto& t, auto& s, int* l) { return FxFragment(t, s, distance, l); });
      ASSERT_EQ(FirstDifference(RefFragment(source, distance), actual), "")
          << "Fragment " << distance << where;
    }
  }
}

TEST(OtherReference, OilPaintAndFrostGlassMatchTheirDefinition) {
  for (const Size size : kSizes) {
    const Picture source = RandomPicture(size.w, size.h, 13u * size.w + size.h);
    // Few distinct intensities, so that classes tie and class 0 is often empty.
    Picture coarse = source;
    // Leaves only the channel values 10, 74, 138 and 202; 200, for example, becomes 202.
    for (auto& byte : coarse.pixels.bytes) byte = static_cast<std::uint8_t>(byte / 64 * 64 + 10);
    const std::string where = " on " + std::to_string(size.w) + "x" + std::to_string(size.h);
    // The reference rebuilds its window for every pixel, so pictures of more than 100 pixels use
    // the wider step through the levels.
    const int step = size.w * size.h > 100 ? 13 : 1;

    for (const Picture* picture : std::vector<const Picture*>{&source, &coarse}) {
      for (int radius : {2, -3, 0, 1, 3, 5, 6, INT_MAX})
        for (int levels : Positions(255, radius == 2 ? step : 51)) {
          const Picture actual = test::Run(*picture, [&](auto& t, auto& s, int* l) {
            return FxOilPaint(t, s, radius, levels, l);
          });
          ASSERT_EQ(FirstDifference(RefOilPaint(*picture, radius, levels), actual), "")
              << "Oil Paint radius " << radius << " levels " << levels << where;
        }

      for (int radius : {0, 1, 2, 5, 10, 11, INT_MIN})
        for (std::uint32_t seed : {42u, 0x89ABCDEFu}) {
          // RefFrostGlass does not seed the generator itself, so the same seed is set before the
          // reference and again before the routine.
          crt::srand(seed);
          const FrostReference expected = RefFrostGlass(*picture, radius);
          const int expectedDraw = crt::rand();
          crt::srand(seed);
          const Picture actual = test::Run(
              *picture, [&](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, radius, l); });
          ASSERT_EQ(crt::rand(), expectedDraw) << "Frost Glass draws, radius " << radius << where;
          ASSERT_EQ(FrostDifference(expected, actual), "")
              << "Frost Glass radius " << radius << " seed " << seed << where;
        }
    }
  }
  // Windows cut by the borders of small and narrow pictures, radii and levels
  // outside their ranges.
  const struct {
    int w, h, radius, levels;
  } oilPaint[] = {{13, 9, 2, 128}, {13, 9, 2, 0},    {13, 9, 1, 255},
                  {17, 11, 5, 37}, {17, 11, 0, 999}, {6, 5, 99, -3},
                  {1, 1, 2, 100},  {1, 7, 3, 50},    {7, 1, 3, 50}};
  // Out-of-range entries meet the reference's clamps: radius 99 becomes 5 and 0 becomes 1, levels
  // 999 becomes 255 and -3 becomes 10.
  for (const auto& c : oilPaint) {
    const Picture source = RandomPicture(c.w, c.h, static_cast<unsigned>(c.w * c.h));
    int lines = 0;
    const Picture actual = test::Run(
        source, [&](auto& t, auto& s, int* l) { return FxOilPaint(t, s, c.radius, c.levels, l); },
        nullptr, &lines);
    EXPECT_EQ(lines, c.h);
    EXPECT_EQ(FirstDifference(RefOilPaint(source, c.radius, c.levels), actual), "")
        << "Oil Paint radius " << c.radius << " levels " << c.levels << " on " << c.w << "x" << c.h;
  }
}

// "Oil Paint" rows go to bands and "Frost Glass" rows start from states
// followed through the picture first: with one band per row on one and
// several threads both give their reference's bytes, and "Frost Glass"
// leaves the generator where the reference does. Its window's events are
// let through on the run's own thread only, at most once per row.
TEST(OtherReference, OilPaintAndFrostGlassGiveTheSameBytesOnAnyThreadCount) {
  const Size sizes[] = {{61, 47}, {3, 31}, {97, 5}, {23, 22}};
  for (const int threads : {1, 2, 3})
    for (const Size size : sizes) {
      // A Frost Glass draw is scaled to 0..n and cut, so a window of 9 pixels turns draws 0 to
      // 3639 into 0. That selects class 0 if the window holds intensity 0 and forces another draw
      // if it does not.
      Picture source = RandomPicture(size.w, size.h, 19u * size.w + size.h);
      // Dark rows, so that intensity 0 occurs and draws of 0 take both roads.
      for (int y = 0; y < size.h; y += 3)
        for (int x = 0; x < size.w; ++x)
          for (int c = 0; c < 3; ++c)
            Px(source, x, y)[c] = static_cast<std::uint8_t>(Px(source, x, y)[c] % 3);
      const std::string where = " on " + std::to_string(size.w) + "x" + std::to_string(size.h) +
                                ", " + std::to_string(threads) + " threads";
      int drained = 0;
      bool elsewhere = false;
      const std::thread::id own = std::this_thread::get_id();
      RunSettings settings;
      settings.threads = threads;
      settings.minPixelsPerBand = 1;
      // The callback captures local variables by reference. They are declared before the run, so
      // they outlive it.
      settings.drainMessages = [&] {
        ++drained;
        elsewhere = elsewhere || std::this_thread::get_id() != own;
      };
      RunContext run(std::move(settings));
      // Declared after run, so it is destroyed first and the context outlives its scope.
      const RunScope scope(run);
      for (const int levels : {10, 37, 128, 255})
        for (const int radius : {1, 2, 5}) {
          const Picture actual = test::Run(source, [&](auto& t, auto& s, int* l) {
            return FxOilPaint(t, s, radius, levels, l);
          });
          ASSERT_EQ(FirstDifference(RefOilPaint(source, radius, levels), actual), "")
              << "Oil Paint radius " << radius << " levels " << levels << where;
        }
      for (const int radius : {1, 2, 5, 10}) {
        crt::srand(7u * radius);
        const FrostReference expected = RefFrostGlass(source, radius);
        const int expectedDraw = crt::rand();
        crt::srand(7u * radius);
        // Cleared so that the count covers this Frost Glass call alone. The elsewhere flag is
        // never cleared and so covers the Oil Paint calls too.
        drained = 0;
        const Picture actual = test::Run(
            source, [&](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, radius, l); });
        ASSERT_EQ(crt::rand(), expectedDraw) << "Frost Glass draws, radius " << radius << where;
        ASSERT_EQ(FrostDifference(expected, actual), "")
            << "Frost Glass radius " << radius << where;
        EXPECT_LE(drained, size.h) << where;
        // With a single thread the count is exact: one call for each row.
        if (threads == 1) {
          EXPECT_EQ(drained, size.h) << where;
        }
      }
      EXPECT_FALSE(elsewhere) << "events let through off the run's thread" << where;
    }
}

TEST(OtherReference, AsciiTextMatchesItsDefinition) {
  const Size sizes[] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}, {3, 1}, {300, 300}, {1, 9}};
  for (const Size size : sizes)
    for (unsigned seed : {1u, 2u}) {
      Picture source = RandomPicture(size.w, size.h, seed * 101u + size.w);
      if (seed == 2u)  // every grey level, to cross every border of the ramp
        for (int y = 0; y < size.h; ++y)
          for (int x = 0; x < size.w; ++x)
            for (int c = 0; c < 3; ++c)
              Px(source, x, y)[c] = static_cast<std::uint8_t>((x + 7 * y) % 256);
      const DrawingContext context(&source);
      int count = -1;
      ASSERT_EQ(FxAsciiSize(context, &count), S_OK);
      // For 300x300 the reserve is 102 * 300 = 30600 against 7651 needed, so the reserve wins. For
      // 1x1 it is 2, while one character, the line end and the terminator need 4.
      const std::string expected = RefAscii(source);
      // The customary reserve, or the whole text where that falls short.
      const int reserve = (size.w / 3 + 2) * size.h;
      const int needed = static_cast<int>(expected.size()) + 1;
      ASSERT_EQ(count, std::max(reserve, needed)) << size.w << "x" << size.h;
      // Filled with spaces rather than zeros, so the string read back below ends in the right
      // place only if FxAscii writes the terminator itself.
      std::vector<char> text(static_cast<std::size_t>(count), ' ');
      int lines = -1;
      ASSERT_EQ(FxAscii(context, text.data(), &lines), S_OK);
      // Counts picture rows, not lines of text.
      ASSERT_EQ(lines, size.h);
      ASSERT_EQ(std::string(text.data()), expected) << size.w << "x" << size.h;
    }
}

TEST(OtherReference, RainDropsMatchTheirDefinition) {
  struct Case {
    int maxSize, drops, strength;
  };
  // Covers strengths beyond both clamps, negative drop counts that place nothing, and drops larger
  // than the pictures. On 1x1 the first drop covers the only pixel, so a second one uses up all
  // 10000 tries and ends the effect.
  const Case cases[] = {{20, 0, 10},  {20, 1, 10},       {20, 7, 10},  {20, 30, 10},  {20, 100, 10},
                        {20, 100, 1}, {20, 20, 0},       {20, 20, -7}, {20, 20, 100}, {20, 20, 250},
                        {20, -1, 10}, {20, INT_MIN, 10}, {5, 40, 10},  {6, 40, 10},   {7, 40, 55},
                        {33, 12, 10}, {60, 5, 30},       {200, 3, 10}};
  // A failed ASSERT inside a lambda returns from the lambda only, so the loops below go on with
  // the next case and the message has to name case, tick and size.
  const auto compare = [](const Picture& source, const Case& c, std::uint32_t tick) {
    const Picture expected = RefRainDrops(source, c.maxSize, c.drops, c.strength, tick);
    const int expectedDraw = crt::rand();
    // Pinned only after the reference has run and its following draw has been taken; the routine
    // then seeds from the same tick.
    const FixedTick pin(tick);
    Result result = E_FAIL;
    int lines = -1;
    const Picture actual = test::Run(
        source,
        [&](auto& t, auto& s, int* l) {
          return FxRainDrops(t, s, c.maxSize, c.drops, c.strength, l);
        },
        &result, &lines);
    ASSERT_EQ(FirstDifference(expected, actual), "")
        << "RainDrops " << c.maxSize << "/" << c.drops << "/" << c.strength << " tick " << tick
        << " on " << source.Width() << "x" << source.Height();
    ASSERT_EQ(result, S_OK);
    ASSERT_EQ(lines, source.Height());
    ASSERT_EQ(crt::rand(), expectedDraw);
  };
  for (const Size size : kSizes) {
    const Picture source = RandomPicture(size.w, size.h, 17u * size.w + size.h);
    for (const Case& c : cases)
      for (std::uint32_t tick : {77777u, 0xFEDCBA98u}) compare(source, c, tick);
  }
  // Pictures wide enough for many drops, and pictures of one line.
  const struct {
    Size size;
    Case c;
  } more[] = {{{60, 40}, {20, 0, 10}},   {{60, 40}, {20, 50, 10}}, {{60, 40}, {20, 100, 10}},
              {{30, 30}, {20, 100, 10}}, {{60, 40}, {60, 10, 1}},  {{60, 40}, {20, 10, 100}},
              {{13, 9}, {20, 5, 10}},    {{1, 1}, {20, 0, 10}},    {{1, 7}, {20, 3, 10}},
              {{7, 1}, {20, 3, 10}},     {{40, 40}, {5, 20, 50}}};
  for (const auto& m : more)
    compare(RandomPicture(m.size.w, m.size.h, 7u * m.size.w + m.size.h), m.c, 4321u);
}

}  // namespace
}  // namespace rfx
