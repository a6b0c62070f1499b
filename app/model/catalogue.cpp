// SPDX-License-Identifier: MIT
#include "app/model/catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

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

// Binds each effect to its id, menu, label, slider maximum, value text and routine call in one
// constant table, with lookups by id and by label. A caller finds a row, gives the slider position
// to the row's text function and an EffectCall holding that same position to its run function. The
// two functions scale the position separately, so a change to one leaves the other as it was, and
// in some rows the text differs from the number the routine gets. Rows without a slider have a
// null text function, and the row of kind Ascii has a null run function too, so callers must look
// before calling. Nothing here changes after start-up.
std::string IntText(int value) { return std::to_string(value); }

// Formats with printf rules, so 255 * 0.01f reads "2.55", and the decimal separator follows the C
// locale set for the process.
std::string TwoDecimals(float value) {
  // The longest finite float takes 39 digits, a sign, the point and two decimals, 43 characters
  // and the terminator, so 64 bytes hold every value without truncation.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

// Rounds by the current floating-point mode, which by default sends halves to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4. A cast alone would truncate, and std::round would give 3 for 2.5.
int Nearest(double value) { return static_cast<int>(std::nearbyint(value)); }

namespace {

// Columns: id, menu, item label, slider maximum, kind of run, value label,
// routine with its arguments. Slider-derived floats are single-precision
// products (s * 0.01f); doubles are computed in double precision.
const EffectRow kRows[] =
    {
        {4, "Color Adjustment", "Brightness", 510, RunKind::Standard,
         [](int s) { return IntText(s - 255); },
         [](const EffectCall& call) {
           // The slider is centred: 0 passes -255, 255 passes 0 and 510 passes 255. The text
           // function subtracts the same 255, so the number shown is the number passed.
           const int s = call.slider;
           return FxBrightness(call.target, call.source, s - 255, call.lines);
         }},
        {5, "Color Adjustment", "Contrast", 255, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 0.01f); },
         [](const EffectCall& call) {
           // One slider feeds all three factors, so they stay equal. Slider 100 gives 1.00 for
           // each and 255 gives 2.55.
           const int s = call.slider;
           return FxContrast(call.target, call.source, s * 0.01f, s * 0.01f, s * 0.01f, call.lines);
         }},
        {6, "Color Adjustment", "Sharpening", 100, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 0.01f); },
         [](const EffectCall& call) {
           // The step here is 0.009 while the text uses 0.01: at slider 100 the text reads 1.00
           // and the routine gets about 0.9.
           const int s = call.slider;
           return FxSharpening(call.target, call.source, s * 0.009f, call.lines);
         }},
        {7, "Color Adjustment", "Gamma Adjust", 100, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 0.01f); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxGammaAdjust(call.target, call.source, s * 0.01f, call.lines);
         }},
        {8, "Color Adjustment", "Reduce Colors", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The argument runs against the slider: 0 passes 255 and 255 passes 0. The text shows
           // the slider position, not the argument.
           const int s = call.slider;
           return FxReduceColors(call.target, call.source, 255 - s, call.lines);
         }},
        {9, "Color Adjustment", "Reduce to 8 colors", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) {
           // With kNoSlider there is no position to show, hence the null text function, and
           // call.slider is not read.
           return FxReduceTo8Colors(call.target, call.source, call.lines);
         }},
        {10, "Color Adjustment", "Shift Effect", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxShiftEffect(call.target, call.source, s, call.lines);
         }},
        {11, "Color Adjustment", "Saturation", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxSaturation(call.target, call.source, s, call.lines);
         }},
        {12, "Color Adjustment", "Hue Adjust", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxHueAdjust(call.target, call.source, s, call.lines);
         }},
        {13, "Color Adjustment", "Color Balance", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The same amount goes into all three adjustment arguments, so this slider moves them
           // together and cannot set them apart.
           const int s = call.slider;
           return FxColorBalance(call.target, call.source, s, s, s, call.lines);
         }},
        {14, "Color Adjustment", "WebColors Mode", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) {
           return FxWebColorsMode(call.target, call.source, call.lines);
         }},
        {15, "Color Adjustment", "Medium Tones", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxMediumTones(call.target, call.source, s, call.lines);
         }},
        {16, "Color Adjustment", "Stretch Histogram", 255, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 0.008f); },
         [](const EffectCall& call) {
           // The argument is computed in double (0.008) and the text in float (0.008f). Both come
           // to 2.04 at slider 255, but the double must stay a double, since the float product
           // differs in its last digits.
           const int s = call.slider;
           return FxStretchHistogram(call.target, call.source, 1, s * 0.008, call.lines);
         }},
        {17, "Blur", "AntiAlias", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxAntiAlias(call.target, call.source, s, call.lines);
         }},
        {18, "Blur", "Blur", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxBlur(call.target, call.source, call.lines); }},
        {19, "Blur", "SmartBlur", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxSmartBlur(call.target, call.source, s, call.lines);
         }},
        {20, "Blur", "More Blur", 100, RunKind::Standard,
         [](int s) { return IntText(Nearest(s * 0.1)); },
         [](const EffectCall& call) {
           // Text and argument use the same rounding, so the number shown is the one passed.
           // Halves going to even makes the steps uneven: sliders 15 to 25 all give 2, as 1.5
           // rounds up and 2.5 rounds down, while 0 to 5 give 0.
           const int s = call.slider;
           return FxMoreBlur(call.target, call.source, Nearest(s * 0.1), 0, 0, call.lines);
         }},
        {21, "Blur", "Softner Blur", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) {
           return FxSoftnerBlur(call.target, call.source, call.lines);
         }},
        {22, "Blur", "Motion Blur", 255, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 1.5f + 0.01f); },
         [](const EffectCall& call) {
           // The added 0.01 keeps the value above zero at slider 0; slider 255 gives 382.51. The
           // text adds the same offset in float, and the 4 is fixed for every position.
           const int s = call.slider;
           return FxMotionBlur(call.target, call.source, s * 1.5 + 0.01, 4, call.lines);
         }},
        {23, "Blur", "Far Blur", 10, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxFarBlur(call.target, call.source, s, call.lines);
         }},
        {24, "Blur", "Radial Blur", 10, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxRadialBlur(call.target, call.source, s, call.lines);
         }},
        {25, "Blur", "Zoom Blur", 100, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxZoomBlur(call.target, call.source, s, call.lines);
         }},
        {26, "Blur", "Unsharp Mask", 100, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 0.1f); },
         [](const EffectCall& call) {
           // One position gives two arguments, a whole number and the unrounded value. Slider 25
           // passes 2 and 2.5, and the text shows the second as 2.50.
           const int s = call.slider;
           return FxUnsharpMask(call.target, call.source, Nearest(s * 0.1), s * 0.1, call.lines);
         }},
        {27, "Tones", "Gray Tones", 255, RunKind::Standard, [](int s) { return IntText(s - 127); },
         [](const EffectCall& call) {
           // The offset is 127, not half of 255, so the range is lopsided by one: -127 at slider
           // 0, 0 at 127 and 128 at 255.
           const int s = call.slider;
           return FxGrayTones(call.target, call.source, s - 127, call.lines);
         }},
        {28, "Tones", "Sepia Effect", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxSepia(call.target, call.source, call.lines); }},
        {29, "Tones", "Ambient Light", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // Uses the colour carried by the call. The amount is reversed, so slider 255 passes 0,
           // while the text shows the slider itself.
           const int s = call.slider;
           return FxAmbientLight(call.target, call.source, call.color, 255 - s, call.lines);
         }},
        {30, "Tones", "Tone Adjust", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The slider position serves twice, as the packed colour and as the amount. call.color
           // is not read here, so a colour chosen by the caller has no effect on this row, and the
           // colour value stays between 0 and 255.
           const int s = call.slider;
           return FxToneAdjust(call.target, call.source, static_cast<PackedColor>(s), s,
                               call.lines);
         }},
        {31, "Distortion", "Mosaic", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxMosaic(call.target, call.source, s, call.lines);
         }},
        {32, "Distortion", "Diffuse", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxDiffuse(call.target, call.source, call.lines); }},
        {33, "Distortion", "Rock Effect", 60, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxRockEffect(call.target, call.source, s, call.lines);
         }},
        {34, "Distortion", "Noise", 510, RunKind::Standard, [](int s) { return IntText(s - 255); },
         [](const EffectCall& call) {
           // Centred like Brightness, so the sign of the argument changes at slider 255, where the
           // routine gets 0.
           const int s = call.slider;
           return FxNoise(call.target, call.source, s - 255, call.lines);
         }},
        {35, "Distortion", "Melt", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxMelt(call.target, call.source, call.lines); }},
        {36, "Distortion", "Fish Eye", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxFishEye(call.target, call.source, call.lines); }},
        {37, "Distortion", "Fish Eye Ex", 255, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 0.1f); },
         [](const EffectCall& call) {
           // Runs from 0 to 25.5 in steps of a tenth. The argument is the double product, and the
           // text rounds the float one to two places.
           const int s = call.slider;
           return FxFishEyeEx(call.target, call.source, s * 0.1, call.lines);
         }},
        {38, "Distortion", "Twirl", 510, RunKind::Standard, [](int s) { return IntText(s - 255); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxTwirl(call.target, call.source, s - 255, call.lines);
         }},
        {39, "Distortion", "TwirlEx", 510, RunKind::Standard,
         [](int s) { return TwoDecimals(s * 0.1f); },
         [](const EffectCall& call) {
           // Both arguments follow the slider, in opposite directions and at different rates.
           // Slider 0 passes -255.0 and -25.5; slider 100 passes -245.0 and -125.5. The text shows
           // only s * 0.1, so 10.00 in the second case.
           const int s = call.slider;
           return FxTwirlEx(call.target, call.source, s * 0.1 - 255.0, -25.5 - s, call.lines);
         }},
        {40, "Distortion", "Swirl", 510, RunKind::Standard, [](int s) { return IntText(s - 255); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxSwirl(call.target, call.source, s - 255, call.lines);
         }},
        {41, "Distortion", "Make 3d", 100, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // Reversed: slider 0 passes 100 and slider 100 passes 0, with the slider position as
           // the text.
           const int s = call.slider;
           return FxMake3d(call.target, call.source, 100 - s, call.lines);
         }},
        {42, "Distortion", "Four Corners", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) {
           return FxFourCorners(call.target, call.source, call.lines);
         }},
        {43, "Distortion", "Caricature", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxCaricature(call.target, call.source, call.lines); }},
        {44, "Distortion", "Enroll", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxEnroll(call.target, call.source, call.lines); }},
        {45, "Distortion", "Polar Coordinates", 100, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxPolarCoordinates(call.target, call.source, s, call.lines);
         }},
        {46, "Distortion", "Cilindrical", 510, RunKind::Standard,
         [](int s) { return TwoDecimals((s - 255.0f) * 0.1f); },
         [](const EffectCall& call) {
           // Centred on 255, where the routine gets 0; the ends give -25.5 and 25.5. The offset is
           // taken off before scaling, so the middle is exactly zero.
           const int s = call.slider;
           return FxCilindrical(call.target, call.source, (s - 255.0) * 0.1, call.lines);
         }},
        {47, "Waves", "Waves", 100, RunKind::Standard, [](int s) { return IntText(s / 10); },
         [](const EffectCall& call) {
           // Integer division drops the remainder, unlike the rounding in More Blur: 0 to 9 pass
           // 0, 99 passes 9 and only 100 passes 10. The quotient fills the first two arguments,
           // and the text divides the same way.
           const int s = call.slider;
           return FxWaves(call.target, call.source, s / 10, s / 10, 2, 2, call.lines);
         }},
        {48, "Waves", "Block Waves", 100, RunKind::Standard, [](int s) { return IntText(s / 10); },
         [](const EffectCall& call) {
           // Scaled as in Waves, with a single fixed 2 after the two quotients.
           const int s = call.slider;
           return FxBlockWaves(call.target, call.source, s / 10, s / 10, 2, call.lines);
         }},
        {49, "Waves", "Circular Waves", 100, RunKind::Standard,
         [](int s) { return IntText(s / 10); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxCircularWaves(call.target, call.source, s / 10, s / 10, call.lines);
         }},
        {50, "Waves", "Circular Waves Enhanced", 100, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The position goes in undivided, up to 100, where the plain Circular Waves row passes
           // at most 10.
           const int s = call.slider;
           return FxCircularWavesEnhanced(call.target, call.source, s, s, call.lines);
         }},
        {51, "Borders", "Backdrop Removal", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The slider is the second of the two numbers after the colour; the first stays 0. The
           // four ones are fixed, so this row offers no way to turn them off.
           const int s = call.slider;
           return FxBackdropRemoval(call.target, call.source, call.color, 0, s, 1, 1, 1, 1,
                                    call.lines);
         }},
        {52, "Borders", "Emboss / Engrave", 60, RunKind::Standard,
         [](int s) { return TwoDecimals((s - 30.0f) * 0.1f); },
         [](const EffectCall& call) {
           // The slider is centred on 30, giving -3.0 to 3.0 with 0 in the middle. Text and
           // argument use the same float expression, so they agree apart from the rounding to two
           // places.
           const int s = call.slider;
           return FxEmbossEngrave(call.target, call.source, (s - 30.0f) * 0.1f, call.lines);
         }},
        {53, "Borders", "Neon", 10, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxNeon(call.target, call.source, s, 1, call.lines);
         }},
        {54, "Borders", "Detect Borders", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The caller supplies one colour and the second is derived from it with Complement, so
           // changing call.color changes both.
           const int s = call.slider;
           return FxDetectBorders(call.target, call.source, s, call.color, Complement(call.color),
                                  call.lines);
         }},
        {55, "Borders", "Find Edges", 10, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxFindEdges(call.target, call.source, s, 1, call.lines);
         }},
        {56, "Borders", "Note Paper", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // Only the first number follows the slider; 5, 60 and 10 are fixed. The two colours are
           // paired as in Detect Borders.
           const int s = call.slider;
           return FxNotePaper(call.target, call.source, s, 5, 60, 10, call.color,
                              Complement(call.color), call.lines);
         }},
        {57, "Blend Modes", "AlphaBlend", 255, RunKind::Blend, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // Rows of kind Blend read call.second, the other picture, and no other kind does. A
           // caller must fill it before running any of the three.
           const int s = call.slider;
           return FxAlphaBlend(call.target, call.source, call.second, s, call.lines);
         }},
        {58, "Blend Modes", "Blend Modes", 24, RunKind::Blend, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The position is passed as it stands, so the slider maximum of 24 is also the highest
           // number this row can hand to the routine.
           const int s = call.slider;
           return FxBlendModes(call.target, call.source, call.second, s, call.lines);
         }},
        {59, "Blend Modes", "Glass Blend Mode", 255, RunKind::Blend,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxGlassBlend(call.target, call.source, call.second, static_cast<double>(s), 1,
                               call.lines);
         }},
        {60, "Metallic Effects", "Metallic", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // Metallic, Gold and Ice call the same routine and differ only in the number after the
           // slider: 1, 2 and 3.
           const int s = call.slider;
           return FxMetallic(call.target, call.source, 1, s, 1, call.lines);
         }},
        {61, "Metallic Effects", "Gold", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxMetallic(call.target, call.source, 1, s, 2, call.lines);
         }},
        {62, "Metallic Effects", "Ice", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxMetallic(call.target, call.source, 1, s, 3, call.lines);
         }},
        {63, "Other Effects", "Invertion Adjust", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxInvertionAdjust(call.target, call.source, s, call.lines);
         }},
        {64, "Other Effects", "Monochrome", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxMonochrome(call.target, call.source, s, call.lines);
         }},
        {65, "Other Effects", "Replace Color", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The colour comes from the call and the slider is the second number after it, the
           // first being held at 0.
           const int s = call.slider;
           return FxReplaceColor(call.target, call.source, call.color, 0, s, call.lines);
         }},
        {66, "Other Effects", "Ascii Effect", kNoSlider, RunKind::Ascii, nullptr, nullptr},
        {67, "Other Effects", "Random Points", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxRandomPoints(call.target, call.source, s, call.color, call.lines);
         }},
        {68, "Other Effects", "Solarize", 10, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The caret is exclusive-or, not a power: it flips the lowest bit, so neighbours trade
           // places. Slider 0 passes 1, 1 passes 0 and 10 passes 11, one above the slider maximum,
           // while the text shows the slider unchanged.
           const int s = call.slider;
           return FxSolarize(call.target, call.source, s ^ 1, call.lines);
         }},
        {69, "Other Effects", "Canvas Adjust", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxCanvasAdjust(call.target, call.source, s, call.lines);
         }},
        {70, "Other Effects", "Relief", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) { return FxRelief(call.target, call.source, call.lines); }},
        {71, "Other Effects", "Tile Effect", 255, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // Both tens are fixed, and the slider drives just the last number.
           const int s = call.slider;
           return FxTileEffect(call.target, call.source, 10, 10, s, call.lines);
         }},
        {72, "Other Effects", "Fragment", 60, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxFragment(call.target, call.source, s, call.lines);
         }},
        {73, "Other Effects", "Fog Effect", 100, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxFogEffect(call.target, call.source, s, call.lines);
         }},
        {74, "Other Effects", "Oil Paint", 255, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxOilPaint(call.target, call.source, 2, s, call.lines);
         }},
        {75, "Other Effects", "Frost Glass", 10, RunKind::Standard,
         [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           const int s = call.slider;
           return FxFrostGlass(call.target, call.source, s, call.lines);
         }},
        {76, "Other Effects", "RainDrops", 100, RunKind::Standard, [](int s) { return IntText(s); },
         [](const EffectCall& call) {
           // The slider sits between two fixed numbers. All three are plain integers, so the
           // compiler would not notice them being swapped.
           const int s = call.slider;
           return FxRainDrops(call.target, call.source, 20, s, 10, call.lines);
         }},
        {77, "Image", "Flip Horizontal", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) {
           // The three flip rows share one routine and differ only in the two flags: 1, 0 here,
           // then 0, 1 and 1, 1. They are also the only rows that read call.width and call.height,
           // which the caller must therefore set.
           return FxFlip(call.target, call.source, call.width, call.height, 1, 0, call.lines);
         }},
        {78, "Image", "Flip Vertical", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) {
           return FxFlip(call.target, call.source, call.width, call.height, 0, 1, call.lines);
         }},
        {79, "Image", "Flip Both", kNoSlider, RunKind::Standard, nullptr,
         [](const EffectCall& call) {
           return FxFlip(call.target, call.source, call.width, call.height, 1, 1, call.lines);
         }},
};

// Each menu name used in kRows appears here, in the order the table first uses it. "File" leads
// the list and has no effect rows. A new or renamed menu needs the same spelling in both places.
const char* const kMenuTitles[] = {
    "File",        "Color Adjustment", "Blur",          "Tones", "Distortion", "Waves", "Borders",
    "Blend Modes", "Metallic Effects", "Other Effects", "Image"};

// The form of std::equal that takes both ends returns false for unequal lengths, so a prefix such
// as "Twirl" does not match "TwirlEx".
bool SameLabel(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Folds only A to Z, whatever the locale; other bytes, spaces and punctuation included, must
    // match exactly. "emboss / engrave" is found, "emboss/engrave" is not.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// The span views the constant table itself, so it and pointers to its rows stay valid until the
// program ends. The order is ascending by id, with each menu's rows together.
std::span<const EffectRow> EffectCatalogue() { return kRows; }

// An id is not an index: the table starts at id 4, so kRows[0] has id 4. The search compares ids
// instead, which keeps it right if rows are moved.
const EffectRow* FindEffect(int id) {
  for (const EffectRow& row : kRows)
    if (row.id == id) return &row;
  // Reached for ids outside 4 to 79, so callers must test for null before using the row.
  return nullptr;
}

// Looks at item labels and not at menu names: "blur" finds id 18, because an item has that label,
// while "Tones" names only a menu and finds nothing. Should two rows ever share a label, the
// earlier one wins.
const EffectRow* FindEffectByLabel(std::string_view label) {
  for (const EffectRow& row : kRows)
    if (SameLabel(row.label, label)) return &row;
  // An empty label also ends here, since no row has one.
  return nullptr;
}

// The titles are string literals viewed in place, so the caller neither copies nor frees them.
std::span<const char* const> MenuTitles() { return kMenuTitles; }

}  // namespace rfx
