// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "effects/blur/blur.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::FlatPicture;
using test::PixelAtRow;
using test::RandomPicture;
using test::Run;

Picture Motion(const Picture& p, double angle, int length = 4) {
  return Run(
      p, [&](auto& t, auto& s, int* lines) { return FxMotionBlur(t, s, angle, length, lines); });
}
Picture Radial(const Picture& p, int spread) {
  return Run(p, [&](auto& t, auto& s, int* lines) { return FxRadialBlur(t, s, spread, lines); });
}
Picture Zoom(const Picture& p, int strength) {
  return Run(p, [&](auto& t, auto& s, int* lines) { return FxZoomBlur(t, s, strength, lines); });
}

// The mean of the given (dx, dy) offsets of (x, y), per channel.
Bgr MeanOf(const Picture& p, int x, int y, const std::vector<std::pair<int, int>>& offsets) {
  int sum[3] = {0, 0, 0};
  for (auto [dx, dy] : offsets) {
    const std::uint8_t* at = p.pixels.At(x + dx, y + dy);
    for (int ch = 0; ch < 3; ++ch) sum[ch] += at[ch];
  }
  const int n = static_cast<int>(offsets.size());
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

TEST(MotionBlur, TruncationBendsTheNearlyStraightLines) {
  const Picture picture = RandomPicture(14, 12, 4);
  const struct {
    int slider;
    std::vector<std::pair<int, int>> offsets;  // (dx, dy) for n = -4 .. 4
  } cases[] = {
      {0, {{-4, -1}, {-3, -1}, {-2, -1}, {-1, -1}, {0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {60, {{0, -4}, {0, -3}, {0, -2}, {0, -1}, {0, 0}, {-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}}},
  };
  for (const auto& c : cases) {
    const Picture out = Motion(picture, c.slider * 1.5 + 0.01);
    for (int y = 4; y <= 8; ++y)
      for (int x = 4; x <= 10; ++x)
        EXPECT_EQ(PixelAtRow(out, x, y), MeanOf(picture, x, y, c.offsets))
            << "slider " << c.slider << " at " << x << "," << y;
  }
}

TEST(MotionBlur, ClampsAtTheEdgesAndSurvivesOddArguments) {
  // A one-pixel picture samples itself every time, whatever the angle.
  const Picture one = FlatPicture(1, 1, {3, 77, 250});
  for (double angle : {0.0, 45.0, -300.0, 1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(Motion(one, angle), one) << angle;
  // Length 0 takes the pixel itself; a negative length is taken as 0.
  const Picture picture = RandomPicture(7, 5, 9);
  EXPECT_EQ(Motion(picture, 33.0, 0), picture);
  EXPECT_EQ(Motion(picture, 33.0, -3), picture);
}

TEST(RadialAndZoomBlur, ZeroReturnsAtOnce) {
  const Picture picture = RandomPicture(6, 5, 1);
  const Picture target = FlatPicture(6, 5, {1, 2, 3});
  for (int value : {0, 65536}) {
    Picture out = target;
    int lines = -7;
    EXPECT_EQ(FxRadialBlur(DrawingContext(&out), DrawingContext(&picture), value, &lines), S_OK);
    EXPECT_EQ(FxZoomBlur(DrawingContext(&out), DrawingContext(&picture), value, &lines), S_OK);
    EXPECT_EQ(lines, -7);
    EXPECT_EQ(out, target);
  }
}

TEST(RadialAndZoomBlur, CentreIsUnchangedAndNegativeMeansOne) {
  for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {13, 9}, {40, 31}}) {
    const Picture picture = RandomPicture(w, h, static_cast<unsigned>(w + h));
    for (int value : {1, 5, 10, 100}) {
      EXPECT_EQ(PixelAtRow(Radial(picture, value), w / 2, h / 2),
                PixelAtRow(picture, w / 2, h / 2));
      EXPECT_EQ(PixelAtRow(Zoom(picture, value), w / 2, h / 2), PixelAtRow(picture, w / 2, h / 2));
    }
    EXPECT_EQ(Radial(picture, -4), Radial(picture, 1));
    EXPECT_EQ(Zoom(picture, -4), Zoom(picture, 1));
  }
}

TEST(ZoomBlur, OneRowTakesTheCeilingOfNSamplesTowardTheCentre) {
  const Picture picture = RandomPicture(21, 1, 8);
  const double diagonal = std::sqrt(21.0 * 21.0 + 1.0);
  for (int strength : {1, 7, 30, 100}) {
    const Picture out = Zoom(picture, strength);
    for (int x = 0; x < 21; ++x) {
      const int dx = 10 - x;
      const int samples =
          dx == 0 ? 1 : static_cast<int>(std::ceil(strength * std::abs(dx) / diagonal));
      std::vector<std::pair<int, int>> offsets;
      // Past the centre the samples run on and clamp at the far edge.
      for (int u = 0; u < samples; ++u) offsets.push_back({dx > 0 ? u : -u, 0});
      for (auto& [ox, oy] : offsets) ox = std::clamp(x + ox, 0, 20) - x;
      EXPECT_EQ(PixelAtRow(out, x, 0), MeanOf(picture, x, 0, offsets)) << strength << " x " << x;
    }
  }
}

TEST(RadialBlur, OneRowTruncatesTheArcTowardTheLowerColumn) {
  // Left of the centre the arc stays a hair right of each column, so every
  // sample is the pixel itself; right of it every off-centre sample lands a
  // hair left of the column and truncates onto the left neighbour.
  const Picture picture = RandomPicture(21, 1, 6);
  for (int spread : {1, 4, 10}) {
    const Picture out = Radial(picture, spread);
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(PixelAtRow(out, x, 0), PixelAtRow(picture, x, 0)) << x;
    for (int x = 11; x < 21; ++x) {
      std::vector<std::pair<int, int>> offsets(2 * spread, {-1, 0});
      offsets.push_back({0, 0});
      EXPECT_EQ(PixelAtRow(out, x, 0), MeanOf(picture, x, 0, offsets)) << spread << " x " << x;
    }
  }
}

}  // namespace
}  // namespace rfx
