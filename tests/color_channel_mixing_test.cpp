// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "effects/color/color.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::Effect;

// Takes the channels in red, green, blue order and stores them in Bgr's blue, green, red order, so
// the tables below can be read as ordinary RGB.
Bgr Rgb(int r, int g, int b) { return {b, g, r}; }

// The amount is captured by value because the returned effect runs later, once per Apply call. It
// is passed on unclamped, so the cases exercise the routine's own limits.
Effect Shift(int amount) {
  return [=](auto& t, auto& s, int* l) { return FxShiftEffect(t, s, amount, l); };
}
Effect Saturation(int amount) {
  return [=](auto& t, auto& s, int* l) { return FxSaturation(t, s, amount, l); };
}
Effect Hue(int angle) {
  return [=](auto& t, auto& s, int* l) { return FxHueAdjust(t, s, angle, l); };
}
Effect Balance(int red, int green, int blue) {
  return [=](auto& t, auto& s, int* l) { return FxColorBalance(t, s, red, green, blue, l); };
}
Effect WebColors() {
  return [](auto& t, auto& s, int* l) { return FxWebColorsMode(t, s, l); };
}

// The effect applied to one pixel, placed among other pixels so that a rule
// that looked at a neighbour would show.
Bgr Apply(const Effect& effect, Bgr in) {
  // The tested pixel stands at the middle left and again at the lower right, with different
  // neighbours each time.
  const Picture source = test::PictureFromLines(
      {{Rgb(9, 99, 199), Rgb(250, 5, 60)}, {in, Rgb(0, 255, 128)}, {Rgb(77, 77, 77), in}});
  // Starting from -1 and E_FAIL means an effect that never reports its outcome fails the checks
  // below.
  int lines = -1;
  Result result = E_FAIL;
  const Picture out = test::Run(source, effect, &result, &lines);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(lines, 3);
  // Equal inputs must give equal outputs wherever they stand; a rule that read a neighbour would
  // split the two.
  EXPECT_EQ(test::PixelAt(out, 0, 1), test::PixelAt(out, 1, 2));
  return test::PixelAt(out, 0, 1);
}

TEST(ChannelMixing, PixelRules) {
  // The expected mixes fit weights of 255 - w and w over 256, truncated, with exact ends at 0 and
  // 255. Shift 128 on (0, 255, 0) gives blue 255 x 128 / 256 = 127, then green (255 x 127 + 127 x
  // 128) / 256 = 190.
  const Bgr colour = Rgb(200, 100, 30);
  struct Case {
    const char* name;
    Effect effect;
    Bgr in, out;
  } cases[] = {
      {"shift 0", Shift(0), colour, colour},
      {"shift 255: blue takes green", Shift(255), colour, Rgb(200, 100, 100)},
      {"shift 128 uses the new blue", Shift(128), Rgb(0, 255, 0), Rgb(0, 190, 127)},
      {"shift clamps above", Shift(1000), colour, Rgb(200, 100, 100)},
      {"shift clamps below", Shift(-5), colour, colour},

      {"saturation 0", Saturation(0), Rgb(200, 100, 60), Rgb(200, 100, 60)},
      {"saturation 255", Saturation(255), Rgb(200, 100, 60), Rgb(255, 79, 0)},
      {"saturation 255 pure red", Saturation(255), Rgb(255, 0, 0), Rgb(255, 0, 0)},
      {"saturation -255 is grey", Saturation(-255), Rgb(200, 100, 60), Rgb(120, 120, 120)},
      {"saturation clamps below", Saturation(-9999), Rgb(200, 100, 60), Rgb(120, 120, 120)},
      {"saturation 512", Saturation(512), Rgb(200, 100, 60), Rgb(255, 59, 0)},
      {"saturation clamps above", Saturation(9999), Rgb(200, 100, 60), Rgb(255, 59, 0)},
      // The mix divides by 256, so grey loses a step at any other weight.
      {"saturation grey 0", Saturation(0), Rgb(100, 100, 100), Rgb(100, 100, 100)},
      {"saturation grey 1", Saturation(1), Rgb(100, 100, 100), Rgb(99, 99, 99)},
      {"saturation grey 255", Saturation(255), Rgb(200, 200, 200), Rgb(199, 199, 199)},

      {"hue 0", Hue(0), colour, colour},
      {"hue 49", Hue(49), colour, Rgb(200, 197, 30)},
      {"hue 50", Hue(50), colour, Rgb(200, 200, 30)},
      {"hue 100", Hue(100), colour, Rgb(30, 200, 30)},
      {"hue 150", Hue(150), colour, Rgb(30, 200, 200)},
      {"hue 200", Hue(200), colour, Rgb(30, 30, 200)},
      {"hue 250", Hue(250), colour, Rgb(200, 30, 200)},
      {"hue 299", Hue(299), colour, Rgb(200, 30, 33)},
      {"hue 300", Hue(300), colour, Rgb(200, 30, 30)},
      {"hue 349", Hue(349), colour, Rgb(200, 98, 30)},
      {"hue 350", Hue(350), colour, colour},
      {"hue clamps above", Hue(5000), colour, colour},
      {"hue clamps below", Hue(-5), colour, colour},

      {"balance 0", Balance(0, 0, 0), colour, colour},
      {"balance 255", Balance(255, 255, 255), colour, Rgb(255, 255, 255)},
      {"balance per channel", Balance(-100, 20, 1), colour, Rgb(100, 120, 31)},
      {"balance low 16 bits", Balance(65536 + 5, 0xFFFF, -65536), colour, Rgb(205, 99, 30)},
      {"balance -32768", Balance(0x18000, -32768, 0x8000), colour, Rgb(0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.effect, c.in), c.out) << c.name;
}

TEST(ChannelMixing, WebColorsLevels) {
  // Column v holds level v in all three channels, so one run covers every possible byte.
  Picture ramp(256, 1);
  for (int v = 0; v < 256; ++v) std::fill_n(ramp.pixels.At(v, 0), 3, static_cast<std::uint8_t>(v));
  const Picture out = test::Run(ramp, WebColors());
  // Each of the six output levels is listed with its first and last input, so a threshold that is
  // off by one fails at 25 against 26, 76 against 77 and so on.
  const int edges[][2] = {{0, 0},     {25, 0},    {26, 51},   {76, 51},   {77, 102},  {127, 102},
                          {128, 153}, {178, 153}, {179, 204}, {229, 204}, {230, 255}, {255, 255}};
  for (auto [in, expected] : edges)
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_EQ(out.pixels.At(in, 0)[channel], expected) << in;
}

TEST(ChannelMixing, NoSourcePictureFailsAndLeavesTarget) {
  for (const Effect& effect :
       {Shift(100), Saturation(100), Hue(100), Balance(9, 9, 9), WebColors()}) {
    // The effect writes through a pointer to target, so an untouched copy is kept for the
    // comparison.
    const Picture before = test::FlatPicture(3, 2, {10, 20, 30});
    Picture target = before;
    // A failing effect must still write the line count: 0 has to replace the -1.
    int lines = -1;
    EXPECT_EQ(effect(DrawingContext(&target), DrawingContext(), &lines), E_FAIL);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(target, before);
  }
}

}  // namespace
}  // namespace rfx
