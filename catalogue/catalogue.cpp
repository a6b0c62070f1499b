// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "effects/blend/blend.h"
#include "effects/blur/blur.h"
#include "effects/color/color.h"
#include "effects/distortion/distortion.h"
#include "effects/edges/edges.h"
#include "effects/image/image.h"
#include "effects/metallic/metallic.h"
#include "effects/other/other.h"
#include "effects/tones/tones.h"
#include "effects/waves/waves.h"

namespace rfx {

// Holds the effect menu as one constant table and answers lookups in it. The builders Slider and
// Plain turn short entries into rows of plain function pointers: a slider position goes through
// the entry's value function, whose result feeds both the label text and the effect routine. Rows
// are found by id or by label. A row without a slider has no label function, and the text-art row
// has no run function either, so both need a test before a call. PositionShowing goes the other
// way, from a shown value to its position, by reading the labels back.
std::string IntText(int value) { return std::to_string(value); }

// The largest float has 39 digits before the point, so with sign, point, two decimals and the
// closing zero byte it takes 44 characters and fits the 64. Widening to double is exact, so the
// only rounding is the one to two decimals.
std::string TwoDecimals(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

// nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4. In the "More Blur" row position 5 (0.5) therefore still
// shows 0, while position 6 shows 1.
int Nearest(double value) { return static_cast<int>(std::nearbyint(value)); }

namespace {

// A number as a user would write it back: 300, -0.5, 0.505.
std::string NumberText(double value) {
  char text[64];
  // Fifteen significant digits are as many as a double is sure to give back unchanged, so 0.505
  // prints as "0.505"; with 17 digits the binary remainder would show up in the messages.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// A decimal number ("-20", "+0.5", "2.55"), whatever the locale; none for
// anything else (blanks, hexadecimal, infinities, NaN).
std::optional<double> ParseDecimal(std::string_view text) {
  // from_chars takes a leading minus but no plus, so one plus is dropped first. A second one fails
  // the character test on the next line.
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars alone would accept "inf" and "nan"; letting through only digits, signs, points and
  // exponent letters keeps them out. An exponent may be negative ("5e-1" is 0.5), but a plus
  // inside the text is refused.
  if (text.find_first_not_of("-.0123456789eE") != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "1.2.3" stops after "1.2" and is refused. A value too
  // large for a double sets error and is refused as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

namespace {

// The value label of a slider value: an int in decimal, a real number with
// two decimals of its single-precision value. (A double row's label is the
// single-precision product written with two decimals; rounding the double
// gives the same text at every position of those rows.)
std::string ValueText(int value) { return IntText(value); }
std::string ValueText(float value) { return TwoDecimals(value); }
std::string ValueText(double value) { return TwoDecimals(static_cast<float>(value)); }

// The leading fields of a row, grouped so that Slider and Plain entries can write them in one pair
// of braces. An entry that leaves out takes gets 0: no colour, no second picture, no random
// numbers.
struct Item {
  int id;
  const char* menu;
  const char* label;
  unsigned takes = 0;
};

// The kind follows from the takes bits, so a row built here with a second picture cannot end up as
// Standard. Ascii never comes from this function; the row of that kind is written out in full in
// the table.
constexpr RunKind KindOf(const Item& item) {
  return item.takes & kTakesSecondPicture ? RunKind::Blend : RunKind::Standard;
}

// A row with a slider. Value turns the position s into the value it stands
// for (an int, a single-precision float or a double, computed as the row
// writes it); the value label shows that value, and Routine hands it to the
// effect routine.
template <class Value, class Routine>
constexpr EffectRow Slider(Item item, const char* name, int max, Value, Routine) {
  // The two function objects are passed only for their types. The lambdas below create fresh ones
  // with Value{} and Routine{}, so they capture nothing and convert to the plain function pointers
  // of EffectRow. An entry's lambda must therefore have no captures itself. The type Value returns
  // (int, float or double) picks the ValueText overload and so the form of the label.
  return {item.id,
          item.menu,
          item.label,
          max,
          KindOf(item),
          [](int s) { return ValueText(Value{}(s)); },
          [](const EffectCall& call) { return Routine{}(call, Value{}(call.slider)); },
          name,
          item.takes};
}

// A row run from "Apply Effect".
template <class Routine>
constexpr EffectRow Plain(Item item, Routine) {
  // With kNoSlider as its maximum HasSlider is false, and the label function and slider name are
  // null. Code that wants a label has to test HasSlider first.
  return {item.id,
          item.menu,
          item.label,
          kNoSlider,
          KindOf(item),
          nullptr,
          [](const EffectCall& call) { return Routine{}(call); },
          nullptr,
          item.takes};
}

using Call = EffectCall;
// Short forms of the takes bits for the entries below. They combine with |, as in kColor |
// kRandom.
constexpr unsigned kColor = kTakesColor, kSecond = kTakesSecondPicture, kRandom = kTakesRandom;

// Slider-derived floats are single-precision products (s * 0.01f); doubles
// are computed in double precision. Where a routine receives something other
// than the value shown, its call derives it from the value or, where the
// value cannot give it exactly, from the position c.slider.
constexpr EffectRow kRows[] = {
    Slider(
        {4, "Color Adjustment", "Brightness"}, "offset", 510, [](int s) { return s - 255; },
        [](const Call& c, int v) { return FxBrightness(c.target, c.source, v, c.lines); }),
    Slider(
        {5, "Color Adjustment", "Contrast"}, "factor", 255, [](int s) { return s * 0.01f; },
        [](const Call& c, float v) { return FxContrast(c.target, c.source, v, v, v, c.lines); }),
    // Shows s * 0.01 but passes s * 0.009.
    Slider(
        {6, "Color Adjustment", "Sharpening"}, "gain", 100, [](int s) { return s * 0.01f; },
        [](const Call& c, float) {
          // The shown value is left unnamed because it is not used: position 100 shows "1.00"
          // while the routine gets about 0.9.
          return FxSharpening(c.target, c.source, c.slider * 0.009f, c.lines);
        }),
    Slider(
        {7, "Color Adjustment", "Gamma Adjust"}, "gamma", 100, [](int s) { return s * 0.01f; },
        [](const Call& c, float v) { return FxGammaAdjust(c.target, c.source, v, c.lines); }),
    Slider(
        {8, "Color Adjustment", "Reduce Colors"}, "level", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxReduceColors(c.target, c.source, 255 - v, c.lines); }),
    Plain({9, "Color Adjustment", "Reduce to 8 colors"},
          [](const Call& c) { return FxReduceTo8Colors(c.target, c.source, c.lines); }),
    Slider(
        {10, "Color Adjustment", "Shift Effect"}, "amount", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxShiftEffect(c.target, c.source, v, c.lines); }),
    Slider(
        {11, "Color Adjustment", "Saturation"}, "amount", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxSaturation(c.target, c.source, v, c.lines); }),
    Slider(
        {12, "Color Adjustment", "Hue Adjust"}, "angle", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxHueAdjust(c.target, c.source, v, c.lines); }),
    Slider(
        {13, "Color Adjustment", "Color Balance"}, "offset", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxColorBalance(c.target, c.source, v, v, v, c.lines); }),
    Plain({14, "Color Adjustment", "WebColors Mode"},
          [](const Call& c) { return FxWebColorsMode(c.target, c.source, c.lines); }),
    Slider(
        {15, "Color Adjustment", "Medium Tones"}, "level", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxMediumTones(c.target, c.source, v, c.lines); }),
    Slider(
        {16, "Color Adjustment", "Stretch Histogram"}, "strength", 255,
        [](int s) { return s * 0.008; },
        [](const Call& c, double v) {
          // The routine gets the unrounded double, not the label's two decimals: position 1 shows
          // "0.01" and passes 0.008, position 125 shows "1.00" and passes 1.0.
          return FxStretchHistogram(c.target, c.source, 1, v, c.lines);
        }),
    Slider(
        {17, "Blur", "AntiAlias"}, "threshold", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxAntiAlias(c.target, c.source, v, c.lines); }),
    Plain({18, "Blur", "Blur"}, [](const Call& c) { return FxBlur(c.target, c.source, c.lines); }),
    Slider(
        {19, "Blur", "SmartBlur"}, "threshold", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxSmartBlur(c.target, c.source, v, c.lines); }),
    Slider(
        {20, "Blur", "More Blur"}, "radius", 100, [](int s) { return Nearest(s * 0.1); },
        [](const Call& c, int v) { return FxMoreBlur(c.target, c.source, v, 0, 0, c.lines); }),
    Plain({21, "Blur", "Softner Blur"},
          [](const Call& c) { return FxSoftnerBlur(c.target, c.source, c.lines); }),
    Slider(
        {22, "Blur", "Motion Blur"}, "angle", 255, [](int s) { return s * 1.5 + 0.01; },
        [](const Call& c, double v) { return FxMotionBlur(c.target, c.source, v, 4, c.lines); }),
    Slider(
        {23, "Blur", "Far Blur"}, "distance", 10, [](int s) { return s; },
        [](const Call& c, int v) { return FxFarBlur(c.target, c.source, v, c.lines); }),
    Slider(
        {24, "Blur", "Radial Blur"}, "spread", 10, [](int s) { return s; },
        [](const Call& c, int v) { return FxRadialBlur(c.target, c.source, v, c.lines); }),
    Slider(
        {25, "Blur", "Zoom Blur"}, "strength", 100, [](int s) { return s; },
        [](const Call& c, int v) { return FxZoomBlur(c.target, c.source, v, c.lines); }),
    Slider(
        {26, "Blur", "Unsharp Mask"}, "amount", 100, [](int s) { return s * 0.1; },
        [](const Call& c, double v) {
          // The amount goes in twice, first rounded to an int and then as it is. Position 25
          // passes 2 and 2.5, since the half goes to the even neighbour; position 26 passes 3 and
          // 2.6.
          return FxUnsharpMask(c.target, c.source, Nearest(v), v, c.lines);
        }),
    Slider(
        {27, "Tones", "Gray Tones"}, "level", 255, [](int s) { return s - 127; },
        [](const Call& c, int v) { return FxGrayTones(c.target, c.source, v, c.lines); }),
    Plain({28, "Tones", "Sepia Effect"},
          [](const Call& c) { return FxSepia(c.target, c.source, c.lines); }),
    Slider(
        {29, "Tones", "Ambient Light", kColor}, "brightness", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          // The routine's number runs against the slider: brightness 255 passes 0 and brightness 0
          // passes 255.
          return FxAmbientLight(c.target, c.source, c.color, 255 - v, c.lines);
        }),
    Slider(
        {30, "Tones", "Tone Adjust"}, "amount", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          // The slider value serves both as the packed colour and as the amount. It stays within
          // 0..255, so the cast cannot wrap and only the colour's lowest byte can differ from
          // zero.
          return FxToneAdjust(c.target, c.source, static_cast<PackedColor>(v), v, c.lines);
        }),
    Slider(
        {31, "Distortion", "Mosaic"}, "size", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxMosaic(c.target, c.source, v, c.lines); }),
    Plain({32, "Distortion", "Diffuse", kRandom},
          [](const Call& c) { return FxDiffuse(c.target, c.source, c.lines); }),
    Slider(
        {33, "Distortion", "Rock Effect"}, "depth", 60, [](int s) { return s; },
        [](const Call& c, int v) { return FxRockEffect(c.target, c.source, v, c.lines); }),
    Slider(
        {34, "Distortion", "Noise", kRandom}, "amount", 510, [](int s) { return s - 255; },
        [](const Call& c, int v) { return FxNoise(c.target, c.source, v, c.lines); }),
    Plain({35, "Distortion", "Melt"},
          [](const Call& c) { return FxMelt(c.target, c.source, c.lines); }),
    Plain({36, "Distortion", "Fish Eye"},
          [](const Call& c) { return FxFishEye(c.target, c.source, c.lines); }),
    Slider(
        {37, "Distortion", "Fish Eye Ex"}, "curvature", 255, [](int s) { return s * 0.1; },
        [](const Call& c, double v) { return FxFishEyeEx(c.target, c.source, v, c.lines); }),
    Slider(
        {38, "Distortion", "Twirl"}, "amount", 510, [](int s) { return s - 255; },
        [](const Call& c, int v) { return FxTwirl(c.target, c.source, v, c.lines); }),
    // The centre turn, -25.5 - s, is not a function of the shown s * 0.1.
    Slider(
        {39, "Distortion", "TwirlEx"}, "turn", 510, [](int s) { return s * 0.1; },
        [](const Call& c, double v) {
          // Both arguments move with the slider, in opposite directions: position 0 passes -255
          // and -25.5, position 10 passes -254 and -35.5, position 510 passes -204 and -535.5.
          return FxTwirlEx(c.target, c.source, v - 255.0, -25.5 - c.slider, c.lines);
        }),
    Slider(
        {40, "Distortion", "Swirl"}, "amount", 510, [](int s) { return s - 255; },
        [](const Call& c, int v) { return FxSwirl(c.target, c.source, v, c.lines); }),
    Slider(
        {41, "Distortion", "Make 3d"}, "depth", 100, [](int s) { return s; },
        [](const Call& c, int v) { return FxMake3d(c.target, c.source, 100 - v, c.lines); }),
    Plain({42, "Distortion", "Four Corners"},
          [](const Call& c) { return FxFourCorners(c.target, c.source, c.lines); }),
    Plain({43, "Distortion", "Caricature"},
          [](const Call& c) { return FxCaricature(c.target, c.source, c.lines); }),
    Plain({44, "Distortion", "Enroll"},
          [](const Call& c) { return FxEnroll(c.target, c.source, c.lines); }),
    Slider(
        {45, "Distortion", "Polar Coordinates"}, "turns", 100, [](int s) { return s; },
        [](const Call& c, int v) { return FxPolarCoordinates(c.target, c.source, v, c.lines); }),
    Slider(
        {46, "Distortion", "Cilindrical"}, "curvature", 510,
        [](int s) { return (s - 255.0) * 0.1; },
        [](const Call& c, double v) { return FxCilindrical(c.target, c.source, v, c.lines); }),
    Slider(
        {47, "Waves", "Waves"}, "amplitude", 100, [](int s) { return s / 10; },
        [](const Call& c, int v) { return FxWaves(c.target, c.source, v, v, 2, 2, c.lines); }),
    Slider(
        {48, "Waves", "Block Waves"}, "amplitude", 100, [](int s) { return s / 10; },
        [](const Call& c, int v) { return FxBlockWaves(c.target, c.source, v, v, 2, c.lines); }),
    Slider(
        {49, "Waves", "Circular Waves"}, "amplitude", 100, [](int s) { return s / 10; },
        [](const Call& c, int v) { return FxCircularWaves(c.target, c.source, v, v, c.lines); }),
    Slider(
        {50, "Waves", "Circular Waves Enhanced"}, "amplitude", 100, [](int s) { return s; },
        [](const Call& c, int v) {
          // The position passes through unscaled, up to 100. The three wave rows above divide it
          // by 10 as integers, so position 59 gives them 5 and gives this one 59.
          return FxCircularWavesEnhanced(c.target, c.source, v, v, c.lines);
        }),
    Slider(
        {51, "Borders", "Backdrop Removal", kColor}, "tolerance", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          return FxBackdropRemoval(c.target, c.source, c.color, 0, v, 1, 1, 1, 1, c.lines);
        }),
    Slider(
        {52, "Borders", "Emboss / Engrave"}, "depth", 60, [](int s) { return (s - 30.0f) * 0.1f; },
        [](const Call& c, float v) { return FxEmbossEngrave(c.target, c.source, v, c.lines); }),
    Slider(
        {53, "Borders", "Neon"}, "gain", 10, [](int s) { return s; },
        [](const Call& c, int v) { return FxNeon(c.target, c.source, v, 1, c.lines); }),
    Slider(
        {54, "Borders", "Detect Borders", kColor}, "threshold", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          // The routine gets two colours from one choice: the working colour and its complement,
          // so black (0) is paired with white (0xFFFFFF).
          return FxDetectBorders(c.target, c.source, v, c.color, Complement(c.color), c.lines);
        }),
    Slider(
        {55, "Borders", "Find Edges"}, "gain", 10, [](int s) { return s; },
        [](const Call& c, int v) { return FxFindEdges(c.target, c.source, v, 1, c.lines); }),
    Slider(
        {56, "Borders", "Note Paper", kColor | kRandom}, "threshold", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          // Both takes bits of this row matter outside the table: the recipe reader accepts
          // 'color' and 'seed' only for rows that set them.
          return FxNotePaper(c.target, c.source, v, 5, 60, 10, c.color, Complement(c.color),
                             c.lines);
        }),
    Slider(
        {57, "Blend Modes", "AlphaBlend", kSecond}, "opacity", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          return FxAlphaBlend(c.target, c.source, c.second, v, c.lines);
        }),
    Slider(
        {58, "Blend Modes", "Blend Modes", kSecond}, "mode", 24, [](int s) { return s; },
        [](const Call& c, int v) {
          // The slider value is the mode number itself. Its maximum, 24, has to stay in step with
          // the name list and range test in BlendModeName.
          return FxBlendModes(c.target, c.source, c.second, v, c.lines);
        }),
    Slider(
        {59, "Blend Modes", "Glass Blend Mode", kSecond}, "depth", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          return FxGlassBlend(c.target, c.source, c.second, static_cast<double>(v), 1, c.lines);
        }),
    Slider(
        {60, "Metallic Effects", "Metallic"}, "shift", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxMetallic(c.target, c.source, 1, v, 1, c.lines); }),
    Slider(
        {61, "Metallic Effects", "Gold"}, "shift", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxMetallic(c.target, c.source, 1, v, 2, c.lines); }),
    Slider(
        {62, "Metallic Effects", "Ice"}, "shift", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxMetallic(c.target, c.source, 1, v, 3, c.lines); }),
    Slider(
        {63, "Other Effects", "Invertion Adjust"}, "level", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxInvertionAdjust(c.target, c.source, v, c.lines); }),
    Slider(
        {64, "Other Effects", "Monochrome"}, "threshold", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxMonochrome(c.target, c.source, v, c.lines); }),
    Slider(
        {65, "Other Effects", "Replace Color", kColor}, "tolerance", 255, [](int s) { return s; },
        [](const Call& c, int v) {
          return FxReplaceColor(c.target, c.source, c.color, 0, v, c.lines);
        }),
    // Text art: the shell's Ascii run calls its routines.
    {66, "Other Effects", "Ascii Effect", kNoSlider, RunKind::Ascii, nullptr, nullptr, nullptr, 0},
    Slider(
        {67, "Other Effects", "Random Points", kColor | kRandom}, "spacing", 255,
        [](int s) { return s; },
        [](const Call& c, int v) {
          // The spacing comes before the colour here, the reverse of "Replace Color" above, where
          // the colour comes first.
          return FxRandomPoints(c.target, c.source, v, c.color, c.lines);
        }),
    Slider(
        {68, "Other Effects", "Solarize"}, "threshold", 10, [](int s) { return s; },
        [](const Call& c, int v) { return FxSolarize(c.target, c.source, v ^ 1, c.lines); }),
    Slider(
        {69, "Other Effects", "Canvas Adjust"}, "fold", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxCanvasAdjust(c.target, c.source, v, c.lines); }),
    Plain({70, "Other Effects", "Relief"},
          [](const Call& c) { return FxRelief(c.target, c.source, c.lines); }),
    Slider(
        {71, "Other Effects", "Tile Effect", kRandom}, "jitter", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxTileEffect(c.target, c.source, 10, 10, v, c.lines); }),
    Slider(
        {72, "Other Effects", "Fragment"}, "distance", 60, [](int s) { return s; },
        [](const Call& c, int v) { return FxFragment(c.target, c.source, v, c.lines); }),
    Slider(
        {73, "Other Effects", "Fog Effect"}, "amount", 100, [](int s) { return s; },
        [](const Call& c, int v) { return FxFogEffect(c.target, c.source, v, c.lines); }),
    Slider(
        {74, "Other Effects", "Oil Paint"}, "levels", 255, [](int s) { return s; },
        [](const Call& c, int v) { return FxOilPaint(c.target, c.source, 2, v, c.lines); }),
    Slider(
        {75, "Other Effects", "Frost Glass", kRandom}, "radius", 10, [](int s) { return s; },
        [](const Call& c, int v) { return FxFrostGlass(c.target, c.source, v, c.lines); }),
    Slider(
        {76, "Other Effects", "RainDrops", kRandom}, "drops", 100, [](int s) { return s; },
        [](const Call& c, int v) { return FxRainDrops(c.target, c.source, 20, v, 10, c.lines); }),
    Plain(
        {77, "Image", "Flip Horizontal"},
        [](const Call& c) { return FxFlip(c.target, c.source, c.width, c.height, 1, 0, c.lines); }),
    Plain(
        {78, "Image", "Flip Vertical"},
        [](const Call& c) { return FxFlip(c.target, c.source, c.width, c.height, 0, 1, c.lines); }),
    Plain(
        {79, "Image", "Flip Both"},
        [](const Call& c) { return FxFlip(c.target, c.source, c.width, c.height, 1, 1, c.lines); }),
};

// Every id in the effects' range, and no id twice: menu commands outside the
// range can never run an effect, nor an effect another's row.
constexpr bool IdsInRangeAndDistinct() {
  // Evaluated by the compiler in the static_assert below, so a bad table stops the build and
  // nothing is checked at run time.
  for (const EffectRow& row : kRows) {
    if (!IsEffectId(row.id)) return false;
    // Rows are told apart by address, because each row's id equals itself. Without that test the
    // first row would already count as a duplicate.
    for (const EffectRow& other : kRows)
      if (&other != &row && other.id == row.id) return false;
  }
  return true;
}
// The rows use up every id from 4 to 79. One more row therefore needs kLastEffectId raised as well
// as a new id, or this assertion fails.
static_assert(IdsInRangeAndDistinct(),
              "effect ids must be distinct and lie in kFirstEffectId..kLastEffectId");

// Each row's menu text repeats one of these titles letter for letter, and nothing checks that they
// agree, so a title has to be changed here and in its rows together. "File" has no effect rows.
const char* const kMenuTitles[] = {
    "File",        "Color Adjustment", "Blur",          "Tones", "Distortion", "Waves", "Borders",
    "Blend Modes", "Metallic Effects", "Other Effects", "Image"};

bool SameLabel(std::string_view a, std::string_view b) {
  // Giving both end iterators makes the lengths part of the comparison: "Blur" does not match
  // "Blur " or "Blurred", and the shorter text is never read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Folds only A to Z, so the result does not depend on the locale, and characters with negative
    // codes are left alone, which std::tolower could not take directly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// The span points at constant static storage, so it and pointers to its rows stay valid for the
// whole program; recipe steps keep such pointers.
std::span<const EffectRow> EffectCatalogue() { return kRows; }

const EffectRow* FindEffect(int id) {
  // Ids are known to be distinct, so the first hit is the only one and the order of the rows does
  // not matter.
  for (const EffectRow& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

const EffectRow* FindEffectByLabel(std::string_view label) {
  // The first match in table order wins. Labels, unlike ids, are not checked for duplicates at
  // build time, so a repeated label would hide the later row from this search and from recipes,
  // which are written by label.
  for (const EffectRow& row : kRows)
    if (SameLabel(row.label, label)) return &row;
  return nullptr;
}

std::span<const char* const> MenuTitles() { return kMenuTitles; }

// Names come out in this fixed order whatever way the bits were combined, and bits without a name
// are passed over. The views refer to string literals, so they outlive the call.
std::vector<std::string_view> TakesNames(unsigned takes) {
  std::vector<std::string_view> names;
  if (takes & kTakesColor) names.push_back("color");
  if (takes & kTakesSecondPicture) names.push_back("second picture");
  if (takes & kTakesRandom) names.push_back("random");
  return names;
}

ShownPosition PositionShowing(const EffectRow& row, double value) {
  // Every row's labels grow with the position (some stay the same over a
  // few), so the first position reaching value is the one.
  const auto shown = [&](int s) { return ParseDecimal(row.valueLabel(s)).value_or(0); };
  // Calls the label function without a null test, which is why the row must have a slider. These
  // two texts give the range for the refusal message.
  const std::string low = row.valueLabel(0), high = row.valueLabel(row.sliderMax);
  const std::string name = "'" + std::string(row.label) + "'";
  // The isfinite test is there for NaN: each comparison with NaN is false, so it would slip past
  // the range tests, stop the search at position 0 and lead the last message to ask for position
  // -1.
  if (!std::isfinite(value) || value < shown(0) || value > shown(row.sliderMax))
    return {std::nullopt, name + " shows " + low + ".." + high + ", not " + NumberText(value)};
  // The search cannot run past sliderMax, because value is at most what that position shows. For
  // "Brightness" and -20 it starts at -255 and stops at position 235.
  int s = 0;
  while (shown(s) < value) ++s;
  // Exact comparison of doubles works because labels are read back from their text: "0.50" and a
  // typed "0.5" parse to the same double. Comparing with the unrounded product behind the label
  // could miss.
  if (shown(s) == value) return {s, {}};
  // Here s is at least 1, since a value equal to the first label has already returned and a lower
  // one was refused. Asking "Contrast" for 0.505 names 0.50 (position 50) and 0.51 (position 51).
  return {std::nullopt, name + " shows " + row.valueLabel(s - 1) + " (position " +
                            std::to_string(s - 1) + ") or " + row.valueLabel(s) + " (position " +
                            std::to_string(s) + "), not " + NumberText(value)};
}

// Refuses unreadable text here so that the message can quote it as typed; range and in-between
// values are left to the overload above. Blanks are not trimmed, so " 5" is refused.
ShownPosition PositionShowing(const EffectRow& row, std::string_view text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value)
    return {std::nullopt, "'" + std::string(row.label) + "' shows numbers " + row.valueLabel(0) +
                              ".." + row.valueLabel(row.sliderMax) + ", not '" + std::string(text) +
                              "'"};
  return PositionShowing(row, *value);
}

const char* BlendModeName(int mode) {
  // Indexed by mode number, so the order is fixed: 25 names for modes 0 to 24. Being static, the
  // array and the pointers returned from it outlive the call.
  static constexpr const char* kNames[] = {
      "Identity",    "Average",     "Multiply",      "Screen",
      "Darken",      "Lighten",     "Difference",    "Inverted difference",
      "Exclusion",   "Overlay",     "Hard light",    "Soft light",
      "Color dodge", "Color burn",  "Soft dodge",    "Soft burn",
      "Reflect",     "Glow",        "Freeze",        "Heat",
      "Additive",    "Subtractive", "Interpolation", "Stamp",
      "Xor"};
  // The range is tested before the array is indexed, so negative and too large modes fall back to
  // "Identity" and do not read outside it.
  return mode >= 1 && mode <= 24 ? kNames[mode] : kNames[0];
}

}  // namespace rfx
