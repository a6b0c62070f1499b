// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>

#include "core/clock.h"
#include "core/random.h"
#include "effects/other/other.h"
#include "other_references.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::Effect;
using test::GreyRamp;
using test::ValueAt;

// Each output is the distance between the input and the level, with the level first held to
// 0..255. At level 128 an input of 127 and one of 129 both give 1.
Effect Invertion(int level) {
  return [=](auto& t, auto& s, int* l) { return FxInvertionAdjust(t, s, level, l); };
}
// A non-zero argument inverts the values from 128 up, zero those below 128: 200 becomes 255 - 200
// = 55 in the first case and stays 200 in the second.
Effect Solarize(int invertHigh) {
  return [=](auto& t, auto& s, int* l) { return FxSolarize(t, s, invertHigh, l); };
}
// Values up to 127 rise by the amount and higher ones fall by it, and neither side passes 127.
// With 100, 27 reaches 127, 200 stops at 127 and 255 ends at 155.
Effect Fog(int amount) {
  return [=](auto& t, auto& s, int* l) { return FxFogEffect(t, s, amount, l); };
}

TEST(PointColors, ChannelCurves) {
  const struct {
    const char* name;
    Effect effect;
    std::vector<std::pair<int, int>> values;  // input -> output
  } cases[] = {
      {"invertion 0", Invertion(0), {{0, 0}, {77, 77}, {255, 255}}},
      {"invertion 255", Invertion(255), {{0, 255}, {77, 178}, {255, 0}}},
      {"invertion 128", Invertion(128), {{0, 128}, {127, 1}, {128, 0}, {129, 1}, {255, 127}}},
      {"invertion below 0", Invertion(INT_MIN), {{0, 0}, {200, 200}}},
      {"invertion above 255", Invertion(INT_MAX), {{0, 255}, {200, 55}}},
      {"solarize high", Solarize(1), {{0, 0}, {127, 127}, {128, 127}, {255, 0}}},
      {"solarize high -3", Solarize(-3), {{127, 127}, {128, 127}, {200, 55}}},
      {"solarize low", Solarize(0), {{0, 255}, {127, 128}, {128, 128}, {255, 255}}},
      {"fog 0", Fog(0), {{0, 0}, {127, 127}, {128, 128}, {255, 255}}},
      {"fog 1", Fog(1), {{0, 1}, {126, 127}, {127, 127}, {128, 127}, {129, 128}}},
      {"fog 100", Fog(100), {{0, 100}, {27, 127}, {28, 127}, {127, 127}, {200, 127}, {255, 155}}},
      // A negative amount pushes away from 127, clamped to the channel range.
      {"fog -10", Fog(-10), {{5, 0}, {100, 90}, {127, 117}, {128, 138}, {250, 255}}},
      {"fog max", Fog(INT_MAX), {{0, 127}, {128, 127}, {255, 127}}},
      {"fog min", Fog(INT_MIN), {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
  };
  for (const auto& c : cases) {
    const Picture result = test::Run(GreyRamp(), c.effect);
    for (auto [in, out] : c.values) EXPECT_EQ(ValueAt(result, in), out) << c.name << " at " << in;
  }
}

TEST(PointColors, SolarizeTestsEachChannelOnItsOwn) {
  const Picture pixel = test::FlatPicture(1, 1, {10, 200, 128});
  // Blue 10 lies below the split and stays, green 200 turns into 55 and red 128 into 127. The
  // opposite setting changes blue alone, to 245.
  EXPECT_EQ(test::PixelAt(test::Run(pixel, Solarize(1)), 0, 0), (Bgr{10, 55, 127}));
  EXPECT_EQ(test::PixelAt(test::Run(pixel, Solarize(0)), 0, 0), (Bgr{245, 200, 128}));
  // Every slider position but 1 passes a non-zero value and gives one picture.
  const Picture source = test::RandomPicture(7, 4, 41);
  // The xor turns position 0 into 1, 1 into 0, 2 into 3 and 10 into 11. The loop starts at 2
  // because position 1 is the one that selects the low half.
  const Picture bright = test::Run(source, Solarize(0 ^ 1));
  for (int s = 2; s <= 10; ++s) EXPECT_EQ(test::Run(source, Solarize(s ^ 1)), bright) << s;
}

Effect Monochrome(int threshold) {
  return [=](auto& t, auto& s, int* l) { return FxMonochrome(t, s, threshold, l); };
}

TEST(PointColors, MonochromeSplitsAtTheTruncatedMean) {
  // Channel sums 0, 2, 3, 301, 302, 303, 765; means 0, 0, 1, 100, 100, 101, 255.
  const Picture source = test::PictureFromLines({{{0, 0, 0},
                                                  {1, 1, 0},
                                                  {1, 1, 1},
                                                  {100, 100, 101},
                                                  {100, 101, 101},
                                                  {101, 101, 101},
                                                  {255, 255, 255}}});
  // A pixel turns white when its mean is above the threshold, not equal to it: at 100 the sum 302
  // truncates to 100 and stays black, while 303 gives 101 and turns white. Negative thresholds act
  // as 0, since a mean of 0 stays black even at -50.
  const struct {
    int threshold;
    int white[7];
  } cases[] = {
      {0, {0, 0, 1, 1, 1, 1, 1}},       {-50, {0, 0, 1, 1, 1, 1, 1}},
      {100, {0, 0, 0, 0, 0, 1, 1}},     {254, {0, 0, 0, 0, 0, 0, 1}},
      {255, {0, 0, 0, 0, 0, 0, 0}},     {INT_MAX, {0, 0, 0, 0, 0, 0, 0}},
      {INT_MIN, {0, 0, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    const Picture result = test::Run(source, Monochrome(c.threshold));
    for (int x = 0; x < 7; ++x) {
      const int v = c.white[x] ? 255 : 0;
      EXPECT_EQ(test::PixelAt(result, x, 0), (Bgr{v, v, v}))
          << "threshold " << c.threshold << " pixel " << x;
    }
  }
}

Effect ReplaceColor(PackedColor match, PackedColor replacement, int tolerance) {
  return [=](auto& t, auto& s, int* l) {
    return FxReplaceColor(t, s, match, replacement, tolerance, l);
  };
}

TEST(PointColors, ReplaceColorBandIsInclusiveAndLopsided) {
  // Red varies, green and blue sit on the match colour (r 100, g 0, b 255).
  const Picture source = test::PictureFromLines({{{255, 0, 96},
                                                  {255, 0, 97},
                                                  {255, 0, 100},
                                                  {255, 0, 102},
                                                  {255, 0, 103},
                                                  {255, 3, 100},
                                                  {252, 0, 100},
                                                  {250, 0, 100}}});
  const PackedColor match = PackColor(100, 0, 255);
  // PackColor takes red, green, blue but Bgr lists blue first, so a replaced pixel reads back as
  // {3, 2, 1}.
  const PackedColor fresh = PackColor(1, 2, 3);
  // The tolerance counts in steps of two, each worth 2.55, which is why 3 behaves like 2 and 1
  // like 0. Both limits are truncated: red 100 gives 97.45 and 102.55, hence 97..102, three below
  // the match but only two above.
  const struct {
    const char* name;
    PackedColor match;
    int tolerance;
    int replaced[8];
  } cases[] = {
      {"slider 0", match, 0, {0, 0, 1, 0, 0, 0, 0, 0}},
      {"slider 1", match, 1, {0, 0, 1, 0, 0, 0, 0, 0}},
      // d = 2.55: red 97..102, green 0..2, blue 252..255
      {"slider 2", match, 2, {0, 1, 1, 1, 0, 0, 1, 0}},
      {"slider 3", match, 3, {0, 1, 1, 1, 0, 0, 1, 0}},
      // d = 5.1: red 94..105, green 0..5, blue 249..255
      {"slider 4", match, 4, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"high bits ignored", 0xFF000000u | match, 2, {0, 1, 1, 1, 0, 0, 1, 0}},
      {"slider 254", PackColor(0, 255, 0), 254, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"largest tolerance", PackColor(0, 255, 0), INT_MAX, {1, 1, 1, 1, 1, 1, 1, 1}},
      // A negative tolerance turns the band inside out: nothing matches.
      {"negative tolerance", match, -2, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"lowest tolerance", match, INT_MIN, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Picture result = test::Run(source, ReplaceColor(c.match, fresh, c.tolerance));
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(test::PixelAt(result, x, 0),
                (c.replaced[x] ? Bgr{3, 2, 1} : test::PixelAt(source, x, 0)))
          << c.name << " pixel " << x;
  }
}

TEST(PointColors, ReplaceColorBandStopsAtTheChannelEnds) {
  // d = 2.55 around (r 0, g 255, b 1): red 0..2, green 252..255, blue 0..3.
  const Picture source =
      test::PictureFromLines({{{0, 255, 0}, {3, 252, 2}, {4, 255, 0}, {0, 251, 0}, {0, 255, 3}}});
  const Picture result = test::Run(source, ReplaceColor(PackColor(0, 255, 1), 0, 2));
  // Pixel 1 sits on a limit in all three channels at once. The last three each miss by one in a
  // single channel: blue 4, green 251 and red 3.
  const bool replaced[] = {true, true, false, false, false};
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(test::PixelAt(result, x, 0) == (Bgr{0, 0, 0}), replaced[x]) << "pixel " << x;
}

// TearDown runs even when a test stops early, so a fixed tick count can't leak into the next test.
class RandomPointsTest : public ::testing::Test {
 protected:
  void TearDown() override { FixTickCount(std::nullopt); }
};

Effect RandomPoints(int spacing, PackedColor color) {
  return [=](auto& t, auto& s, int* l) { return FxRandomPoints(t, s, spacing, color, l); };
}

TEST_F(RandomPointsTest, OneDrawPerPixelFromTheTickCount) {
  const Picture source = test::RandomPicture(7, 3, 43);
  // The set high byte must not matter, neither to the effect nor to the pixels it paints.
  const PackedColor color = 0xFF000000u | PackColor(10, 20, 30);
  for (int spacing : {3, 7, 255}) {
    // The tick count is the seed, and adding the spacing gives each case its own sequence.
    FixTickCount(1234u + spacing);
    const Picture result = test::Run(source, RandomPoints(spacing, color));
    EXPECT_EQ(result, test::RefRandomPoints(source, spacing, color, 1234u + spacing)) << spacing;
    // The generator is left after the last of the 21 draws.
    crt::srand(1234u + spacing);
    // One draw for each of the 7 x 3 pixels, painted or not.
    for (int i = 0; i < 21; ++i) crt::rand();
    const int next = crt::rand();
    // The same tick again makes the effect reseed itself, so the draws just made here don't shift
    // its sequence. If it drew once more or less than 21 times, the next value would differ.
    FixTickCount(1234u + spacing);
    test::Run(source, RandomPoints(spacing, color));
    EXPECT_EQ(crt::rand(), next) << spacing;
  }
  FixTickCount(99u);
  EXPECT_EQ(test::Run(source, RandomPoints(INT_MAX, color)),
            test::RefRandomPoints(source, INT_MAX, color, 99u));
}

// The clock isn't fixed, since at a spacing of 2 or less the result doesn't depend on the draws.
TEST_F(RandomPointsTest, SmallSpacingPaintsEverything) {
  const Picture source = test::RandomPicture(6, 5, 44);
  for (int spacing : {INT_MIN, 0, 1, 2})
    EXPECT_EQ(test::Run(source, RandomPoints(spacing, PackColor(9, 8, 7))),
              test::FlatPicture(6, 5, {7, 8, 9}))
        << spacing;
}

TEST_F(RandomPointsTest, FailedRunLeavesTheGeneratorAlone) {
  FixTickCount(5u);
  // Seed 77 differs from the tick count of 5 on purpose: an effect that seeded or drew before it
  // noticed the missing source would change the next value.
  crt::srand(77u);
  const int first = crt::rand();
  crt::srand(77u);
  Picture target = test::FlatPicture(2, 2, {1, 2, 3});
  int lines = -1;
  EXPECT_EQ(FxRandomPoints(DrawingContext(&target), DrawingContext(), 3, 0, &lines), E_FAIL);
  EXPECT_EQ(crt::rand(), first);
}

TEST(PointColors, ReportLinesAndFailWithoutSource) {
  // One entry for each effect helper above; a new helper needs its own to get the shared checks.
  const std::pair<const char*, Effect> effects[] = {
      {"invertion", Invertion(10)},        {"monochrome", Monochrome(10)},
      {"replace", ReplaceColor(0, 0, 10)}, {"random", RandomPoints(10, 0)},
      {"solarize", Solarize(1)},           {"fog", Fog(10)},
  };
  for (const auto& [name, effect] : effects) test::ExpectFrameContract(name, effect);
}

}  // namespace
}  // namespace rfx
