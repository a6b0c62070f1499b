// SPDX-License-Identifier: MIT
// FxMetallic against a plain version written from its definition: the ramps
// filled index by index, the rotation through a copy, and every pixel looked
// up by hand, run on random pictures of several sizes at many parameter values.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/metallic/metallic.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::RandomPicture;
using test::Size;

// Crossed with the runs in EveryLookMatchesItsPlainVersion, so a large size here is multiplied by
// thousands of calls.
constexpr Size kSizes[] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}};

using Table = std::array<std::uint8_t, 256>;

// Covers levels start to end, both included. Colours are listed red first, while the pixel bytes
// are blue first.
struct Ramp {
  int start, end;
  int startR, startG, startB;
  int endR, endG, endB;
};

// Writes only the levels inside the ramp, so the order of calls decides who owns a shared level.
// An empty or single-level ramp writes nothing, which also keeps the division below from dividing
// by zero. The three tables may be the same object, as in RefBands, because its ramps have equal
// channels.
void RefFillRamp(const Ramp& ramp, Table& red, Table& green, Table& blue) {
  if (ramp.end <= ramp.start) return;
  const double k = 255.0 / (ramp.end - ramp.start);
  for (int i = ramp.start; i <= ramp.end; ++i) {
    const double f = (i - ramp.start) * k;
    // The blend weights add up to 255 but the sum is divided by 256, so even a constant 255 blends
    // to 254. Only the exact tests for 0 and 255 return a full end colour. Halfway up a 0 to 255
    // ramp, f is 127.5 and the result is 32512.5 / 256, cut to 127.
    auto value = [f](int from, int to) {
      if (f == 0) return from;
      if (f == 255) return to;
      return static_cast<int>((to * f + from * (255 - f)) * 0.00390625);
    };
    red[i] = static_cast<std::uint8_t>(value(ramp.startR, ramp.endR));
    green[i] = static_cast<std::uint8_t>(value(ramp.startG, ramp.endG));
    blue[i] = static_cast<std::uint8_t>(value(ramp.startB, ramp.endB));
  }
}

void RefApply(Picture& p, const Table& red, const Table& green, const Table& blue) {
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      std::uint8_t* at = p.pixels.At(x, y);
      at[0] = blue[at[0]];
      at[1] = green[at[1]];
      at[2] = red[at[2]];
    }
}

// Builds a zigzag of rising (even) and falling (odd) bands, each 255 / bands levels wide, then
// rotates it by the shift. Below one band the picture stays as it is and the shift has no effect.
void RefBands(Picture& p, int bands, int shift) {
  if (bands < 1) return;
  const int a = 255 / bands;
  Table table{};
  for (int i = 0; i < bands; ++i) {
    if (i % 2 == 0) {
      // Integer division can leave the top levels outside the last band. Two bands are 127 wide
      // and stop at 254, so level 255 takes its value from here; other levels left over stay 0.
      table[255] = 255;
      RefFillRamp({i * a + 1, (i + 1) * a, 0, 0, 0, 255, 255, 255}, table, table, table);
    } else {
      table[255] = 0;
      RefFillRamp({i * a, (i + 1) * a, 255, 255, 255, 0, 0, 0}, table, table, table);
    }
  }
  // Rotating within one table would read entries already overwritten, hence the copy. Shift 10
  // moves the peak from 127 to 137.
  const Table old = table;
  // Widened before negating, since the absolute value of INT_MIN does not fit in an int.
  const long long magnitude = shift < 0 ? -static_cast<long long>(shift) : shift;
  for (int i = 0; i < 256; ++i) table[(magnitude + i) % 256] = old[i];
  RefApply(p, table, table, table);
}

void RefPalette(Picture& p, const Ramp (&ramps)[3]) {
  Table red{}, green{}, blue{};
  // Ramps must run in ascending order: at the shared levels 55 and 155 the later ramp's exact
  // start colour has to replace the earlier ramp's end.
  for (const Ramp& ramp : ramps) RefFillRamp(ramp, red, green, blue);
  RefApply(p, red, green, blue);
}

constexpr Ramp kGold[3] = {{0, 55, 0, 0, 0, 190, 55, 0},
                           {55, 155, 190, 55, 0, 255, 190, 50},
                           {155, 255, 255, 190, 50, 255, 255, 255}};
constexpr Ramp kIce[3] = {{0, 55, 0, 0, 0, 0, 65, 205},
                          {55, 155, 0, 65, 205, 65, 205, 255},
                          {155, 255, 65, 205, 255, 255, 255, 255}};

// Order matters: the palette is indexed by the grey level the tone curve has already changed.
// Looks other than 2 and 3 stop after the curve.
Picture RefMetallic(const Picture& source, int bands, int shift, int look) {
  Picture p = source;
  // Works for negative counts too: -1 becomes 0 and -3 becomes -2, both of which leave the curve
  // out.
  if (bands % 2 != 0) bands += 1;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      std::uint8_t* at = p.pixels.At(x, y);
      const int m = (at[2] + at[1] + at[0]) / 3;
      at[0] = at[1] = at[2] = static_cast<std::uint8_t>(m);
    }
  RefBands(p, bands, shift);
  if (look == 2) RefPalette(p, kGold);
  if (look == 3) RefPalette(p, kIce);
  return p;
}

using test::FirstDifference;

// The reference itself against worked table entries.
TEST(MetallicReference, PlainTablesGiveTheWorkedEntries) {
  // One pixel per level, so after a lookup pixel v shows table entry v.
  Picture levels(256, 1);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) levels.pixels.At(v, 0)[c] = static_cast<std::uint8_t>(v);
  Picture bands = levels;
  RefBands(bands, 2, 0);
  const std::pair<int, int> curve[] = {{0, 0},     {1, 0},     {2, 2},     {64, 127},
                                       {126, 251}, {127, 255}, {128, 252}, {200, 108},
                                       {253, 2},   {254, 0},   {255, 0}};
  for (auto [level, value] : curve) EXPECT_EQ(bands.pixels.At(level, 0)[0], value) << level;
  auto rgb = [](const Picture& p, int v) {
    const std::uint8_t* at = p.pixels.At(v, 0);
    return std::array<int, 3>{at[2], at[1], at[0]};
  };
  Picture gold = levels, ice = levels;
  RefPalette(gold, kGold);
  RefPalette(ice, kIce);
  EXPECT_EQ(rgb(gold, 55), (std::array<int, 3>{190, 55, 0}));
  EXPECT_EQ(rgb(gold, 56), (std::array<int, 3>{189, 56, 0}));
  EXPECT_EQ(rgb(gold, 100), (std::array<int, 3>{218, 115, 22}));
  EXPECT_EQ(rgb(gold, 155), (std::array<int, 3>{255, 190, 50}));
  EXPECT_EQ(rgb(gold, 156), (std::array<int, 3>{254, 189, 51}));
  // The last ramp spans 100 levels, and 100 * 2.55 in doubles lands just under 255, so the exact
  // end test misses and white blends to 254.
  EXPECT_EQ(rgb(gold, 255), (std::array<int, 3>{254, 254, 254}));
  EXPECT_EQ(rgb(ice, 55), (std::array<int, 3>{0, 65, 205}));
  EXPECT_EQ(rgb(ice, 100), (std::array<int, 3>{29, 127, 226}));
  EXPECT_EQ(rgb(ice, 155), (std::array<int, 3>{65, 205, 255}));
  EXPECT_EQ(rgb(ice, 255), (std::array<int, 3>{254, 254, 254}));
}

TEST(MetallicReference, EveryLookMatchesItsPlainVersion) {
  std::vector<int> shifts;
  for (int s = 0; s <= 255; ++s) shifts.push_back(s);
  for (int s : {-1, -10, -255, -256, -1000, 256, 1000, INT_MAX, INT_MIN + 1}) shifts.push_back(s);
  std::vector<int> bands = {1, 2};
  for (int b : {INT_MIN, -1000, -3, -2, -1, 0, 3, 4, 5, 7, 10, 31, 127, 128, 254, 255, 256, 300})
    bands.push_back(b);
  struct Run {
    int bands, shift;
  };
  std::vector<Run> runs;
  // Every shift runs with one band, which rounds up to two; the other band counts get five shifts
  // each, which keeps the number of runs down.
  for (int s : shifts) runs.push_back({1, s});
  for (int b : bands)
    for (int s : {0, 10, 127, 255, -10}) runs.push_back({b, s});
  unsigned seed = 1;
  for (const Size size : kSizes) {
    Picture source = RandomPicture(size.w, size.h, seed++);
    for (const Run run : runs)
      for (int look : {1, 2, 3, 0, 4, -1}) {
        // Both start at values the checks below reject.
        int lines = -1;
        Result result = E_FAIL;
        const Picture actual = test::Run(
            source,
            [&](auto& t, auto& s, int* l) {
              return FxMetallic(t, s, run.bands, run.shift, look, l);
            },
            &result, &lines);
        ASSERT_EQ(result, S_OK);
        ASSERT_EQ(lines, size.h);
        ASSERT_EQ(FirstDifference(RefMetallic(source, run.bands, run.shift, look), actual), "")
            << "bands " << run.bands << " shift " << run.shift << " look " << look << " on "
            << size.w << "x" << size.h;
      }
  }
}

// Every grey level through every look, so no table entry goes unchecked.
TEST(MetallicReference, EveryGreyLevelMatches) {
  Picture source(256, 1);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) source.pixels.At(v, 0)[c] = static_cast<std::uint8_t>(v);
  // Count 255 rounds up to 256, making bands zero levels wide: no ramp is filled and the whole
  // curve is black.
  for (int bands : {1, 2, 4, 6, 0, 255})
    for (int shift : {0, 1, 10, 200, 255})
      for (int look : {1, 2, 3}) {
        const Picture actual = test::Run(source, [&](auto& t, auto& s, int* l) {
          return FxMetallic(t, s, bands, shift, look, l);
        });
        ASSERT_EQ(FirstDifference(RefMetallic(source, bands, shift, look), actual), "")
            << "bands " << bands << " shift " << shift << " look " << look;
      }
  // An odd band count only reaches the tone curve when called directly.
  for (int bands : {1, 3, 5, 7, 9, 85, 127})
    for (int shift : {0, 10, 255}) {
      // The source is already grey, so both sides can skip the grey step. With three bands of 85
      // levels the last one rises from 171 to 255, an ending that even counts never produce.
      Picture expected = source, actual = source;
      RefBands(expected, bands, shift);
      ApplyMetallicBands(actual.pixels, bands, shift);
      ASSERT_EQ(FirstDifference(expected, actual), "") << "bands " << bands << " shift " << shift;
    }
}

}  // namespace
}  // namespace rfx
