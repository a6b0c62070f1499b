// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "effects/other/other.h"
#include "test_util.h"

namespace rfx {
namespace {

int Shade(double dist, double ang, int r) {
  auto in = [&](double lo, double hi) { return ang > lo && ang <= hi; };
  if (dist >= 0.9 * r) return in(-2.5, -2.25) ? -40 : in(-2.25, 0) ? -80 : in(0, 0.25) ? -40 : 0;
  if (dist >= 0.8 * r)
    return in(-2.35, -1.5) ? -30 : in(-1.5, -0.75) ? -40 : in(-0.75, 0.1) ? -30 : 0;
  if (dist >= 0.7 * r) return in(-2.0, -0.1) ? -20 : in(1.9, 2.5) ? 60 : 0;
  if (dist >= 0.6 * r) return in(-2.25, -2.0) ? 20 : in(-1.75, -0.5) ? -20 : in(-0.25, 0) ? 20 : 0;
  if (dist >= 0.5 * r) return in(-2.0, -1.75) ? 30 : in(-0.5, -0.25) ? 30 : 0;
  if (dist >= 0.4 * r) return in(-1.75, -0.5) ? 40 : 0;
  if (dist >= 0.3 * r) return in(-2.25, 0) ? 30 : 0;
  if (dist >= 0.2 * r) return in(-1.75, -0.5) ? 20 : 0;
  return 0;
}

// The drops made with full loops and a bounds test on every pixel.
Picture RainByHand(const Picture& picture, int maxSize, int drops, int strength,
                   std::uint32_t tick) {
  const RowBuffer& src = picture.pixels;
  Picture out = picture;
  RowBuffer& res = out.pixels;
  const int w = src.width, h = src.height;
  std::vector<std::vector<int>> mask(w, std::vector<int>(h, 0));
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
  const double k = strength * 0.01;
  crt::srand(tick);
  for (int i = 0; i <= drops; ++i) {
    const int size = static_cast<int>(crt::rand() * ((maxSize - 5) / 32767.0) + 5);
    const int r = size / 2;
    const double s = r / std::log(r * k + 1.0);
    int cx = 0, cy = 0, tries = 0;
    bool collided = true;
    while (collided && tries < 10000) {
      cx = static_cast<int>(crt::rand() * ((w - 1) / 32767.0));
      cy = static_cast<int>(crt::rand() * ((h - 1) / 32767.0));
      collided = false;
      for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
          if (inside(x, y) && mask[x][y]) collided = true;
      ++tries;
    }
    if (tries >= 10000) return out;
    for (int dy = -r; dy <= size - r - 1; ++dy)
      for (int dx = -r; dx <= size - r - 1; ++dx) {
        const double dist = std::sqrt(dx * dx + dy * dy);
        if (dist > r) continue;
        const double ang = std::atan2(dy, dx);
        const double mag = (std::exp(dist / s) - 1.0) / k;
        const int sx = cx + static_cast<int>(std::cos(ang) * mag);
        const int sy = cy + static_cast<int>(std::sin(ang) * mag);
        if (!inside(sx, sy) || !inside(cx + dx, cy + dy)) continue;
        mask[cx + dx][cy + dy] = 1;
        const int o = Shade(dist, ang, r);
        for (int c = 0; c < 3; ++c)
          res.At(cx + dx, cy + dy)[c] =
              static_cast<std::uint8_t>(std::clamp(src.At(sx, sy)[c] + o, 0, 255));
      }
    const int f = size / 25 + 1;
    for (int dy = -(f + r); dy <= size + f - r - 1; ++dy)
      for (int dx = -(f + r); dx <= size + f - r - 1; ++dx) {
        if (std::sqrt(dx * dx + dy * dy) > 1.1 * r || !inside(cx + dx, cy + dy)) continue;
        int sum[3] = {}, n = 0;
        for (int by = cy + dy - f; by <= cy + dy + f; ++by)
          for (int bx = cx + dx - f; bx <= cx + dx + f; ++bx) {
            if (!inside(bx, by)) continue;
            ++n;
            for (int c = 0; c < 3; ++c) sum[c] += res.At(bx, by)[c];
          }
        for (int c = 0; c < 3; ++c)
          res.At(cx + dx, cy + dy)[c] = static_cast<std::uint8_t>(static_cast<double>(sum[c]) / n);
      }
  }
  return out;
}

class RainDrops : public testing::Test {
 protected:
  void SetUp() override { FixTickCount(4321u); }
  void TearDown() override { FixTickCount(std::nullopt); }
};

TEST_F(RainDrops, MatchesDropsMadeByHand) {
  const struct {
    int w, h, maxSize, drops, strength;
  } cases[] = {
      {60, 40, 20, 0, 10}, {60, 40, 20, 50, 10},  {60, 40, 20, 100, 10}, {30, 30, 20, 100, 10},
      {60, 40, 60, 10, 1}, {60, 40, 20, 10, 100}, {13, 9, 20, 5, 10},    {1, 1, 20, 0, 10},
      {1, 7, 20, 3, 10},   {7, 1, 20, 3, 10},     {40, 40, 5, 20, 50},
  };
  for (auto c : cases) {
    const Picture source = test::RandomPicture(c.w, c.h, static_cast<unsigned>(c.w * 7 + c.h));
    int lines = 0;
    Result result = E_FAIL;
    const Picture out = test::Run(
        source,
        [&](auto& t, auto& s, int* l) {
          return FxRainDrops(t, s, c.maxSize, c.drops, c.strength, l);
        },
        &result, &lines);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(lines, c.h);
    EXPECT_EQ(out, RainByHand(source, c.maxSize, c.drops, c.strength, 4321u))
        << c.w << "x" << c.h << " maxSize " << c.maxSize << " drops " << c.drops;
  }
}

TEST_F(RainDrops, StrengthAndSmallSizesAreClamped) {
  const Picture source = test::RandomPicture(40, 30, 2);
  auto rain = [&](int maxSize, int strength) {
    return test::Run(source, [&](auto& t, auto& s, int* l) {
      return FxRainDrops(t, s, maxSize, 20, strength, l);
    });
  };
  EXPECT_EQ(rain(20, 0), rain(20, 1));
  EXPECT_EQ(rain(20, 1000), rain(20, 100));
  // Below 5 every drop is 5 across, as at 5 itself.
  for (int maxSize : {4, 1, 0, -1000, INT_MIN}) EXPECT_EQ(rain(maxSize, 10), rain(5, 10));
}

TEST_F(RainDrops, NegativeDropCountLeavesThePicture) {
  const Picture source = test::RandomPicture(20, 10, 4);
  int lines = 0;
  EXPECT_EQ(test::Run(
                source, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, -1, 10, l); },
                nullptr, &lines),
            source);
  EXPECT_EQ(lines, 10);
}

TEST_F(RainDrops, DrawsPerDropAndGivingUpAfterTenThousandTries) {
  // One drop on an empty picture: a size and one placement try.
  const Picture wide = test::RandomPicture(80, 60, 1);
  test::Run(wide, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, 0, 10, l); });
  const int afterOne = crt::rand();
  crt::srand(4321u);
  for (int i = 0; i < 3; ++i) crt::rand();
  EXPECT_EQ(crt::rand(), afterOne);

  // A lone pixel is full after the first drop; the second drop draws its
  // size, tries 10,000 times and no further drop is begun.
  const Picture lone = test::FlatPicture(1, 1, {100, 100, 100});
  Result result = E_FAIL;
  test::Run(
      lone, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, 5, 10, l); }, &result);
  EXPECT_EQ(result, S_OK);
  const int afterFull = crt::rand();
  crt::srand(4321u);
  for (int i = 0; i < 3 + 1 + 2 * 10000; ++i) crt::rand();
  EXPECT_EQ(crt::rand(), afterFull);
}

TEST_F(RainDrops, FlatPictureChangesOnlyAroundTheDrop) {
  const Picture source = test::FlatPicture(80, 60, {120, 120, 120});
  const Picture out =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, 0, 10, l); });
  crt::srand(4321u);
  const int size = static_cast<int>(crt::rand() * (15 / 32767.0) + 5);
  const int cx = static_cast<int>(crt::rand() * (79 / 32767.0));
  const int cy = static_cast<int>(crt::rand() * (59 / 32767.0));
  const int r = size / 2;
  int changed = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool same = std::memcmp(out.pixels.At(x, y), source.pixels.At(x, y), 3) == 0;
      if (!same) {
        ++changed;
        EXPECT_LE(std::hypot(x - cx, y - cy), 1.1 * r) << x << "," << y;
      }
    }
  EXPECT_GT(changed, 0);
}

TEST(RainDropsFailure, NoSourceFails) {
  Picture target = test::FlatPicture(3, 3, {1, 2, 3});
  int lines = 7;
  EXPECT_EQ(FxRainDrops(DrawingContext(&target), DrawingContext(), 20, 5, 10, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(target, test::FlatPicture(3, 3, {1, 2, 3}));
}

}  // namespace
}  // namespace rfx
