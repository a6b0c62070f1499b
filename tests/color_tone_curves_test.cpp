// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "effects/color/color.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::GreyRamp;
using test::ValueAt;

// Runs the tone effects on small known pictures and compares single output values with figures
// worked out beforehand. A grey ramp supplies the input levels for the curve table: the helper
// runs an effect over it, and the test looks up what a given level became. Flat coloured pictures
// then show whether the channels keep their own curves and whether extreme parameters are brought
// into range. A label in the tables names the case when a comparison fails.
template <class Effect>
Picture RunOnRamp(Effect&& effect) {
  return test::Run(GreyRamp(), effect);
}

// Neutral settings must return the input unchanged. Gamma 0.5 squares the level: 128 x 128 / 255
// is 64.25, stored as 64. "Reduce 64" rounds down to multiples of 65: 129 gives 65, 130 stays, and
// 255 gives 3 x 65 = 195.
TEST(ToneCurves, CurveValues) {
  struct Case {
    const char* name;
    Picture result;
    std::vector<std::pair<int, int>> values;  // input -> output
  } cases[] = {
      {"brightness 0",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxBrightness(t, s, 0, l); }),
       {{0, 0}, {77, 77}, {255, 255}}},
      {"brightness -255",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxBrightness(t, s, -255, l); }),
       {{0, 0}, {254, 0}, {255, 0}}},
      {"brightness 255",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxBrightness(t, s, 255, l); }),
       {{0, 255}, {1, 255}}},
      {"contrast 1",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxContrast(t, s, 1, 1, 1, l); }),
       {{0, 0}, {127, 127}, {200, 200}, {255, 255}}},
      {"contrast 0",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxContrast(t, s, 0, 0, 0, l); }),
       {{0, 127}, {255, 127}}},
      {"contrast 2.55",
       RunOnRamp([](auto& t, auto& s, int* l) {
         // About 2.55. The distance from 127 is scaled and loses its fraction: 150 is 23 above, 23
         // x 2.55 = 58.65, and 127 + 58 = 185.
         const float f = 255 * 0.01f;
         return FxContrast(t, s, f, f, f, l);
       }),
       {{0, 0}, {127, 127}, {150, 185}, {255, 255}}},
      {"contrast 0.5",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxContrast(t, s, 0.5f, 0.5f, 0.5f, l); }),
       {{124, 126}, {130, 128}}},
      {"gamma 1",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxGammaAdjust(t, s, 1.0f, l); }),
       {{0, 0}, {128, 128}, {254, 254}, {255, 255}}},
      {"gamma 0.5",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxGammaAdjust(t, s, 50 * 0.01f, l); }),
       {{128, 64}, {0, 0}, {255, 255}}},
      {"gamma 0",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxGammaAdjust(t, s, 0.0f, l); }),
       {{0, 0}, {254, 0}, {255, 255}}},
      {"reduce 0",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxReduceColors(t, s, 0, l); }),
       {{0, 0}, {129, 129}, {255, 255}}},
      {"reduce 255",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxReduceColors(t, s, 255, l); }),
       {{0, 0}, {255, 0}}},
      {"reduce 64",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxReduceColors(t, s, 64, l); }),
       {{64, 0}, {65, 65}, {129, 65}, {130, 130}, {255, 195}}},
      {"8 colors",
       RunOnRamp([](auto& t, auto& s, int* l) { return FxReduceTo8Colors(t, s, l); }),
       {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
  };
  for (const Case& c : cases)
    for (auto [in, out] : c.values) EXPECT_EQ(ValueAt(c.result, in), out) << c.name << " at " << in;
}

TEST(ToneCurves, ContrastTablesFollowTheirChannels) {
  const Picture source = test::FlatPicture(1, 1, {150, 150, 150});
  const Picture result = test::Run(
      source, [](auto& t, auto& s, int* l) { return FxContrast(t, s, 2.0f, 1.0f, 0.0f, l); });
  // 150 is 23 above the pivot 127: doubled it gives 173, times 0 it gives 127. Swapped red and
  // blue tables would give {173, 150, 127}.
  EXPECT_EQ(test::PixelAt(result, 0, 0), (Bgr{127, 150, 173}));  // blue 0, green 1, red 2
}

TEST(ToneCurves, ParametersOutsideTheSliderRangeAreClamped) {
  // Blue 100 is the telling channel. Unclamped, contrast -1 would mirror it to 154; gamma 99 would
  // give about 252, while 232 fits a ceiling of 10.
  const Picture source = test::FlatPicture(2, 1, {100, 0, 255});
  const std::pair<const char*, Bgr> cases[] = {
      {"brightness max", {255, 255, 255}}, {"brightness min", {0, 0, 0}},
      {"contrast -1", {127, 127, 127}},    {"gamma 99", {232, 0, 255}},
      {"reduce -5", {100, 0, 255}},        {"reduce max", {0, 0, 0}}};
  // Must keep the order of the cases above, since the loop pairs the two arrays by index alone.
  const Picture results[] = {
      test::Run(source, [](auto& t, auto& s, int* l) { return FxBrightness(t, s, INT32_MAX, l); }),
      test::Run(source, [](auto& t, auto& s, int* l) { return FxBrightness(t, s, INT32_MIN, l); }),
      test::Run(source, [](auto& t, auto& s, int* l) { return FxContrast(t, s, -1, -1, -1, l); }),
      test::Run(source, [](auto& t, auto& s, int* l) { return FxGammaAdjust(t, s, 99.0f, l); }),
      test::Run(source, [](auto& t, auto& s, int* l) { return FxReduceColors(t, s, -5, l); }),
      test::Run(source,
                [](auto& t, auto& s, int* l) { return FxReduceColors(t, s, INT32_MAX, l); }),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(test::PixelAt(results[i], 1, 0), cases[i].second) << cases[i].first;
}

TEST(ToneCurves, FollowTheFrame) {
  test::ExpectFrameContract("brightness",
                            [](auto& t, auto& s, int* l) { return FxBrightness(t, s, 10, l); });
  // Levels up to 127 go to 0 and the rest to 255, so three channels make 2 x 2 x 2 = 8 colours.
  test::ExpectFrameContract("8 colors",
                            [](auto& t, auto& s, int* l) { return FxReduceTo8Colors(t, s, l); });
}

}  // namespace
}  // namespace rfx
