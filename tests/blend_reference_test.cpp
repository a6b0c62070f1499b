// SPDX-License-Identifier: MIT
// The blend routines against plain versions written from their definition:
// per-pixel loops over both pictures, every mode computed from its formula,
// run on random pictures of several sizes at many parameter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/maths.h"
#include "core/pixel.h"
#include "effects/blend/blend.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::FirstDifference;
using test::Positions;
using test::RandomPicture;
using test::Size;

// At 1x1 the clamped Glass Blend neighbour is the pixel itself, so the relief is flat and the
// result must equal the second picture.
constexpr Size kSizes[] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}};

// Second pictures of another size than the source; either the common
// bottom-left rectangle is combined or the call is refused.
struct SizePair {
  Size source, second;
};
// The common rectangles are 7x5, 7x5, 1x1, 63x48 and 5x5. The last two pairs have one picture
// wider and the other taller, so width and height must be limited separately.
constexpr SizePair kMismatched[] = {{{7, 5}, {31, 17}},
                                    {{31, 17}, {7, 5}},
                                    {{2, 3}, {1, 1}},
                                    {{64, 48}, {63, 49}},
                                    {{5, 9}, {9, 5}}};

// ---------------------------------------------------------------------------
// The modes, one formula each.

int RefBlendChannel(int s, int t, int mode) {
  // s is the source channel and t the second picture's, both 0 to 255. Divisions truncate toward
  // zero, which matters where the numerator is negative: mode 13 with s = 100, t = 200 gives
  // -39680 / 200 = -198 and so 57, where rounding down would give 56.
  switch (mode) {
    case 1:
      return (s + t) >> 1;
    case 2:
      return (s * t) >> 8;
    case 3:
      // Two zeros give 1, not 0, because 255 * 255 >> 8 is 254.
      return 255 - (((255 - s) * (255 - t)) >> 8);
    case 4:
      return std::min(s, t);
    case 5:
      return std::max(s, t);
    case 6:
      return std::abs(s - t);
    case 7:
      return 255 - std::abs(s - t);
    case 8:
      return s + t - ((s * t) >> 7);
    case 9:
      // Modes 9 and 10 differ in which picture picks the branch. For s = 200, t = 100 mode 9 takes
      // the upper one, 255 - (8525 >> 7) = 189, and mode 10 the lower one, 20000 >> 7 = 156.
      return s < 128 ? (s * t) >> 7 : 255 - (((255 - s) * (255 - t)) >> 7);
    case 10:
      return t < 128 ? (s * t) >> 7 : 255 - (((255 - s) * (255 - t)) >> 7);
    case 11: {
      // For s = 200, t = 100: m = 78, k = 33, then (144 * 200 >> 8) + 78 = 190.
      const int m = (s * t) >> 8;
      const int k = ((255 - s) * (255 - t)) >> 8;
      return (((255 - k - m) * s) >> 8) + m;
    }
    case 12:
      // Keeps the divisor 255 - t from being zero; the answer is 255 even for s = 0.
      if (t == 255) return 255;
      return std::min(255, (s * 256) / (255 - t));
    case 13:
      if (t == 0) return 0;
      return std::max(0, 255 + ((s - 255) * 256) / t);
    case 14:
      if (t == 255) return 255;
      if (s + t < 256) return std::min(255, (s * 128) / (255 - t));
      // The division by s needs no guard: t is at most 254 here and s + t at least 256, so s is at
      // least 2. Mode 15 relies on the same argument for t.
      return std::max(0, 255 + ((t - 255) * 128) / s);
    case 15:
      if (s == 255) return 255;
      if (s + t < 256) return std::min(255, (t * 128) / (255 - s));
      return std::max(0, 255 + ((s - 255) * 128) / t);
    case 16:
      if (t == 255) return 255;
      return std::min(255, (s * s) / (255 - t));
    case 17:
      if (s == 255) return 255;
      return std::min(255, (t * t) / (255 - s));
    case 18:
      if (t == 0) return 0;
      return std::max(0, 255 - ((255 - s) * (255 - s)) / t);
    case 19:
      if (s == 0) return 0;
      return std::max(0, 255 - ((255 - t) * (255 - t)) / s);
    case 20:
      return std::min(255, s + t);
    case 21:
      return std::max(0, s + t - 256);
    case 22: {
      // Adding 0.5 before the cast rounds to nearest. Each term lies in 0 to 128, so two full
      // channels reach 256 and need the cap below. For s = 200, t = 100 the terms are 114 and 43,
      // giving 157.
      const int cs = static_cast<int>(64.0 - 64.0 * Cos(s * 3.14 / 255.0) + 0.5);
      const int ct = static_cast<int>(64.0 - 64.0 * Cos(t * 3.14 / 255.0) + 0.5);
      return std::min(255, cs + ct);
    }
    case 23:
      return std::clamp(s + 2 * t - 256, 0, 255);
    case 24:
      return s ^ t;
    default:
      // A mode outside 1 to 24 leaves the source channel as it is.
      return s;
  }
}

// The reference itself against worked values, modes 1 to 24 in order.
TEST(BlendReference, FormulasGiveTheWorkedValues) {
  // Both orders are listed because many modes are not symmetric. Swapping the inputs exchanges the
  // results of the pairs 9/10, 14/15, 16/17 and 18/19, which catches a formula with s and t mixed
  // up.
  const int at200and100[] = {150, 78,  222, 100, 200, 100, 155, 144, 189, 156, 190, 255,
                             115, 156, 185, 255, 181, 225, 135, 255, 44,  157, 144, 172};
  const int at100and200[] = {150, 78,  222, 100, 200, 100, 155, 144, 156, 189, 134, 255,
                             57,  185, 156, 181, 255, 135, 225, 255, 44,  157, 244, 172};
  for (int mode = 1; mode <= 24; ++mode) {
    EXPECT_EQ(RefBlendChannel(200, 100, mode), at200and100[mode - 1]) << mode;
    EXPECT_EQ(RefBlendChannel(100, 200, mode), at100and200[mode - 1]) << mode;
  }
}

TEST(BlendReference, EveryModeAndChannelPairMatchesItsFormula) {
  for (int mode : Positions(24))
    for (int s = 0; s < 256; ++s)
      for (int t = 0; t < 256; ++t) {
        const int expected = RefBlendChannel(s, t, mode);
        // The formula's own range is checked first, since RefBlendModes casts its result to a byte
        // and a 256 would silently become 0.
        ASSERT_GE(expected, 0) << "mode " << mode << " s " << s << " t " << t;
        ASSERT_LE(expected, 255) << "mode " << mode << " s " << s << " t " << t;
        ASSERT_EQ(BlendChannel(s, t, mode), expected)
            << "mode " << mode << " s " << s << " t " << t;
      }
}

// ---------------------------------------------------------------------------
// The two-picture frame: both pictures read over their common bottom-left
// w x h rectangle, one of the two buffers written onto the target.

struct Pair {
  Picture source, second;  // each w x h
};

Pair ReadPair(const Picture& source, const Picture& second) {
  const int w = std::min(source.Width(), second.Width());
  const int h = std::min(source.Height(), second.Height());
  // The pair holds fresh copies, so the reference routines can overwrite either buffer without
  // touching the caller's pictures.
  Pair pair{Picture(w, h), Picture(w, h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        pair.source.pixels.At(x, y)[c] = source.pixels.At(x, y)[c];
        pair.second.pixels.At(x, y)[c] = second.pixels.At(x, y)[c];
      }
  return pair;
}

// The target is a copy of the source, as the shell hands it over.
Picture Written(const Picture& source, const Picture& buffer) {
  Picture target = source;
  // Placement is left to WriteTargetRows and not recomputed here;
  // CommonRowsLandOnTheTargetsTopLines in blend_effects_test.cpp pins where the rows must land.
  WriteTargetRows(DrawingContext(&target), buffer.pixels);
  return target;
}

Picture RefAlphaBlend(const Picture& source, const Picture& second, int opacity) {
  opacity = std::clamp(opacity, 0, 255);
  Pair p = ReadPair(source, second);
  for (int y = 0; y < p.source.Height(); ++y)
    for (int x = 0; x < p.source.Width(); ++x)
      for (int c : {2, 1, 0}) {
        const int s = p.source.pixels.At(x, y)[c];
        const int t = p.second.pixels.At(x, y)[c];
        int v;
        // The two ends need their own branches because the weights add up to 255 while the shift
        // divides by 256: with s = 255 and opacity 0 the general formula would give 65025 >> 8 =
        // 254.
        if (opacity == 0)
          v = s;
        else if (opacity == 255)
          v = t;
        else
          v = (t * opacity + (255 - opacity) * s) >> 8;
        p.source.pixels.At(x, y)[c] = static_cast<std::uint8_t>(v);
      }
  return Written(source, p.source);
}

Picture RefBlendModes(const Picture& source, const Picture& second, int mode) {
  Pair p = ReadPair(source, second);
  for (int y = 0; y < p.source.Height(); ++y)
    for (int x = 0; x < p.source.Width(); ++x)
      for (int c : {2, 1, 0}) {
        const int s = p.source.pixels.At(x, y)[c];
        const int t = p.second.pixels.At(x, y)[c];
        // Overwriting the source buffer in place works because a result depends on no other pixel
        // or channel.
        p.source.pixels.At(x, y)[c] = static_cast<std::uint8_t>(RefBlendChannel(s, t, mode));
      }
  return Written(source, p.source);
}

// Returns false for the directions that leave everything untouched.
bool RefGlassBlend(const Picture& source, const Picture& second, double depth, int direction,
                   Picture& out) {
  // Folds large directions back onto 1 to 8: 9 becomes 1, 16 becomes 8 and INT_MAX becomes 7.
  // Negative values skip this line, so INT_MIN - 1 is never computed.
  if (direction > 8) direction = ((direction - 1) % 8) + 1;
  if (direction <= 0) return false;
  // Entry 0 is a filler, as direction is 1 to 8 by now. Rows count from the bottom, so dy = 1
  // means up: direction 1 is up-right and the rest follow clockwise, ending with 8 straight up.
  constexpr int kDx[] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  constexpr int kDy[] = {0, 1, 0, -1, -1, -1, 0, 1, 1};
  const int dx = kDx[direction], dy = kDy[direction];
  Pair p = ReadPair(source, second);
  const int w = p.source.Width(), h = p.source.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The axes are clamped separately, so at a border the neighbour slides along the edge, and
      // in a corner it can be the pixel itself. Then d is 0, g is 128 and the second picture's
      // colour stays.
      const int nx = std::clamp(x + dx, 0, w - 1);
      const int ny = std::clamp(y + dy, 0, h - 1);
      // Saturated terms can each be near the int limit, so three of them would overflow an int.
      long long sum = 0;
      for (int c : {2, 1, 0}) {
        const int d = p.source.pixels.At(x, y)[c] - p.source.pixels.At(nx, ny)[c];
        // Out-of-range products saturate: every one of them already gives g = 255.
        const int e = TruncateToInt(128.0 + depth * d);
        // The absolute value is taken after adding 128, so deep negative slopes fold back up: d =
        // -10 at depth 26 gives -132, hence g = 132 and a shift of +4 instead of a darker pixel.
        sum += std::llabs(e);
      }
      const int g = static_cast<int>(std::min(sum / 3, 255LL));
      for (int c : {2, 1, 0}) {
        // The result goes into the second picture's buffer while neighbours are read from the
        // source buffer, so pixels already finished never influence later ones.
        std::uint8_t& v = p.second.pixels.At(x, y)[c];
        v = static_cast<std::uint8_t>(std::clamp(v + g - 128, 0, 255));
      }
    }
  out = Written(source, p.second);
  return true;
}

// ---------------------------------------------------------------------------

using Routine = std::function<Result(const DrawingContext&, const DrawingContext&,
                                     const DrawingContext&, int*)>;

// What one call left behind. lines starts at -7, a value no routine should report, so an untouched
// line count can be told from a reported 0.
struct Outcome {
  Picture target;
  Result result;
  int lines;
};

Outcome RunBlend(const Picture& source, const Picture* second, const Routine& routine) {
  Outcome o{source, S_OK, -7};
  const Picture* secondCopy = second;
  // A null second picture is passed on as a default-constructed context.
  o.result = routine(DrawingContext(&o.target), DrawingContext(&source),
                     secondCopy ? DrawingContext(secondCopy) : DrawingContext(), &o.lines);
  return o;
}

// Compares routine with its reference on one pair of pictures. A reference
// that returns false expects S_OK with target and line count untouched.
void Compare(const Picture& source, const Picture& second, const Routine& routine,
             const std::function<bool(Picture&)>& reference, bool mayRefuse,
             const std::string& what) {
  const Outcome o = RunBlend(source, &second, routine);
  Picture expected;
  // out is filled in only when the reference returns true, so expected must not be looked at in
  // this branch.
  if (!reference(expected)) {
    EXPECT_EQ(o.result, S_OK) << what;
    EXPECT_EQ(o.lines, -7) << what;
    EXPECT_EQ(FirstDifference(source, o.target), "") << what;
    return;
  }
  // For pictures of different sizes a refusal is accepted too, provided it reports 0 lines and
  // leaves the target alone.
  if (mayRefuse && o.result == E_FAIL) {
    EXPECT_EQ(o.lines, 0) << what;
    EXPECT_EQ(FirstDifference(source, o.target), "") << what;
    return;
  }
  // A failed ASSERT leaves just this function, so the caller's loop goes on to the remaining
  // cases.
  ASSERT_EQ(o.result, S_OK) << what;
  EXPECT_EQ(o.lines, std::min(source.Height(), second.Height())) << what;
  const std::string diff = FirstDifference(expected, o.target);
  ASSERT_EQ(diff, "") << what;
}

// One routine with fixed parameters beside the reference given the same ones. The reference
// returns false when the call is expected to do nothing.
struct Case {
  std::string name;
  Routine routine;
  std::function<bool(const Picture&, const Picture&, Picture&)> reference;
};

// The lambdas outlive the loops that build them, so they capture their parameters by value.
// Capturing the structured bindings depth and direction further down requires C++20.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int opacity : Positions(255))
    cases.push_back(
        {"AlphaBlend " + std::to_string(opacity),
         [=](auto& t, auto& s, auto& b, int* l) { return FxAlphaBlend(t, s, b, opacity, l); },
         [=](const Picture& s, const Picture& b, Picture& out) {
           out = RefAlphaBlend(s, b, opacity);
           return true;
         }});
  for (int mode : Positions(24))
    cases.push_back(
        {"Blend Modes " + std::to_string(mode),
         [=](auto& t, auto& s, auto& b, int* l) { return FxBlendModes(t, s, b, mode, l); },
         [=](const Picture& s, const Picture& b, Picture& out) {
           out = RefBlendModes(s, b, mode);
           return true;
         }});
  // Three groups make 353 cases: 256 whole depths in direction 1, 16 directions at 4 depths, and
  // 11 fractional, negative or huge depths in 3 directions.
  std::vector<std::pair<double, int>> glass;
  for (int depth = 0; depth <= 255; ++depth) glass.push_back({depth, 1});
  for (int direction : {INT_MIN, -9, -1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 100, INT_MAX})
    for (double depth : {0.0, 3.0, 26.0, 255.0}) glass.push_back({depth, direction});
  for (double depth : {-0.5, -3.7, -255.0, 0.25, 2.5, 7.999, 1000.75, 1e6, 1e12, -1e12, 1e300})
    for (int direction : {1, 4, 7}) glass.push_back({depth, direction});
  for (auto [depth, direction] : glass)
    cases.push_back(
        {"Glass Blend Mode " + std::to_string(depth) + " / " + std::to_string(direction),
         [=](auto& t, auto& s, auto& b, int* l) {
           return FxGlassBlend(t, s, b, depth, direction, l);
         },
         [=](const Picture& s, const Picture& b, Picture& out) {
           return RefGlassBlend(s, b, depth, direction, out);
         }});
  return cases;
}

TEST(BlendReference, EveryRoutineMatchesItsPlainVersion) {
  const std::vector<Case> cases = Cases();
  // Each picture gets its own seed, 1 to 10 for the equal sizes and 11 to 20 for the mismatched
  // ones. Adding a size shifts the seeds, and so the pictures, of those after it.
  unsigned seed = 1;
  for (const Size size : kSizes) {
    const Picture source = RandomPicture(size.w, size.h, seed++);
    const Picture second = RandomPicture(size.w, size.h, seed++);
    for (const Case& c : cases)
      Compare(
          source, second, c.routine, [&](Picture& out) { return c.reference(source, second, out); },
          false, c.name + " on " + std::to_string(size.w) + "x" + std::to_string(size.h));
  }
  for (const SizePair pair : kMismatched) {
    const Picture source = RandomPicture(pair.source.w, pair.source.h, seed++);
    const Picture second = RandomPicture(pair.second.w, pair.second.h, seed++);
    for (const Case& c : cases)
      Compare(
          source, second, c.routine, [&](Picture& out) { return c.reference(source, second, out); },
          true,
          c.name + " on " + std::to_string(pair.source.w) + "x" + std::to_string(pair.source.h) +
              " with " + std::to_string(pair.second.w) + "x" + std::to_string(pair.second.h));
  }
}

// Glass Blend in each of the eight directions at a few depths, one of them
// negative, on one pair of pictures.
TEST(BlendReference, GlassBlendInEveryDirection) {
  const Picture source = RandomPicture(9, 7, 31);
  const Picture second = RandomPicture(9, 7, 32);
  // Fractional depths exercise the truncation of 128 + depth * d in directions that Cases() runs
  // mostly with whole depths.
  for (double depth : {0.3, 1.0, 2.5, 7.0, 60.0, 255.0, -4.0})
    for (int direction = 1; direction <= 8; ++direction)
      Compare(
          source, second,
          [=](auto& t, auto& s, auto& b, int* l) {
            return FxGlassBlend(t, s, b, depth, direction, l);
          },
          [&](Picture& out) { return RefGlassBlend(source, second, depth, direction, out); }, false,
          "Glass Blend Mode " + std::to_string(depth) + " / " + std::to_string(direction));
}

// Without a second picture nothing can be combined: the call fails before
// touching the target (a direction that gives up early still gives up first).
TEST(BlendReference, MissingSecondPictureFails) {
  const Picture source = RandomPicture(7, 5, 99);
  for (const Case& c : Cases()) {
    const Outcome o = RunBlend(source, nullptr, c.routine);
    // Cases() includes Glass Blend directions of zero and below, and these must fail here too: the
    // missing picture takes precedence over the direction. With both pictures present the same
    // directions return S_OK and leave lines at -7.
    EXPECT_EQ(o.result, E_FAIL) << c.name;
    EXPECT_EQ(o.lines, 0) << c.name;
    EXPECT_EQ(FirstDifference(source, o.target), "") << c.name;
  }
}

}  // namespace
}  // namespace rfx
