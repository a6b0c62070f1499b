// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Brightness": Adds offset to every channel.
Result FxBrightness(const DrawingContext& target, const DrawingContext& source, int offset,
                    int* outLines);

// "Contrast": Stretches each channel away from 127 by its factor.
Result FxContrast(const DrawingContext& target, const DrawingContext& source, float redFactor,
                  float greenFactor, float blueFactor, int* outLines);

// "Gamma Adjust": Applies a power curve with exponent 1 / gamma.
Result FxGammaAdjust(const DrawingContext& target, const DrawingContext& source, float gamma,
                     int* outLines);

// "Reduce Colors": Rounds every channel down to a multiple of level + 1.
Result FxReduceColors(const DrawingContext& target, const DrawingContext& source, int level,
                      int* outLines);

// "Reduce to 8 colors": Thresholds every channel at 128.
Result FxReduceTo8Colors(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Sharpening": Sharpens against folded neighbour offsets.
Result FxSharpening(const DrawingContext& target, const DrawingContext& source, float gain,
                    int* outLines);

// "Medium Tones": TODO
Result FxMediumTones(const DrawingContext& target, const DrawingContext& source, int level,
                     int* outLines);

// "Stretch Histogram": TODO
Result FxStretchHistogram(const DrawingContext& target, const DrawingContext& source, int channels,
                          double strength, int* outLines);

// "Shift Effect": TODO
Result FxShiftEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                     int* outLines);

// "Saturation": TODO
Result FxSaturation(const DrawingContext& target, const DrawingContext& source, int amount,
                    int* outLines);

// "Hue Adjust": TODO
Result FxHueAdjust(const DrawingContext& target, const DrawingContext& source, int angle,
                   int* outLines);

// "Color Balance": TODO
Result FxColorBalance(const DrawingContext& target, const DrawingContext& source, int redOffset,
                      int greenOffset, int blueOffset, int* outLines);

// "WebColors Mode": TODO
Result FxWebColorsMode(const DrawingContext& target, const DrawingContext& source, int* outLines);

}  // namespace rfx
