// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "effects/edges/edges.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::Effect;
using test::PixelAt;

// Pins the four edge detectors to values that can be worked out by hand. Small factories bind the
// settings of an effect and return a callable, so one loop can run different detectors through
// test::Run or call them directly with drawing contexts. Pictures are listed from the top line
// down, and a detector looks to the right and upwards, clamping at the border, so a pixel in the
// top right corner compares with itself. The cases cover flat input, rounding, clamping of the
// settings, extreme arguments and a missing source.
Effect Emboss(float depth) {
  return [=](auto& t, auto& s, int* l) { return FxEmbossEngrave(t, s, depth, l); };
}
Effect Neon(int gain, int step = 1) {
  return [=](auto& t, auto& s, int* l) { return FxNeon(t, s, gain, step, l); };
}
Effect FindEdges(int gain, int step = 1) {
  return [=](auto& t, auto& s, int* l) { return FxFindEdges(t, s, gain, step, l); };
}
Effect DetectBorders(int threshold, PackedColor edge, PackedColor plain) {
  return [=](auto& t, auto& s, int* l) { return FxDetectBorders(t, s, threshold, edge, plain, l); };
}

// Stops at the first pixel that differs. A picture without pixels would count as a match.
bool AllPixels(const Picture& picture, Bgr value) {
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (!(PixelAt(picture, x, y) == value)) return false;
  return true;
}

TEST(EdgeDetectors, FlatPicturesAndNeutralSettings) {
  const Picture flat = test::FlatPicture(9, 6, {30, 140, 220});
  const Picture random = test::RandomPicture(9, 6, 4);
  const PackedColor work = PackColor(200, 40, 90);
  const PackedColor complement = PackColor(55, 215, 165);
  struct Case {
    const char* name;
    // The reference avoids copying a picture per case; flat and random are declared before the
    // table and outlive it.
    const Picture& source;
    Effect effect;
    Bgr everywhere;
  } cases[] = {
      {"emboss depth 0", random, Emboss((30 - 30.0f) * 0.1f), {128, 128, 128}},
      {"emboss flat", flat, Emboss(3.0f), {128, 128, 128}},
      {"emboss flat, negative", flat, Emboss(-3.0f), {128, 128, 128}},
      {"neon flat", flat, Neon(5), {0, 0, 0}},
      {"find edges flat", flat, FindEdges(5), {255, 255, 255}},
      {"detect borders flat", flat, DetectBorders(0, work, complement), {165, 215, 55}},
      {"detect borders at 255", random, DetectBorders(255, work, complement), {165, 215, 55}},
  };
  for (const Case& c : cases) {
    Result result = E_FAIL;
    int lines = 0;
    EXPECT_TRUE(AllPixels(test::Run(c.source, c.effect, &result, &lines), c.everywhere)) << c.name;
    EXPECT_EQ(result, S_OK) << c.name;
    // Both sources are 6 lines high, and the line count reports each line as done.
    EXPECT_EQ(lines, 6) << c.name;
  }
}

TEST(EdgeDetectors, NoSourcePictureFailsAndLeavesTheTarget) {
  const Picture before = test::RandomPicture(3, 3, 8);
  for (const Effect& effect : {Emboss(1.0f), Neon(1), FindEdges(1), DetectBorders(1, 0, 1)}) {
    Picture target = before;
    // Starting from -1 shows that the failing effect writes the count of 0 itself.
    int lines = -1;
    EXPECT_EQ(effect(DrawingContext(&target), DrawingContext(), &lines), E_FAIL);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(target, before);
  }
}

TEST(EdgeDetectors, ExtremeArgumentsStayDefined) {
  const Picture source = test::RandomPicture(13, 9, 6);
  const float inf = std::numeric_limits<float>::infinity();
  for (const Effect& effect :
       {Emboss(3.0e38f), Emboss(-3.0e38f), Emboss(inf), Emboss(std::nanf("")),
        Neon(INT_MIN, INT_MIN), Neon(INT_MAX, INT_MAX), FindEdges(INT_MIN, INT_MAX),
        DetectBorders(INT_MIN, ~0u, ~0u), DetectBorders(INT_MAX, 0, 0)}) {
    Result result = E_FAIL;
    test::Run(source, effect, &result);
    EXPECT_EQ(result, S_OK);
  }
  // A huge depth sends every difference to 0 or 255; no difference stays 128.
  const Picture twoTone = test::PictureFromLines({{{0, 0, 0}, {1, 1, 1}}, {{9, 9, 9}, {1, 1, 1}}});
  const Picture relief = test::Run(twoTone, Emboss(3.0e38f));
  EXPECT_EQ(PixelAt(relief, 0, 0), (Bgr{255, 255, 255}));
  // The pixel of 9 looks at the 1 diagonally above it. The difference of 8 times 3.0e38 is beyond
  // the float range, yet the result has to be a plain 255.
  EXPECT_EQ(PixelAt(relief, 0, 1), (Bgr{255, 255, 255}));
  EXPECT_EQ(PixelAt(relief, 1, 1), (Bgr{128, 128, 128}));
}

// Emboss of a pixel against its diagonal neighbour. On a 2 x 2 picture the
// bottom-left pixel compares with the top-right one, which compares with itself.
TEST(EmbossEngrave, DiagonalDifferences) {
  struct Case {
    float depth;
    Bgr pixel, neighbour;
    int expected;
  } cases[] = {
      {3.0f, {100, 100, 100}, {150, 150, 150}, 22},   // t = -22, mirrored
      {3.0f, {150, 150, 150}, {100, 100, 100}, 255},  // 278, clamped
      {-3.0f, {100, 100, 100}, {150, 150, 150}, 255},
      {(31 - 30.0f) * 0.1f, {100, 100, 100}, {110, 110, 110}, 126},  // 0.1f is above 0.1
      {1.0f, {0, 100, 200}, {50, 100, 100}, (78 + 128 + 228) / 3},
      {2.0f, {0, 0, 0}, {255, 255, 255}, 382},  // |128 - 510| in every channel: clamped
  };
  for (const Case& c : cases) {
    const Picture source = test::PictureFromLines({{{1, 2, 3}, c.neighbour}, {c.pixel, {9, 9, 9}}});
    const Picture result = test::Run(source, Emboss(c.depth));
    // The table holds the mean before clamping, such as 382, so the limit of 255 is applied here.
    const int v = std::min(c.expected, 255);
    EXPECT_EQ(PixelAt(result, 0, 1), (Bgr{v, v, v})) << c.depth << " " << c.pixel;
    EXPECT_EQ(PixelAt(result, 1, 0), (Bgr{128, 128, 128}));
  }
}

TEST(EmbossEngrave, ClampsAtTheRightAndTopEdges) {
  // Top line: each pixel compares with its right neighbour; right column: with the one above.
  const Picture source = test::PictureFromLines(
      {{{10, 10, 10}, {20, 20, 20}, {60, 60, 60}}, {{0, 0, 0}, {0, 0, 0}, {40, 40, 40}}});
  const Picture result = test::Run(source, Emboss(1.0f));
  // 10 - 20 + 128 = 118. The next pixel gives 20 - 60 + 128 = 88, and the right column in the
  // bottom line gives 40 - 60 + 128 = 108.
  EXPECT_EQ(PixelAt(result, 0, 0), (Bgr{118, 118, 118}));
  EXPECT_EQ(PixelAt(result, 1, 0), (Bgr{88, 88, 88}));
  EXPECT_EQ(PixelAt(result, 2, 1), (Bgr{108, 108, 108}));
  EXPECT_EQ(PixelAt(result, 0, 1), (Bgr{108, 108, 108}));
}

TEST(Neon, VerticalBoundaryLightsTheColumnLeftOfIt) {
  const Bgr k{0, 0, 0}, w{255, 255, 255};
  const Picture source = test::PictureFromLines({{k, k, w, w}, {k, k, w, w}, {k, k, w, w}});
  const Picture neon = test::Run(source, Neon(0));
  const Picture find = test::Run(source, FindEdges(0));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // Column 1 is the one whose right neighbour differs. Column 2 is white next to white, and
      // column 3 clamps to itself, so both give 0.
      const int v = x == 1 ? 255 : 0;
      EXPECT_EQ(PixelAt(neon, x, y), (Bgr{v, v, v})) << x << "," << y;
      EXPECT_EQ(PixelAt(find, x, y), (Bgr{255 - v, 255 - v, 255 - v})) << x << "," << y;
    }
}

TEST(Neon, GainAndStep) {
  // A difference of 10 to the right only: sqrt(100 << shift), per channel.
  const Picture source =
      test::PictureFromLines({{{50, 60, 70}, {60, 60, 60}, {0, 0, 0}, {0, 0, 0}}});
  struct Case {
    int gain, step;
    Bgr first;
  } cases[] = {
      {0, 1, {10, 0, 10}},         {1, 1, {14, 0, 14}},
      {5, 1, {56, 0, 56}},         {9, 1, {56, 0, 56}},  // gain clamps to 5
      {-1, 1, {10, 0, 10}},                              // and to 0
      {65536 + 1, 1, {14, 0, 14}},                       // low 16 bits
      {0, 2, {50, 60, 70}},                              // two columns away: black
      {0, 0, {10, 0, 10}},                               // step clamps to 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(PixelAt(test::Run(source, Neon(c.gain, c.step)), 0, 0), c.first)
        << c.gain << "/" << c.step;
  // With step 3 the first pixel reaches the last column, the others clamp to it.
  const Picture stepped = test::Run(source, Neon(0, 3));
  // Column 1 plus step 3 would be column 4, so it clamps to column 3, which is black: the
  // difference is 60. Column 3 itself has nowhere to go and yields 0.
  EXPECT_EQ(PixelAt(stepped, 1, 0), (Bgr{60, 60, 60}));
  EXPECT_EQ(PixelAt(stepped, 3, 0), (Bgr{0, 0, 0}));
}

TEST(Neon, SliderFiveAndAboveGiveTheSamePicture) {
  const Picture source = test::RandomPicture(17, 11, 21);
  // Both settings clamp to a shift of 5; random content compares this across many difference
  // values.
  EXPECT_EQ(test::Run(source, Neon(5)), test::Run(source, Neon(10)));
  EXPECT_EQ(test::Run(source, FindEdges(5)), test::Run(source, FindEdges(10)));
}

TEST(DetectBorders, ThresholdOnTheMeanEdgeValue) {
  // Right neighbours differ by 1 in one channel (m = 1 / 3 = 0), by 1 in
  // every channel (m = 1, from sqrt 2), or by 40 in every channel (m = 56).
  const Picture source = test::PictureFromLines(
      {{{10, 10, 10}, {10, 10, 11}, {11, 11, 12}, {51, 51, 52}, {51, 51, 52}}});
  const PackedColor edge = PackColor(200, 40, 90);  // red 200, green 40, blue 90
  const PackedColor plain = PackColor(1, 2, 3);
  const Bgr e{90, 40, 200}, p{3, 2, 1};
  struct Case {
    int threshold;
    std::vector<Bgr> expected;
  } cases[] = {
      {0, {p, e, e, p, p}}, {-7, {p, e, e, p, p}},  // clamped to 0
      {1, {p, p, e, p, p}}, {55, {p, p, e, p, p}}, {56, {p, p, p, p, p}},
  };
  for (const Case& c : cases) {
    const Picture result = test::Run(source, DetectBorders(c.threshold, edge, plain));
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(result, x, 0), c.expected[x]) << c.threshold;
  }
}

}  // namespace
}  // namespace rfx
