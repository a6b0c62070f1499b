// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "core/pixel.h"
#include "effects/metallic/metallic.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::GreyRamp;
using test::PixelAt;
using test::RandomPicture;

Picture Metallic(const Picture& source, int bands, int shift, int look, Result* result = nullptr) {
  return test::Run(
      source,
      [&](const auto& t, const auto& s, int* lines) {
        return FxMetallic(t, s, bands, shift, look, lines);
      },
      result);
}

// The level each grey level turns into, for a look that keeps grey.
std::vector<int> Curve(int bands, int shift) {
  const Picture out = Metallic(GreyRamp(), bands, shift, 1);
  std::vector<int> curve;
  for (int v = 0; v < 256; ++v) {
    const Bgr p = PixelAt(out, v, 0);
    EXPECT_TRUE(p.b == p.g && p.g == p.r) << v;
    curve.push_back(p.r);
  }
  return curve;
}

TEST(FxMetallic, ZigZagCurveAtSliderZero) {
  const std::vector<int> curve = Curve(1, 0);
  const std::pair<int, int> telling[] = {{0, 0},     {1, 0},     {2, 2},     {64, 127},
                                         {126, 251}, {127, 255}, {128, 252}, {200, 108},
                                         {253, 2},   {254, 0},   {255, 0}};
  for (auto [level, value] : telling) EXPECT_EQ(curve[level], value) << level;
}

TEST(FxMetallic, ShiftRotatesTheCurve) {
  const std::vector<int> base = Curve(2, 0);
  for (int shift : {10, 255, 256, 1000}) {
    const std::vector<int> curve = Curve(2, shift);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(curve[v], base[((v - shift) % 256 + 256) % 256]);
  }
  const std::vector<int> ten = Curve(2, 10);
  EXPECT_EQ(ten[137], 255);
  EXPECT_EQ(ten[10], 0);
  EXPECT_EQ(ten[11], 0);
  // A negative shift turns the same way as its absolute value.
  EXPECT_EQ(Curve(2, -10), ten);
  EXPECT_EQ(Curve(2, INT_MIN), base);
}

TEST(FxMetallic, BandCounts) {
  EXPECT_EQ(Curve(1, 0), Curve(2, 0));
  const std::vector<int> four = Curve(4, 0);
  EXPECT_EQ(four[63], 255);
  EXPECT_EQ(four[189], 255);
  EXPECT_EQ(four[126], 0);
  EXPECT_EQ(four[255], 0);
  EXPECT_EQ(Curve(3, 0), four);
  // Below 1 band (-1 becomes 0, -3 becomes -2) the picture stays grey.
  std::vector<int> identity(256);
  for (int v = 0; v < 256; ++v) identity[v] = v;
  for (int bands : {0, -1, -3, INT_MIN}) EXPECT_EQ(Curve(bands, 50), identity) << bands;
  // With more bands than levels every band is empty: all black (255 rounds up to 256).
  for (int bands : {254, 255, 256, 1000001, INT_MAX}) {
    const std::vector<int> curve = Curve(bands, 3);
    EXPECT_EQ(*std::max_element(curve.begin(), curve.end()), bands == 254 ? 255 : 0) << bands;
  }
}

TEST(FxMetallic, GoldAndIcePalettes) {
  // Without a tone curve the palette shows directly.
  const Picture gold = Metallic(GreyRamp(), 0, 0, 2);
  const Picture ice = Metallic(GreyRamp(), 0, 0, 3);
  auto at = [](const Picture& p, int v) { return PixelAt(p, v, 0); };
  EXPECT_EQ(at(gold, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(at(gold, 55), (Bgr{0, 55, 190}));
  EXPECT_EQ(at(gold, 56), (Bgr{0, 56, 189}));
  EXPECT_EQ(at(gold, 100), (Bgr{22, 115, 218}));
  EXPECT_EQ(at(gold, 155), (Bgr{50, 190, 255}));
  EXPECT_EQ(at(gold, 156), (Bgr{51, 189, 254}));
  EXPECT_EQ(at(gold, 255), (Bgr{254, 254, 254}));
  EXPECT_EQ(at(ice, 55), (Bgr{205, 65, 0}));
  EXPECT_EQ(at(ice, 100), (Bgr{226, 127, 29}));
  EXPECT_EQ(at(ice, 155), (Bgr{255, 205, 65}));
  EXPECT_EQ(at(ice, 255), (Bgr{254, 254, 254}));
  // Through the curve: the white peak at 127 takes the palette's top entry.
  for (int look : {2, 3}) {
    const Picture out = Metallic(GreyRamp(), 1, 0, look);
    EXPECT_EQ(at(out, 127), (Bgr{254, 254, 254}));
    EXPECT_EQ(at(out, 0), (Bgr{0, 0, 0}));
  }
  // Looks other than 2 and 3 add nothing.
  EXPECT_EQ(Metallic(GreyRamp(), 1, 9, 7), Metallic(GreyRamp(), 1, 9, 1));
}

// The one-pass lookup against the plain order of steps on the whole picture:
// grey, tone curve, palette.
TEST(FxMetallic, MatchesGreyThenCurveThenPalette) {
  const Picture source = RandomPicture(17, 11, 4);
  for (int look : {1, 2, 3})
    for (auto [bands, shift] : {std::pair{1, 0}, {1, 77}, {4, 200}, {-2, 5}, {9, 31}}) {
      RowBuffer rows = source.pixels;
      for (int r = 0; r < rows.height; ++r)
        for (int x = 0; x < rows.width; ++x) {
          std::uint8_t* p = rows.At(x, r);
          p[0] = p[1] = p[2] = static_cast<std::uint8_t>(GreyOf(p));
        }
      ApplyMetallicBands(rows, bands % 2 != 0 ? bands + 1 : bands, shift);
      if (look == 2) ApplyGoldPalette(rows);
      if (look == 3) ApplyIcePalette(rows);
      Result result = E_FAIL;
      const Picture out = Metallic(source, bands, shift, look, &result);
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(out.pixels.bytes, rows.bytes) << look << " " << bands << " " << shift;
    }
}

TEST(FxMetallic, FailsWithoutASourcePicture) {
  Picture target = RandomPicture(3, 3, 1);
  const Picture before = target;
  int lines = -1;
  EXPECT_EQ(FxMetallic(DrawingContext(&target), DrawingContext(), 1, 0, 2, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(target, before);
}

}  // namespace
}  // namespace rfx
