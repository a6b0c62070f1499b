// SPDX-License-Identifier: MIT
#include "effects/tones/tones.h"

#include <gtest/gtest.h>

#include <climits>

#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::Effect;
using test::GreyRamp;

// Pixels whose grey level is 0, 1, 20, 126, 127 and 255; the third one has
// three different channels (10 + 20 + 31 = 61, so 20 by truncation).
const Picture kGreyLevels = test::PictureFromLines(
    {{{0, 0, 0}, {1, 1, 2}, {10, 20, 31}, {126, 126, 127}, {127, 127, 128}, {255, 255, 255}}});

// The level is captured by value, so the effect stays usable after this call returns.
Effect GrayTones(int level) {
  return [level](auto& t, auto& s, int* l) { return FxGrayTones(t, s, level, l); };
}

TEST(GrayTones, GreyLevelLightenedOrDarkened) {
  // The expected values are written out by hand. Darkening truncates, so even level -1 takes 255
  // down to 253, as 254 x 255 = 64770 and 64770 >> 8 = 253. Level 128 brings 127 to exactly 255
  // while 126 stops at 254.
  const struct {
    int level;
    int grey[6];  // result for grey levels 0, 1, 20, 126, 127, 255
  } cases[] = {
      {0, {0, 1, 20, 126, 127, 255}},
      {10, {10, 11, 30, 136, 137, 255}},
      {128, {128, 129, 148, 254, 255, 255}},
      {-127, {0, 0, 10, 63, 63, 127}},  // (128 x m) >> 8
      {-1, {0, 0, 19, 125, 126, 253}},  // (254 x m) >> 8
      {-254, {0, 0, 0, 0, 0, 0}},       // (1 x m) >> 8
      {-255, {0, 0, 0, 0, 0, 0}},
      {INT_MAX, {255, 255, 255, 255, 255, 255}},
      {INT_MIN, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Picture result = test::Run(kGreyLevels, GrayTones(c.level));
    // All three channels must equal the one expected grey, which also proves that the unequal
    // third pixel loses its colour.
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(test::PixelAt(result, x, 0), (Bgr{c.grey[x], c.grey[x], c.grey[x]}))
          << "level " << c.level << " pixel " << x;
  }
}

TEST(Sepia, GreyLevelPicksAPointOfTheRamp) {
  const Picture result =
      test::Run(GreyRamp(), [](auto& t, auto& s, int* l) { return FxSepia(t, s, l); });
  // The levels come in neighbouring pairs around each turning point: 10 and 11 where green leaves
  // its floor of 30, 63 and 64 where blue does, 202 and 203 where red saturates, 235 and 236 where
  // green saturates.
  const std::pair<int, Bgr> cases[] = {
      {0, {30, 30, 53}},      {10, {30, 30, 63}},     {11, {30, 31, 64}},
      {33, {30, 53, 86}},     {63, {30, 83, 116}},    {64, {31, 84, 117}},
      {128, {95, 148, 181}},  {202, {169, 222, 255}}, {203, {170, 223, 255}},
      {235, {202, 255, 255}}, {236, {203, 255, 255}}, {255, {222, 255, 255}},
  };
  for (auto [m, expected] : cases) EXPECT_EQ(test::PixelAt(result, m, 0), expected) << "m " << m;

  // A coloured pixel goes by its truncated mean: (0 + 0 + 255) / 3 = 85.
  const Picture red = test::Run(test::FlatPicture(1, 1, {0, 0, 255}),
                                [](auto& t, auto& s, int* l) { return FxSepia(t, s, l); });
  // With m = 85 the channels are 85 - 33 = 52, 85 + 20 = 105 and 85 + 53 = 138.
  EXPECT_EQ(test::PixelAt(red, 0, 0), (Bgr{52, 105, 138}));
}

Effect AmbientLight(PackedColor light, int darkness) {
  return [=](auto& t, auto& s, int* l) { return FxAmbientLight(t, s, light, darkness, l); };
}

TEST(AmbientLight, ChannelsLoseWhatTheLightLacks) {
  const Picture source = test::RandomPicture(9, 5, 29);
  // Darkness 255 is slider 0: no light changes anything.
  for (PackedColor light : {0x000000u, 0x0000FFu, 0x123456u, 0xFFFFFFu})
    EXPECT_EQ(test::Run(source, AmbientLight(light, 255)), source) << std::hex << light;
  // A white light changes nothing at any darkness.
  for (int darkness : {0, 1, 100, 254})
    EXPECT_EQ(test::Run(source, AmbientLight(0xFFFFFF, darkness)), source) << darkness;

  // The channels are listed blue, green, red, whereas PackColor takes red first; keep this in mind
  // when adding rows to the table.
  const Picture pixel = test::FlatPicture(1, 1, {200, 100, 30});
  const struct {
    const char* name;
    PackedColor light;
    int darkness;
    // For the mixed light, blue is 200 - 150 = 50, green stays 100 because its loss of 255 - 200 -
    // 105 is negative and counts as 0, and red is 30 - 50, held at 0.
    Bgr expected;
  } cases[] = {
      {"black light, full", 0x000000, 0, {0, 0, 0}},
      {"red light, full", PackColor(255, 0, 0), 0, {0, 0, 30}},
      // subtrahends: red 255-100-105 = 50, green 0, blue 255-0-105 = 150
      {"mixed light", PackColor(100, 200, 0), 105, {50, 100, 0}},
      {"high bits ignored", 0xFF000000u | PackColor(100, 200, 0), 105, {50, 100, 0}},
      {"darkness below 0", 0x000000, -40, {0, 0, 0}},
      {"darkness above 255", 0x000000, INT_MAX, {200, 100, 30}},
      {"darkness lowest", 0x000000, INT_MIN, {0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(test::PixelAt(test::Run(pixel, AmbientLight(c.light, c.darkness)), 0, 0), c.expected)
        << c.name;
}

Effect ToneAdjust(PackedColor tone, int amount) {
  return [=](auto& t, auto& s, int* l) { return FxToneAdjust(t, s, tone, amount, l); };
}

TEST(ToneAdjust, MixesTowardTheTone) {
  const Picture source = test::RandomPicture(9, 5, 30);
  // Amount 0 must return the source exactly. Scaling by 255 and shifting by 8 alone would not do,
  // as it turns 200 into 199.
  EXPECT_EQ(test::Run(source, ToneAdjust(0, 0)), source);
  // A negative amount counts as 0, so the tone has no influence.
  EXPECT_EQ(test::Run(source, ToneAdjust(0x123456, -9)), source);
  // Tone 255 is pure red, and the full amount must reach 255 itself, not the 254 that (255 x 255)
  // >> 8 gives.
  EXPECT_EQ(test::Run(source, ToneAdjust(255, 255)), test::FlatPicture(9, 5, {0, 0, 255}));
  EXPECT_EQ(test::Run(source, ToneAdjust(0xFF123456u, INT_MAX)),
            test::FlatPicture(9, 5, {0x12, 0x34, 0x56}));

  // Slider 128: R = (127 R + 16384) >> 8, G = (127 G) >> 8, B = (127 B) >> 8.
  const Picture pixel = test::FlatPicture(1, 1, {200, 100, 30});
  // Worked through: 25400 >> 8 = 99 for blue, 12700 >> 8 = 49 for green, and (3810 + 16384) >> 8 =
  // 78 for red.
  EXPECT_EQ(test::PixelAt(test::Run(pixel, ToneAdjust(128, 128)), 0, 0), (Bgr{99, 49, 78}));
  // Weight 1 (amount 254): (v + 254 x tone) >> 8.
  EXPECT_EQ(test::PixelAt(test::Run(pixel, ToneAdjust(PackColor(255, 0, 255), 254)), 0, 0),
            (Bgr{253, 0, 253}));
}

TEST(Tones, ReportLinesAndFailWithoutSource) {
  // Each tone routine has one entry, so a new routine needs its own line here to come under the
  // shared check.
  const std::pair<const char*, Effect> effects[] = {
      {"gray", GrayTones(5)},
      {"sepia", [](auto& t, auto& s, int* l) { return FxSepia(t, s, l); }},
      {"ambient", AmbientLight(0x102030, 10)},
      {"tone", ToneAdjust(0x102030, 10)},
  };
  for (const auto& [name, effect] : effects) test::ExpectFrameContract(name, effect);
}

}  // namespace
}  // namespace rfx
