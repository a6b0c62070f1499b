// SPDX-License-Identifier: MIT
// Plain, unoptimised versions of the edge detectors, backdrop removal and note
// paper, compared pixel for pixel with the routines on random pictures of
// several sizes over the slider range and beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "effects/edges/edges.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Clamp;
using test::Clamp255;
using test::Effect;
using test::FirstDifference;
using test::RandomPicture;
using test::SetColor;
using test::Size;

// Recomputes each effect with direct loops and checks that the routine gives the same pixels. A
// test builds a list of settings, makes a seeded picture for a case, derives the expected picture
// from the source, and runs the routine on a target filled with unrelated noise, so that a pixel
// left unwritten shows up. An empty string from FirstDifference means a match. Note paper depends
// on chance, so the reference seeds the generator with the same tick value that the clock is fixed
// to for the routine. The smallest size, 1 x 1, leaves just the pixel itself as its neighbour.
const Size kSizes[] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}};

// Distance to the neighbour, shortened so that it stays inside the picture. With count 7 and step
// 3, index 2 moves 3, index 5 moves 1 to the last index, and index 6 moves 0 and so compares with
// itself.
int Forward(int i, int step, int count) { return i + step <= count - 1 ? step : count - 1 - i; }

// The four detectors, in place, rows upward and each row left to right.
enum class Detector { Emboss, Neon, FindEdges, DetectBorders };

// The case lists fill these fields by position, so their order matters: {0, s, 1} sets depth, gain
// and step, and the threshold and colours follow.
struct DetectorArgs {
  float depth = 0;
  int gainShift = 0, step = 1, threshold = 0;
  PackedColor edge = 0, plain = 0;
};

// Works in place on a copy. This is correct because the neighbours lie to the right or in a higher
// row, which the loops reach later, so they still hold source values when they are read. Looking
// left or down would need a second buffer.
Picture ReferenceDetector(const Picture& source, Detector kind, const DetectorArgs& args) {
  Picture out = source;
  RowBuffer& p = out.pixels;
  const int w = p.width, h = p.height;
  // The settings are cut to their low 16 bits before clamping: 0x10002 counts as 2, and 0xFFFF
  // becomes -1 and then 0.
  const int gain = Clamp(static_cast<std::int16_t>(args.gainShift), 0, 5);
  const int step = Clamp(static_cast<std::int16_t>(args.step), 1, 5);
  const int threshold = Clamp255(args.threshold);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* c = p.At(x, y);
      if (kind == Detector::Emboss) {
        const std::uint8_t* n = p.At(x + Forward(x, 1, w), y + Forward(y, 1, h));
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
          const int d = c[k] - n[k];
          // The largest depth in the cases is 1e6, so a term stays near 255 * 1e6 = 2.55e8 and the
          // sum of three fits an int.
          const double t = d * static_cast<double>(args.depth) + 128.0;
          // Negative values are mirrored instead of cut to 0: -22 counts as 22.
          sum += std::abs(static_cast<int>(t));
        }
        const int v = Clamp255(sum / 3);
        c[0] = c[1] = c[2] = static_cast<std::uint8_t>(v);
        continue;
      }
      const int s = kind == Detector::DetectBorders ? 1 : step;
      const std::uint8_t* r = p.At(x + Forward(x, s, w), y);
      const std::uint8_t* u = p.At(x, y + Forward(y, s, h));
      int m[3];
      for (int k = 0; k < 3; ++k) {
        const int dr = c[k] - r[k], du = c[k] - u[k];
        if (kind == Detector::DetectBorders) {
          // The largest input is 2 * (255 * 255 + 255 * 255) = 260100 with root 510, so the clamp
          // is needed.
          m[k] =
              Clamp255(static_cast<int>(std::sqrt(static_cast<double>(2 * (dr * dr + du * du)))));
        } else {
          // The largest sum, 130050, shifted by the highest gain of 5 is 4161600, well inside an
          // int.
          const int q = (dr * dr + du * du) << gain;
          const int v = Clamp255(static_cast<int>(std::sqrt(static_cast<double>(q))));
          m[k] = kind == Detector::FindEdges ? 255 - v : v;
        }
      }
      if (kind == Detector::DetectBorders) {
        SetColor(c, (m[0] + m[1] + m[2]) / 3 > threshold ? args.edge : args.plain);
      } else {
        c[0] = static_cast<std::uint8_t>(m[0]);
        c[1] = static_cast<std::uint8_t>(m[1]);
        c[2] = static_cast<std::uint8_t>(m[2]);
      }
    }
  return out;
}

// Marks first and paints last. The scans read the untouched source, so their order does not matter
// and a pixel marked by one edge cannot change how far another edge gets.
Picture ReferenceBackdrop(const Picture& source, PackedColor key, PackedColor paint, int tolerance,
                          int top, int left, int right, int bottom) {
  const RowBuffer& p = source.pixels;
  const int w = p.width, h = p.height;
  std::vector<int> mask(static_cast<std::size_t>(w) * h, 0);
  // The division is an integer one, so 2 and 3 give the same 2.55. Tolerance -6 gives -7.65, which
  // crosses the two ends and leaves a band that matches nothing.
  const double half = (tolerance / 2) * 2.55;
  const int key3[3] = {BlueOf(key), GreenOf(key), RedOf(key)};
  int low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    // The cast truncates before the limit is applied: 100 - 2.55 = 97.45 becomes 97, and -3.1
    // becomes -3 and then 0.
    low[k] = static_cast<int>(key3[k] - half);
    if (low[k] <= 0) low[k] = 0;
    high[k] = static_cast<int>(key3[k] + half);
    if (high[k] >= 255) high[k] = 255;
  }
  const int paint3[3] = {BlueOf(paint), GreenOf(paint), RedOf(paint)};
  // True while the scan goes on.
  auto visit = [&](int x, int y) {
    const std::uint8_t* c = p.At(x, y);
    // Tested before the band, so a pixel in the paint colour lets the scan go on even when it lies
    // outside the band. It needs no mark because painting would not change it.
    if (c[0] == paint3[0] && c[1] == paint3[1] && c[2] == paint3[2]) return true;
    for (int k = 0; k < 3; ++k)
      if (c[k] < low[k] || c[k] > high[k]) return false;
    mask[static_cast<std::size_t>(y) * w + x] = 1;
    return true;
  };
  // The top line is the highest row index, because rows are stored upward. The loop bodies are
  // empty since visit marks the pixel and tells whether to go on; a flag counts as set for values
  // such as 2 or -1 too.
  if (top)
    for (int x = 0; x < w; ++x)
      for (int y = h - 1; y >= 0 && visit(x, y); --y) {
      }
  if (left)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w && visit(x, y); ++x) {
      }
  if (right)
    for (int y = 0; y < h; ++y)
      for (int x = w - 1; x >= 0 && visit(x, y); --x) {
      }
  if (bottom)
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h && visit(x, y); ++y) {
      }
  Picture out = source;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (mask[static_cast<std::size_t>(y) * w + x]) SetColor(out.pixels.At(x, y), paint);
  return out;
}

// Works in stages that must keep this order: lift very dark colours, reduce the picture to two
// colours, add grain, then apply relief. Relief compares neighbours after the grain is in, so
// grain shows up in the relief as well.
Picture ReferenceNotePaper(const Picture& source, std::uint32_t tick, int threshold, int grainStep,
                           int grain, int relief, PackedColor dark, PackedColor light) {
  int c1[3] = {BlueOf(dark), GreenOf(dark), RedOf(dark)};
  int c2[3] = {BlueOf(light), GreenOf(light), RedOf(light)};
  // The lift cannot overflow a byte: a mean of 10 or less means a sum of at most 32, so a channel
  // ends at 32 + 127 = 159 or below.
  for (int* c : {c1, c2})
    if ((c[2] + c[1] + c[0]) / 3 <= 10)
      for (int k = 0; k < 3; ++k) c[k] += 127;
  threshold = Clamp255(threshold);
  grainStep = Clamp(grainStep, 1, 5);
  grain = Clamp(grain, 0, 60);
  relief = Clamp(relief, 0, 10);
  Picture paper = source;
  RowBuffer& p = paper.pixels;
  const int w = p.width, h = p.height;
  crt::srand(tick);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* c = p.At(x, y);
      const int* color = (c[0] + c[1] + c[2]) / 3 < threshold ? c1 : c2;
      for (int k = 0; k < 3; ++k) c[k] = static_cast<std::uint8_t>(color[k]);
    }
  // Grain 0 skips the pass, which also keeps the remainder below from dividing by zero. With grain
  // 1 the remainder is 0 each time, so draws are made but nothing changes.
  if (grain > 0)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* c = p.At(x, y);
        int n = crt::rand() % grain;
        if (n % 2 == 1) n = 0;
        // Judged on the colour already painted, not on the source pixel: a bright paper colour
        // gets darker grain and a dark one gets brighter grain.
        if ((c[0] + c[1] + c[2]) / 3 > 127) n = -n;
        for (int k = 0; k < 3; ++k) c[k] = static_cast<std::uint8_t>(Clamp255(c[k] + n));
      }
  // Relief goes to a separate picture, so the paper keeps its grained values while neighbours are
  // compared.
  Picture out = source;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* c = p.At(x, y);
      const std::uint8_t* n = p.At(x + Forward(x, grainStep, w), y + Forward(y, grainStep, h));
      // The product is formed before the division, which truncates toward zero: with relief 1,
      // sums that differ by 4 or -4 give 1 or -1.
      const int d = relief * ((n[2] + n[1] + n[0]) - (c[2] + c[1] + c[0])) / 3;
      std::uint8_t* q = out.pixels.At(x, y);
      for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>(Clamp255(c[k] - d));
    }
  return out;
}

// Includes colours on both sides of the lift limit, such as 0x1E0000 with mean 10 and 0x3C2814
// with mean 40, and one with its top byte set, which must not affect the result.
const PackedColor kColors[] = {0x000000, 0xFFFFFF, 0x0A0B05, 0x1E0000, 0x3C2814,
                               0x804020, 0xF0A0B0, 0x00FF00, 0x123456, 0xFF000000u | 0x00C800};

// A picture with runs of the key colour, near-key colours and the paint
// colour, so that scans go some way in before they stop.
Picture KeyedPicture(int w, int h, PackedColor key, PackedColor paint, unsigned seed) {
  // Two picks in eight, 6 and 7, leave this noise in place and usually end a run.
  Picture picture = RandomPicture(w, h, seed);
  std::uint32_t state = seed * 2654435761u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      state = state * 1103515245u + 12345u;
      // Taken from the upper bits because the low bits of such a generator repeat after short
      // cycles. Of the eight picks, three give the key colour, two a near-key colour and one the
      // paint colour.
      const int pick = (state >> 16) % 8;
      std::uint8_t* p = picture.pixels.At(x, y);
      if (pick < 3) {
        SetColor(p, key);
      } else if (pick < 5) {
        // Ranges from -4 to 4, and red moves twice as far. With a half width of 5.1, jitter 2
        // shifts red by 4 and stays in the band, while jitter 3 shifts it by 6 and falls out,
        // unless the channel is clamped.
        const int jitter = static_cast<int>((state >> 8) % 9) - 4;
        p[0] = static_cast<std::uint8_t>(Clamp255(BlueOf(key) + jitter));
        p[1] = static_cast<std::uint8_t>(Clamp255(GreenOf(key) - jitter));
        p[2] = static_cast<std::uint8_t>(Clamp255(RedOf(key) + 2 * jitter));
      } else if (pick == 5) {
        SetColor(p, paint);
      }
    }
  return picture;
}

// Runs a routine on a target that differs from the source.
Picture RunOnFreshTarget(const Picture& source, unsigned seed, const Effect& run) {
  // The target has the source's size but another seed, so leftover target pixels differ from the
  // expected ones almost everywhere.
  Picture target = RandomPicture(source.Width(), source.Height(), seed);
  int lines = -1;
  EXPECT_EQ(run(DrawingContext(&target), DrawingContext(&source), &lines), S_OK);
  EXPECT_EQ(lines, source.Height());
  return target;
}

TEST(EdgesReference, DetectorsMatchThePlainVersion) {
  struct Case {
    Detector kind;
    DetectorArgs args;
  };
  std::vector<Case> cases;
  // Covers the 61 slider positions, which map to depths from -3 to 3 in steps of 0.1.
  for (int s = 0; s <= 60; ++s) cases.push_back({Detector::Emboss, {(s - 30.0f) * 0.1f}});
  for (float depth : {-100.0f, 77.7f, 1e6f, -1e6f, 0.0001f})
    cases.push_back({Detector::Emboss, {depth}});
  for (Detector kind : {Detector::Neon, Detector::FindEdges}) {
    for (int s = 0; s <= 10; ++s) cases.push_back({kind, {0, s, 1}});
    // Pairs of gain and step outside the slider ranges. {0x10002, 0x10003} has to act as {2, 3}
    // and {-3, 0} as {0, 1}.
    const int odd[][2] = {{3, 2},      {2, 5},     {1, 7}, {-3, 0}, {4, -2}, {0x10002, 0x10003},
                          {0xFFFF, 3}, {100, 100}, {5, 4}};
    for (const auto& a : odd) cases.push_back({kind, {0, a[0], a[1]}});
  }
  for (int s = 0; s <= 255; s += 5)
    for (PackedColor color : {0x000000u, 0x804020u, 0xFFFFFFu})
      cases.push_back({Detector::DetectBorders, {0, 0, 1, s, color, 0xFFFFFFu - color}});
  // Colours with a non-zero top byte are paired with a threshold below the range; the next case
  // goes above it.
  cases.push_back({Detector::DetectBorders, {0, 0, 1, -7, 0xFF123456u, 0xAB654321u}});
  cases.push_back({Detector::DetectBorders, {0, 0, 1, 999, 0x123456u, 0x654321u}});

  unsigned seed = 1;
  // Captures the seed by reference, so each call advances it and the target gets noise of its own.
  const auto compare = [&seed](const Picture& source, const Case& c) {
    const Picture expected = ReferenceDetector(source, c.kind, c.args);
    const Picture actual = RunOnFreshTarget(
        source, seed++, [&](const DrawingContext& t, const DrawingContext& s, int* lines) {
          switch (c.kind) {
            case Detector::Emboss:
              return FxEmbossEngrave(t, s, c.args.depth, lines);
            case Detector::Neon:
              return FxNeon(t, s, c.args.gainShift, c.args.step, lines);
            case Detector::FindEdges:
              return FxFindEdges(t, s, c.args.gainShift, c.args.step, lines);
            case Detector::DetectBorders:
              return FxDetectBorders(t, s, c.args.threshold, c.args.edge, c.args.plain, lines);
          }
          // Reached for no listed detector, since each case returns; it gives the lambda a value
          // on the path after the switch.
          return E_FAIL;
        });
    EXPECT_EQ(FirstDifference(expected, actual), "")
        << source.Width() << "x" << source.Height() << " kind " << static_cast<int>(c.kind)
        << " depth " << c.args.depth << " gain " << c.args.gainShift << " step " << c.args.step
        << " threshold " << c.args.threshold;
  };
  for (const Size size : kSizes)
    for (const Case& c : cases) {
      // Smooth pictures give small differences, where thresholds and the
      // mirrored emboss values matter; noise gives large ones.
      Picture source = RandomPicture(size.w, size.h, seed++);
      if (seed % 2)
        for (int y = 0; y < size.h; ++y)
          for (int x = 0; x < 3 * size.w; ++x)
            source.pixels.Row(y)[x] = static_cast<std::uint8_t>(100 + source.pixels.Row(y)[x] % 9);
      compare(source, c);
    }
  // Every pairing of a few gains and steps, on one picture of noise.
  const Picture noise = RandomPicture(17, 11, 21);
  for (Detector kind : {Detector::Neon, Detector::FindEdges})
    for (int gain : {0, 2, 5})
      for (int step : {1, 3, 5}) compare(noise, {kind, {0, gain, step}});
}

TEST(EdgesReference, BackdropRemovalAndNotePaperMatchThePlainVersion) {
  unsigned seed = 5000;
  // Edges in the order top, left, right, bottom. The row with 2 and -1 checks that a flag is
  // tested for non-zero, not for 1.
  const int directions[][4] = {{1, 1, 1, 1}, {1, 0, 0, 0},  {0, 1, 0, 0}, {0, 0, 1, 0},
                               {0, 0, 0, 1}, {0, 2, 0, -1}, {0, 0, 0, 0}};
  for (const Size size : kSizes) {
    for (PackedColor key : kColors)
      for (int tolerance : {0, 1, 2, 3, 4, 7, 10, 25, 60, 128, 200, 255, -6, 1000})
        for (const auto& dir : directions) {
          // Tolerances divisible by 3 use a coloured paint and the others black. With the black
          // key, black paint equals the key, so scans pass over those pixels and have nothing to
          // change.
          const PackedColor paint = tolerance % 3 ? 0 : 0x204080;
          const Picture source = KeyedPicture(size.w, size.h, key, paint, seed++);
          const Picture expected =
              ReferenceBackdrop(source, key, paint, tolerance, dir[0], dir[1], dir[2], dir[3]);
          const Picture actual = RunOnFreshTarget(
              source, seed++, [&](const DrawingContext& t, const DrawingContext& s, int* lines) {
                return FxBackdropRemoval(t, s, key, paint, tolerance, dir[0], dir[1], dir[2],
                                         dir[3], lines);
              });
          EXPECT_EQ(FirstDifference(expected, actual), "")
              << "Backdrop Removal " << size.w << "x" << size.h << " key " << std::hex << key
              << std::dec << " tolerance " << tolerance;
        }

    struct Paper {
      int threshold, grainStep, grain, relief;
    };
    std::vector<Paper> papers;
    // Thresholds from 0 to 255 in steps of 15, with the other settings fixed; the list after it
    // goes past the ends of each range.
    for (int s = 0; s <= 255; s += 15) papers.push_back({s, 5, 60, 10});
    const Paper odd[] = {{128, 1, 1, 1},  {100, 3, 7, 4},  {90, 0, 61, 11}, {-5, -2, -3, -1},
                         {300, 9, 2, 10}, {128, 2, 0, 10}, {128, 5, 60, 0}, {77, 4, 33, 6}};
    papers.insert(papers.end(), std::begin(odd), std::end(odd));
    std::uint32_t tick = 17;
    for (PackedColor color : kColors)
      for (const Paper& n : papers) {
        // The light colour is the complement within 24 bits. For the colour with its top byte set
        // the unsigned subtraction wraps, which is well defined.
        const PackedColor dark = color, light = 16777215u - color;
        const Picture source = RandomPicture(size.w, size.h, seed++);
        tick = tick * 2654435761u + 1;
        const Picture expected = ReferenceNotePaper(source, tick, n.threshold, n.grainStep, n.grain,
                                                    n.relief, dark, light);
        // Has to precede the run, because the routine takes its seed from the clock. The reference
        // received the same tick as an argument, so both draw the same sequence.
        FixTickCount(tick);
        const Picture actual = RunOnFreshTarget(
            source, seed++, [&](const DrawingContext& t, const DrawingContext& s, int* lines) {
              return FxNotePaper(t, s, n.threshold, n.grainStep, n.grain, n.relief, dark, light,
                                 lines);
            });
        // Releases the clock again, so the fixed value does not leak into other tests.
        FixTickCount(std::nullopt);
        EXPECT_EQ(FirstDifference(expected, actual), "")
            << "Note Paper " << size.w << "x" << size.h << " colour " << std::hex << color
            << std::dec << " threshold " << n.threshold << " step " << n.grainStep << " grain "
            << n.grain << " relief " << n.relief;
      }
  }
}

}  // namespace
}  // namespace rfx
