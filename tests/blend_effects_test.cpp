// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <limits>

#include "core/pixel.h"
#include "effects/blend/blend.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::FlatPicture;
using test::PictureFromLines;
using test::PixelAt;
using test::RandomPicture;

// Runs a two-picture effect the way the blend run does: the target starts as
// a copy of the source. A null second picture gives a context holding none.
template <class Effect>
Picture RunBlend(const Picture& source, const Picture* second, Effect&& effect,
                 Result* result = nullptr, int* lines = nullptr) {
  Picture target = source;
  int scratch = -1;
  const Result r = effect(DrawingContext(&target), DrawingContext(&source), DrawingContext(second),
                          lines ? lines : &scratch);
  if (result) *result = r;
  return target;
}

auto AlphaBlend(int opacity) {
  return [=](const auto& t, const auto& s, const auto& b, int* lines) {
    return FxAlphaBlend(t, s, b, opacity, lines);
  };
}
auto BlendModes(int mode) {
  return [=](const auto& t, const auto& s, const auto& b, int* lines) {
    return FxBlendModes(t, s, b, mode, lines);
  };
}
auto GlassBlend(double depth, int direction) {
  return [=](const auto& t, const auto& s, const auto& b, int* lines) {
    return FxGlassBlend(t, s, b, depth, direction, lines);
  };
}

TEST(BlendChannel, ModesOneToTwentyFourOnTwoSamplePairs) {
  const int forward[24] = {150, 78,  222, 100, 200, 100, 155, 144, 189, 156, 190, 255,
                           115, 156, 185, 255, 181, 225, 135, 255, 44,  157, 144, 172};
  const int backward[24] = {150, 78,  222, 100, 200, 100, 155, 144, 156, 189, 134, 255,
                            57,  185, 156, 181, 255, 135, 225, 255, 44,  157, 244, 172};
  for (int mode = 1; mode <= 24; ++mode) {
    EXPECT_EQ(BlendChannel(200, 100, mode), forward[mode - 1]) << "mode " << mode;
    EXPECT_EQ(BlendChannel(100, 200, mode), backward[mode - 1]) << "mode " << mode;
  }
}

TEST(BlendChannel, EndsAndModesOutsideTheRange) {
  EXPECT_EQ(BlendChannel(0, 0, 3), 1);
  EXPECT_EQ(BlendChannel(255, 255, 21), 254);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(BlendChannel(v, 255, 12), 255);
    EXPECT_EQ(BlendChannel(v, 0, 13), 0);
    EXPECT_EQ(BlendChannel(v, v, 6), 0);
    EXPECT_EQ(BlendChannel(v, v, 7), 255);
    EXPECT_EQ(BlendChannel(v, v, 24), 0);
  }
  for (int mode : {0, -1, 25, INT_MIN, INT_MAX}) EXPECT_EQ(BlendChannel(77, 200, mode), 77);
  // Every mode stays a byte, including the divisions next to their zero guards.
  for (int mode = 1; mode <= 24; ++mode)
    for (int s = 0; s < 256; ++s)
      for (int t = 0; t < 256; ++t) {
        const int v = BlendChannel(s, t, mode);
        ASSERT_TRUE(v >= 0 && v <= 255) << mode << " " << s << " " << t << " -> " << v;
      }
}

// On the large picture every (s, t) pair appears in some channel (and the
// dividing modes take their table); the small one is computed pixel by pixel.
// Both are checked against BlendChannel for each mode.
TEST(FxBlendModes, EveryPixelIsBlendChannelOfItsPair) {
  Picture source(256, 256), second(256, 256);
  for (int r = 0; r < 256; ++r)
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* s = source.pixels.At(x, r);
      std::uint8_t* t = second.pixels.At(x, r);
      s[0] = static_cast<std::uint8_t>(x), t[0] = static_cast<std::uint8_t>(r);
      s[1] = static_cast<std::uint8_t>(r), t[1] = static_cast<std::uint8_t>(x);
      s[2] = static_cast<std::uint8_t>(x * 7 + r), t[2] = static_cast<std::uint8_t>(255 - x);
    }
  const std::pair<Picture, Picture> pairs[] = {
      {source, second}, {RandomPicture(13, 9, 21), RandomPicture(13, 9, 22)}};
  for (const auto& [s, t] : pairs)
    for (int mode : {-3, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
      Result result = E_FAIL;
      int lines = 0;
      const Picture out = RunBlend(s, &t, BlendModes(mode), &result, &lines);
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(lines, s.Height());
      int wrong = 0;
      for (int r = 0; r < s.Height(); ++r)
        for (int i = 0; i < 3 * s.Width(); ++i)
          wrong +=
              out.pixels.Row(r)[i] != BlendChannel(s.pixels.Row(r)[i], t.pixels.Row(r)[i], mode);
      EXPECT_EQ(wrong, 0) << "mode " << mode << " on " << s.Width() << "x" << s.Height();
    }
}

TEST(FxAlphaBlend, CrossFadesWithClampedOpacity) {
  const Picture source = RandomPicture(5, 4, 1);
  const Picture second = RandomPicture(5, 4, 2);
  EXPECT_EQ(RunBlend(source, &second, AlphaBlend(0)), source);
  EXPECT_EQ(RunBlend(source, &second, AlphaBlend(-40)), source);
  EXPECT_EQ(RunBlend(source, &second, AlphaBlend(255)), second);
  EXPECT_EQ(RunBlend(source, &second, AlphaBlend(INT_MAX)), second);
  const Picture half = RunBlend(source, &second, AlphaBlend(128));
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 15; ++i) {
      const int s = source.pixels.Row(r)[i], t = second.pixels.Row(r)[i];
      EXPECT_EQ(half.pixels.Row(r)[i], (128 * t + 127 * s) >> 8);
    }
}

TEST(TwoPictureFrame, FailsWithoutEitherPictureAndLeavesTheTarget) {
  const Picture picture = RandomPicture(3, 2, 5);
  const Picture none;
  using Effect = std::function<Result(const DrawingContext&, const DrawingContext&,
                                      const DrawingContext&, int*)>;
  const Effect effects[] = {AlphaBlend(100), BlendModes(9), GlassBlend(5, 1), GlassBlend(5, 0)};
  for (const Effect& effect : effects) {
    for (bool missingSource : {false, true}) {
      Picture target = FlatPicture(3, 2, {1, 2, 3});
      const Picture before = target;
      int lines = -1;
      const Result result =
          effect(DrawingContext(&target), DrawingContext(missingSource ? &none : &picture),
                 DrawingContext(missingSource ? &picture : nullptr), &lines);
      EXPECT_EQ(result, E_FAIL);
      EXPECT_EQ(lines, 0);
      EXPECT_EQ(target, before);
    }
  }
}

// The common rectangle is written from the target's top edge: below a taller
// source's top lines the target keeps its own rows.
TEST(TwoPictureFrame, CommonRowsLandOnTheTargetsTopLines) {
  int lines = 0;
  const Picture tall = FlatPicture(2, 3, {10, 20, 30});
  const Picture low = PictureFromLines({{{1, 1, 1}, {2, 2, 2}}, {{3, 3, 3}, {4, 4, 4}}});
  const Picture placed = RunBlend(tall, &low, AlphaBlend(255), nullptr, &lines);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(placed,
            PictureFromLines(
                {{{1, 1, 1}, {2, 2, 2}}, {{3, 3, 3}, {4, 4, 4}}, {{10, 20, 30}, {10, 20, 30}}}));
}

// The bottom-left w x h corner of a picture.
Picture Corner(const Picture& picture, int w, int h) {
  Picture corner(w, h);
  for (int r = 0; r < h; ++r) std::copy_n(picture.pixels.Row(r), 3 * w, corner.pixels.Row(r));
  return corner;
}

// Each effect on two pictures of different shapes gives what it gives on
// their common corners, placed at the target's top-left.
TEST(TwoPictureFrame, DifferentShapesActLikeTheirCommonCorners) {
  using Effect = std::function<Result(const DrawingContext&, const DrawingContext&,
                                      const DrawingContext&, int*)>;
  const Effect effects[] = {AlphaBlend(90), BlendModes(13), GlassBlend(7, 1), GlassBlend(3, 6)};
  const std::pair<int, int> shapes[][2] = {
      {{5, 4}, {3, 6}}, {{3, 6}, {5, 4}}, {{6, 2}, {4, 2}}, {{1, 3}, {4, 1}}};
  for (const Effect& effect : effects)
    for (const auto& shape : shapes) {
      const auto [sw, sh] = shape[0];
      const auto [bw, bh] = shape[1];
      const int w = std::min(sw, bw), h = std::min(sh, bh);
      const Picture source = RandomPicture(sw, sh, 11);
      const Picture second = RandomPicture(bw, bh, 12);
      int lines = 0;
      const Picture out = RunBlend(source, &second, effect, nullptr, &lines);
      const Picture secondCorner = Corner(second, w, h);
      const Picture corner = RunBlend(Corner(source, w, h), &secondCorner, effect);
      EXPECT_EQ(lines, h);
      Picture expected = source;
      for (int r = 0; r < h; ++r)
        std::copy_n(corner.pixels.Row(r), 3 * w, expected.pixels.Row(sh - h + r));
      EXPECT_EQ(out, expected) << sw << "x" << sh << " with " << bw << "x" << bh;
    }
}

TEST(FxGlassBlend, NoDirectionReturnsAtOnce) {
  const Picture source = RandomPicture(3, 3, 1);
  const Picture second = RandomPicture(3, 3, 2);
  for (int direction : {0, -1, -9, INT_MIN}) {
    Result result = E_FAIL;
    int lines = -1;
    EXPECT_EQ(RunBlend(source, &second, GlassBlend(50, direction), &result, &lines), source);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(lines, -1);
  }
}

TEST(FxGlassBlend, FlatReliefShowsTheSecondPicture) {
  const Picture second = RandomPicture(6, 5, 3);
  EXPECT_EQ(RunBlend(RandomPicture(6, 5, 4), &second, GlassBlend(0, 1)), second);
  for (double depth : {1.0, 255.0, -1e9, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(RunBlend(FlatPicture(6, 5, {9, 80, 200}), &second, GlassBlend(depth, 3)), second)
        << depth;
}

// The left pixel differs from its right neighbour by `diff` in every channel;
// the right pixel is its own neighbour and keeps the second picture's colour.
TEST(FxGlassBlend, DepthTimesDifferenceShiftsTheSecondPicture) {
  struct Case {
    int diff;
    double depth;
    int shift;
  };
  const Case cases[] = {{10, 5, 50},       {10, 20, 127},   {-10, 5, -50},
                        {-10, 26, 4},      {10, 1e12, 127}, {-10, 1e12, 127},
                        {10, -1e300, 127}, {3, 0.5, 1},     {-10, 13, -126}};
  const Picture second = FlatPicture(2, 1, {100, 128, 150});
  for (const Case& c : cases) {
    const int left = 100 + c.diff;
    const Picture source = PictureFromLines({{{left, left, left}, {100, 100, 100}}});
    const Picture out = RunBlend(source, &second, GlassBlend(c.depth, 2));
    EXPECT_EQ(PixelAt(out, 0, 0),
              (Bgr{ClampByte(100 + c.shift), ClampByte(128 + c.shift), ClampByte(150 + c.shift)}))
        << c.diff << " at depth " << c.depth;
    EXPECT_EQ(PixelAt(out, 1, 0), (Bgr{100, 128, 150}));
  }
}

// One centre pixel 10 brighter than a flat surround, depth 5: the centre
// rises by 50 and the one pixel whose neighbour is the centre falls by 50.
TEST(FxGlassBlend, DirectionsPickTheirNeighbour) {
  const Picture source = PictureFromLines({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                                           {{0, 0, 0}, {10, 10, 10}, {0, 0, 0}},
                                           {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
  const Picture second = FlatPicture(3, 3, {100, 100, 100});
  // Position of the falling pixel, column and line from the top.
  const std::pair<int, int> fallers[] = {{0, 2}, {0, 1}, {0, 0}, {1, 0},
                                         {2, 0}, {2, 1}, {2, 2}, {1, 2}};
  for (int direction : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, INT_MAX}) {
    const auto [fx, fy] = fallers[(direction - 1) % 8];
    const Picture out = RunBlend(source, &second, GlassBlend(5, direction));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const int expected = x == 1 && y == 1 ? 150 : (x == fx && y == fy ? 50 : 100);
        EXPECT_EQ(PixelAt(out, x, y), (Bgr{expected, expected, expected}))
            << "direction " << direction << " at " << x << "," << y;
      }
  }
}

// Direction 1 at the borders: along the top line the neighbour is the pixel to
// the right, down the last column the pixel above, and the top-right corner is
// its own neighbour.
TEST(FxGlassBlend, BorderNeighboursAreClamped) {
  const Picture source = PictureFromLines(
      {{{10, 10, 10}, {0, 0, 0}, {0, 0, 0}}, {{10, 10, 10}, {10, 10, 10}, {10, 10, 10}}});
  const Picture second = FlatPicture(3, 2, {100, 100, 100});
  const Picture out = RunBlend(source, &second, GlassBlend(5, 1));
  EXPECT_EQ(out, PictureFromLines({{{150, 150, 150}, {100, 100, 100}, {100, 100, 100}},
                                   {{150, 150, 150}, {150, 150, 150}, {150, 150, 150}}}));
}

}  // namespace
}  // namespace rfx
