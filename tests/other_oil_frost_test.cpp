// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "effects/other/other.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::PixelAt;

int Intensity(const std::uint8_t* p) {
  return static_cast<int>((p[1] * 0.59 + p[2] * 0.3) + p[0] * 0.11);
}

// The windows rebuilt from scratch for every pixel, classes scanned in full.
Picture OilPaintByHand(const Picture& picture, int radius, int levels) {
  const RowBuffer& src = picture.pixels;
  Picture out = picture;
  const int w = src.width, h = src.height;
  const double q = levels / 255.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<unsigned> count(levels + 1), r(levels + 1), g(levels + 1), b(levels + 1);
      for (int i = x - radius; i <= x + radius; ++i)
        for (int j = y - radius; j <= y + radius; ++j) {
          if (i < 0 || j < 0 || i >= w || j >= h) continue;
          const std::uint8_t* p = src.At(i, j);
          const int c = static_cast<int>(Intensity(p) * q);
          ++count[c];
          b[c] += p[0];
          g[c] += p[1];
          r[c] += p[2];
        }
      int best = 0;
      for (int c = 1; c <= levels; ++c)
        if (count[c] > count[best]) best = c;
      std::uint8_t* o = out.pixels.At(x, y);
      o[0] = static_cast<std::uint8_t>(b[best] / count[best]);
      o[1] = static_cast<std::uint8_t>(g[best] / count[best]);
      o[2] = static_cast<std::uint8_t>(r[best] / count[best]);
    }
  return out;
}

Picture FrostGlassByHand(const Picture& picture, int radius) {
  const RowBuffer& src = picture.pixels;
  Picture out = picture;
  const int w = src.width, h = src.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned count[256] = {}, r[256] = {}, g[256] = {}, b[256] = {};
      unsigned n = 0;
      for (int i = x - radius; i <= x + radius; ++i)
        for (int j = y - radius; j <= y + radius; ++j) {
          if (i < 0 || j < 0 || i >= w || j >= h) continue;
          const std::uint8_t* p = src.At(i, j);
          const int c = Intensity(p);
          ++n;
          ++count[c];
          b[c] += p[0];
          g[c] += p[1];
          r[c] += p[2];
        }
      const double scale = n * 0.000030517578125;
      int k = -1;
      for (unsigned draws = 1; draws <= n + 1; ++draws) {
        const unsigned m = static_cast<unsigned>((crt::rand() + 1) * scale);
        unsigned total = 0;
        int c = 0;
        while (true) {
          total += count[c];
          if (total >= m) break;
          ++c;
        }
        if (count[c]) {
          k = c;
          break;
        }
      }
      if (k < 0) continue;  // keeps its own colour
      std::uint8_t* o = out.pixels.At(x, y);
      o[0] = static_cast<std::uint8_t>(b[k] / count[k]);
      o[1] = static_cast<std::uint8_t>(g[k] / count[k]);
      o[2] = static_cast<std::uint8_t>(r[k] / count[k]);
    }
  return out;
}

TEST(OilPaint, MatchesWindowsRebuiltForEveryPixel) {
  const struct {
    int w, h, radius, levels, usedRadius, usedLevels;
  } cases[] = {
      {13, 9, 2, 128, 2, 128}, {13, 9, 2, 0, 2, 10},     {13, 9, 1, 255, 1, 255},
      {17, 11, 5, 37, 5, 37},  {17, 11, 0, 999, 1, 255}, {6, 5, 99, -3, 5, 10},
      {1, 1, 2, 100, 2, 100},  {1, 7, 3, 50, 3, 50},     {7, 1, 3, 50, 3, 50},
  };
  for (auto c : cases) {
    const Picture source = test::RandomPicture(c.w, c.h, static_cast<unsigned>(c.w * c.h));
    int lines = 0;
    const Picture out = test::Run(
        source, [&](auto& t, auto& s, int* l) { return FxOilPaint(t, s, c.radius, c.levels, l); },
        nullptr, &lines);
    EXPECT_EQ(lines, c.h);
    EXPECT_EQ(out, OilPaintByHand(source, c.usedRadius, c.usedLevels))
        << c.w << "x" << c.h << " radius " << c.radius << " levels " << c.levels;
  }
}

TEST(OilPaint, TieTakesTheDarkerClassAndFlatStaysFlat) {
  // Every window holds one dark and one bright pixel: the dark class wins.
  const Picture source = test::PictureFromLines({{{10, 20, 30}, {200, 210, 220}}});
  const Picture out =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxOilPaint(t, s, 2, 10, l); });
  EXPECT_EQ(PixelAt(out, 0, 0), (Bgr{10, 20, 30}));
  EXPECT_EQ(PixelAt(out, 1, 0), (Bgr{10, 20, 30}));
  const Picture flat = test::FlatPicture(13, 9, {7, 77, 177});
  EXPECT_EQ(test::Run(flat, [](auto& t, auto& s, int* l) { return FxOilPaint(t, s, 2, 255, l); }),
            flat);
}

TEST(FrostGlass, MatchesWindowsRebuiltForEveryPixelAndContinuesTheSequence) {
  const struct {
    int w, h, radius, usedRadius;
  } cases[] = {{13, 9, 1, 1},  {13, 9, 0, 1}, {23, 19, 10, 10}, {23, 19, 99, 10},
               {17, 11, 4, 4}, {1, 1, 1, 1},  {1, 7, 2, 2},     {7, 1, 2, 2}};
  for (auto c : cases) {
    // Dark pictures, so that intensity 0 occurs and the draws of 0 take both roads.
    Picture source = test::RandomPicture(c.w, c.h, static_cast<unsigned>(c.w + c.h));
    for (auto& byte : source.pixels.bytes) byte = static_cast<std::uint8_t>(byte % 4);
    for (const Picture& picture : {source, test::RandomPicture(c.w, c.h, 3)}) {
      crt::srand(99);
      const Picture expected = FrostGlassByHand(picture, c.usedRadius);
      const int next = crt::rand();
      crt::srand(99);
      int lines = 0;
      const Picture out = test::Run(
          picture, [&](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, c.radius, l); },
          nullptr, &lines);
      EXPECT_EQ(lines, c.h);
      EXPECT_EQ(out, expected) << c.w << "x" << c.h << " radius " << c.radius;
      EXPECT_EQ(crt::rand(), next) << "draws made";
    }
  }
}

TEST(FrostGlass, EmptyDrawsKeepTheOwnColour) {
  // A lone pixel: n = 1, and a draw gives 1 only for the largest value, so
  // both draws land on the empty class 0 for this seed.
  const Picture lone = test::FlatPicture(1, 1, {40, 50, 60});
  crt::srand(5);
  const int first = crt::rand(), second = crt::rand(), third = crt::rand();
  ASSERT_LT(first, 32767);
  ASSERT_LT(second, 32767);
  crt::srand(5);
  EXPECT_EQ(test::Run(lone, [](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, 1, l); }),
            lone);
  EXPECT_EQ(crt::rand(), third);

  // With a black pixel in the window a draw of 0 takes the black class.
  const Picture pair = test::PictureFromLines({{{0, 0, 0}, {255, 255, 255}}});
  crt::srand(5);
  const Picture out =
      test::Run(pair, [](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, 1, l); });
  EXPECT_EQ(PixelAt(out, 0, 0), (Bgr{0, 0, 0}));  // any draw below 2 takes the black class
}

TEST(FrostGlass, DrainsTheQueueAfterEveryPixelAndFlatStaysFlat) {
  int drained = 0;
  RunSettings settings;
  settings.drainMessages = [&] { ++drained; };
  RunContext run(std::move(settings));
  const RunScope scope(run);
  const Picture flat = test::FlatPicture(13, 9, {7, 77, 177});
  EXPECT_EQ(test::Run(flat, [](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, 3, l); }),
            flat);
  EXPECT_EQ(drained, 13 * 9);
}

TEST(OilFrost, NoSourceFails) {
  const Picture before = test::FlatPicture(3, 3, {1, 2, 3});
  Picture target = before;
  int lines = 7;
  EXPECT_EQ(FxOilPaint(DrawingContext(&target), DrawingContext(), 2, 50, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  lines = 7;
  EXPECT_EQ(FxFrostGlass(DrawingContext(&target), DrawingContext(), 2, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(target, before);
}

}  // namespace
}  // namespace rfx
