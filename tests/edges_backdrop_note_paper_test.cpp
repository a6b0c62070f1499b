// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "core/clock.h"
#include "core/random.h"
#include "effects/edges/edges.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::PixelAt;

// Pins down backdrop removal and note paper on tiny hand-made pictures whose results can be worked
// out on paper. Backdrop and NotePaper wrap the two effects for test::Run, and a Scans value
// switches the run-in from each edge on or off, with the four on by default. Expected pixels are
// written as blue, green, red, whereas PackColor takes red, green, blue. Tests that need
// repeatable grain fix the tick count, which seeds the shared random generator, and must release
// it with std::nullopt so that later tests see the real clock.
struct Scans {
  int top = 1, left = 1, right = 1, bottom = 1;
};

Picture Backdrop(const Picture& source, PackedColor key, PackedColor paint, int tolerance,
                 Scans scans = {}) {
  return test::Run(source, [&](auto& t, auto& s, int* l) {
    // The effect takes its edges as top, left, right, bottom, the same order as the fields of
    // Scans, so {0, 1, 0, 0} in a call means a scan from the left alone.
    return FxBackdropRemoval(t, s, key, paint, tolerance, scans.top, scans.left, scans.right,
                             scans.bottom, l);
  });
}

Picture NotePaper(const Picture& source, int threshold, int step, int grain, int relief,
                  PackedColor dark, PackedColor light) {
  return test::Run(source, [&](auto& t, auto& s, int* l) {
    return FxNotePaper(t, s, threshold, step, grain, relief, dark, light, l);
  });
}

TEST(BackdropRemoval, ToleranceBand) {
  // Key (blue 100, green 50, red 200); the pixel differs in blue only.
  const PackedColor key = PackColor(200, 50, 100);
  struct Case {
    int tolerance, blue;
    bool removed;
  } cases[] = {
      {0, 100, true},  {0, 101, false}, {1, 99, false},    // h = 0: exact match only
      {2, 97, true},   {2, 96, false},  {3, 102, true},    // h = 2.55: 97..102
      {3, 103, false}, {255, 0, true},  {-4, 100, false},  // negative: an empty band
  };
  // The half width is (tolerance / 2) * 2.55 with an integer division, so tolerances 2 and 3 share
  // one band: 100 - 2.55 = 97.45 cuts to 97 and 102.55 to 102. Tolerance -4 gives h = -5.1, which
  // puts the lower end (105) above the upper one (94).
  for (const Case& c : cases) {
    const Picture source = test::PictureFromLines({{{c.blue, 50, 200}}});
    const Picture result = Backdrop(source, key, PackColor(1, 2, 3), c.tolerance);
    EXPECT_EQ(PixelAt(result, 0, 0), c.removed ? (Bgr{3, 2, 1}) : (Bgr{c.blue, 50, 200}))
        << c.tolerance << " " << c.blue;
  }
}

TEST(BackdropRemoval, ClampedBandEnds) {
  // Key 2 and 254 with h = 5.1: bands 0..7 and 248..255.
  const PackedColor key = PackColor(2, 254, 2);
  const Picture source =
      test::PictureFromLines({{{0, 255, 7}, {7, 248, 0}, {8, 255, 0}, {0, 247, 0}}});
  // With the left scan alone, the first two pixels sit on the band ends and are removed. The third
  // has blue 8, one past the end, and stops the run.
  const Picture result = Backdrop(source, key, 0, 4, {0, 1, 0, 0});
  EXPECT_EQ(PixelAt(result, 0, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(result, 1, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(result, 2, 0), (Bgr{8, 255, 0}));
}

TEST(BackdropRemoval, ScansRunInFromTheirEdges) {
  const Bgr k{10, 20, 30}, o{200, 200, 200}, n{0, 0, 0};
  const PackedColor key = PackColor(30, 20, 10);
  // The paint colour (black) in a run is passed over; o stops a run.
  const Picture source = test::PictureFromLines({{k, n, k, o},  //
                                                 {o, k, k, k},
                                                 {k, o, k, o}});
  struct Case {
    const char* name;
    Scans scans;
    std::vector<std::vector<Bgr>> expected;
  } cases[] = {
      {"left", {0, 1, 0, 0}, {{n, n, n, o}, {o, k, k, k}, {n, o, k, o}}},
      {"right", {0, 0, 1, 0}, {{k, n, k, o}, {o, n, n, n}, {k, o, k, o}}},
      {"top", {1, 0, 0, 0}, {{n, n, n, o}, {o, n, n, k}, {k, o, n, o}}},
      {"bottom", {0, 0, 0, 1}, {{k, n, n, o}, {o, k, n, k}, {n, o, n, o}}},
      {"all", {1, 1, 1, 1}, {{n, n, n, o}, {o, n, n, n}, {n, o, n, o}}},
      {"none", {0, 0, 0, 0}, {{k, n, k, o}, {o, k, k, k}, {k, o, k, o}}},
  };
  for (const Case& c : cases) {
    const Picture result = Backdrop(source, key, 0, 0, c.scans);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelAt(result, x, y), c.expected[y][x]) << c.name << " " << x << "," << y;
  }
}

TEST(BackdropRemoval, EnclosedRegionsStayAndFullToleranceBlackensAll) {
  const Bgr k{10, 20, 30}, o{200, 200, 200};
  const Picture framed = test::PictureFromLines({{o, o, o}, {o, k, o}, {o, o, o}});
  // Tolerance 20 gives h = 25.5, so blue reaches up to 35 and the frame value 200 is far outside.
  // Each scan stops at the frame and the key pixel in the middle is not reached.
  EXPECT_EQ(Backdrop(framed, PackColor(30, 20, 10), 0, 20), framed);
  const Picture random = test::RandomPicture(13, 9, 2);
  // Tolerance 255 gives h = 127 * 2.55 = 323.85, wider than the channel range, so no pixel can
  // stop a scan.
  EXPECT_EQ(Backdrop(random, PackColor(30, 20, 10), 0, 255), test::FlatPicture(13, 9, {0, 0, 0}));
}

TEST(NotePaper, TwoColoursWithLiftedDarkColour) {
  // Means 99, 100 and 101 against threshold 100.
  const Picture source = test::PictureFromLines({{{99, 99, 99}, {100, 100, 100}, {0, 0, 255}}});
  struct Case {
    int threshold;
    PackedColor dark, light;
    std::vector<Bgr> expected;
  } cases[] = {
      {100, 0, 0xFFFFFF, {{127, 127, 127}, {255, 255, 255}, {127, 127, 127}}},
      {0, 0, 0xFFFFFF, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
      {-5, 0, 0xFFFFFF, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
      {300,
       PackColor(10, 11, 12),
       PackColor(0, 0, 30),  // means 11 and 10
       {{12, 11, 10}, {12, 11, 10}, {12, 11, 10}}},
      {1,
       PackColor(10, 11, 12),
       PackColor(0, 0, 30),
       {{157, 127, 127}, {157, 127, 127}, {157, 127, 127}}},
  };
  for (const Case& c : cases) {
    const Picture result = NotePaper(source, c.threshold, 5, 0, 0, c.dark, c.light);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(result, x, 0), c.expected[x]) << c.threshold;
  }
}

TEST(NotePaper, ReliefAgainstTheClampedNeighbour) {
  // Dark (40s) and light (50s): a neighbour summing 30 more gives D = 100 at relief 10.
  const PackedColor dark = PackColor(40, 40, 40), light = PackColor(50, 50, 50);
  const Bgr d{40, 40, 40}, l{50, 50, 50}, up{150, 150, 150}, zero{0, 0, 0};
  const Picture source = test::PictureFromLines({{d, l, d}, {l, d, l}});
  struct Case {
    int step, relief;
    std::vector<std::vector<Bgr>> expected;
  } cases[] = {
      // The top-right pixel compares with itself and keeps its colour.
      {1, 10, {{zero, up, d}, {l, d, up}}},
      {1, 99, {{zero, up, d}, {l, d, up}}},  // relief clamps to 10
      {1, 1, {{{30, 30, 30}, {60, 60, 60}, d}, {l, d, {60, 60, 60}}}},
      // Step 5 reaches the right column and the top line from everywhere.
      {5, 10, {{d, up, d}, {up, d, up}}},
      {0, 10, {{zero, up, d}, {l, d, up}}},  // step clamps to 1
  };
  for (const Case& c : cases) {
    // Threshold 45 lies between 40 and 50, so the source pixels map onto the same two colours and
    // the layout above stays readable.
    const Picture result = NotePaper(source, 45, c.step, 0, c.relief, dark, light);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(PixelAt(result, x, y), c.expected[y][x])
            << c.step << "/" << c.relief << " at " << x << "," << y;
  }
}

TEST(NotePaper, ReliefDivisionTruncatesTowardZero) {
  // Sum differences of +4 and -4: D = 1 and -1 (not -2).
  const Picture source = test::PictureFromLines({{{0, 0, 0}, {200, 200, 200}, {0, 0, 0}}});
  const Picture result =
      NotePaper(source, 100, 1, 0, 1, PackColor(20, 20, 20), PackColor(24, 20, 20));
  EXPECT_EQ(PixelAt(result, 0, 0), (Bgr{19, 19, 19}));  // D = 4 / 3 = 1
  // Rounding down would give D = -2 and brighten the pixel by 2. Truncation gives -1, so light
  // (20, 20, 24) becomes (21, 21, 25).
  EXPECT_EQ(PixelAt(result, 1, 0), (Bgr{21, 21, 25}));  // D = -4 / 3 = -1
}

TEST(NotePaper, GrainFollowsTheSeededSequence) {
  const int w = 7, h = 5;
  const Picture source = test::RandomPicture(w, h, 12);
  const PackedColor dark = PackColor(40, 90, 60), light = PackColor(250, 200, 220);
  FixTickCount(4321u);
  const Picture result = NotePaper(source, 128, 5, 60, 0, dark, light);
  const Picture again = NotePaper(source, 128, 5, 60, 0, dark, light);
  FixTickCount(std::nullopt);
  EXPECT_EQ(result, again);
  // The generator is left after exactly one draw per pixel.
  const std::uint32_t after = crt::State();
  crt::srand(4321u);
  int changed = 0;
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = source.pixels.At(x, row);
      const bool isDark = (p[0] + p[1] + p[2]) / 3 < 128;
      int n = crt::rand() % 60;
      // Odd draws are dropped to 0, so the grain takes even values from 0 to 58.
      if (n % 2) n = 0;
      const Bgr base = isDark ? Bgr{60, 90, 40} : Bgr{220, 200, 250};
      // Grain brightens the dark colour (mean 63) and darkens the light one (mean 223).
      if (!isDark) n = -n;
      const Bgr expected{std::clamp(base.b + n, 0, 255), std::clamp(base.g + n, 0, 255),
                         std::clamp(base.r + n, 0, 255)};
      // Draws follow the stored rows, which start at the bottom line, while PixelAt counts from
      // the top. Replaying in another order would pair pixels with the wrong draws.
      ASSERT_EQ(PixelAt(result, x, h - 1 - row), expected) << x << "," << row;
      changed += n != 0;
    }
  // Guards against a vacuous pass in which no draw alters a pixel.
  EXPECT_GT(changed, 0);
  EXPECT_EQ(crt::State(), after);
}

TEST(BackdropNotePaper, ExtremeArgumentsStayDefined) {
  const Picture source = test::RandomPicture(13, 9, 6);
  for (int big : {INT_MIN, INT_MAX}) {
    Backdrop(source, ~0u, ~0u, big, {big, big, big, big});
    NotePaper(source, big, big, big, big, ~0u, ~0u);
    // The complement swaps INT_MIN and INT_MAX, so each round covers both extremes with black
    // colours as well.
    NotePaper(source, ~big, ~big, ~big, ~big, 0, 0);
  }
  // An out-of-range grain acts as 60: the same draws give the same picture.
  FixTickCount(99u);
  EXPECT_EQ(NotePaper(source, 128, 5, 1000, 10, 0, 0xFFFFFF),
            NotePaper(source, 128, 5, 60, 10, 0, 0xFFFFFF));
  FixTickCount(std::nullopt);
}

TEST(BackdropNotePaper, NoSourcePictureFailsWithoutSeeding) {
  const Picture before = test::RandomPicture(3, 2, 8);
  crt::srand(77);
  const int first = crt::rand();
  crt::srand(77);
  for (int which = 0; which < 2; ++which) {
    Picture target = before;
    int lines = -1;
    const Result result =
        which ? FxNotePaper(DrawingContext(&target), DrawingContext(), 10, 5, 60, 10, 0, 0, &lines)
              : FxBackdropRemoval(DrawingContext(&target), DrawingContext(), 0, 0, 255, 1, 1, 1, 1,
                                  &lines);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(target, before);
  }
  // The generator was seeded with 77 before the calls, so getting the first value again shows that
  // neither failing call seeded it or drew from it.
  EXPECT_EQ(crt::rand(), first);
}

}  // namespace
}  // namespace rfx
