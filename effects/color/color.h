// SPDX-License-Identifier: MIT
#pragma once

#include <array>

#include "core/context.h"

namespace rfx {

// "Brightness": Adds offset to every channel; a channel table, pixel by pixel.
Result FxBrightness(const DrawingContext& target, const DrawingContext& source, int offset,
                    int* outLines);

// "Contrast": Stretches each channel away from 127 by its factor; channel tables.
Result FxContrast(const DrawingContext& target, const DrawingContext& source, float redFactor,
                  float greenFactor, float blueFactor, int* outLines);

// "Gamma Adjust": Applies a power curve with exponent 1 / gamma; a channel table.
Result FxGammaAdjust(const DrawingContext& target, const DrawingContext& source, float gamma,
                     int* outLines);

// "Reduce Colors": Rounds every channel down to a multiple of level + 1; a channel table.
Result FxReduceColors(const DrawingContext& target, const DrawingContext& source, int level,
                      int* outLines);

// "Reduce to 8 colors": Thresholds every channel at 128; a channel table.
Result FxReduceTo8Colors(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Sharpening": Sharpens each pixel against an earlier, folded neighbour, in place.
Result FxSharpening(const DrawingContext& target, const DrawingContext& source, float gain,
                    int* outLines);

// "Medium Tones": Rescales each channel so that its mean lands just below level; the
// means measured on the untouched source, then channel tables into the result.
Result FxMediumTones(const DrawingContext& target, const DrawingContext& source, int level,
                     int* outLines);

// "Stretch Histogram": Stretches the level range of the chosen channels toward 0..255;
// the ranges measured on the untouched source, then channel tables into the result.
Result FxStretchHistogram(const DrawingContext& target, const DrawingContext& source, int channels,
                          double strength, int* outLines);

// The level counts of one channel and the lowest and highest level present.
struct ChannelHistogram {
  std::array<int, 256> counts{};
  int low = 0;
  int high = 0;
};

// Counts one channel of the first width x height pixels of rows: selector 1
// red, 2 green, 4 blue, anything else counts nothing. Leaves low and high alone.
void BuildChannelHistogram(const RowBuffer& rows, int width, int height,
                           ChannelHistogram& histogram, int selector);

// Stores the lowest (255 at most) and highest (0 at least) level with a count.
void FindHistogramBounds(ChannelHistogram& histogram);

// "Shift Effect": Pulls blue toward green, then green toward the new blue, pixel by pixel.
Result FxShiftEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                     int* outLines);

// "Saturation": Pushes every channel away from or toward the grey level, pixel by pixel.
Result FxSaturation(const DrawingContext& target, const DrawingContext& source, int amount,
                    int* outLines);

// "Hue Adjust": Walks the colour through a cycle of channel exchanges, pixel by pixel.
Result FxHueAdjust(const DrawingContext& target, const DrawingContext& source, int angle,
                   int* outLines);

// "Color Balance": Adds an offset to each channel; channel tables.
Result FxColorBalance(const DrawingContext& target, const DrawingContext& source, int redOffset,
                      int greenOffset, int blueOffset, int* outLines);

// "WebColors Mode": Snaps every channel to the six web palette levels; a channel table.
Result FxWebColorsMode(const DrawingContext& target, const DrawingContext& source, int* outLines);

}  // namespace rfx
