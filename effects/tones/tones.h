// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Gray Tones": in place, every pixel to its grey level lightened by a
// positive level or darkened toward black by a negative one.
Result FxGrayTones(const DrawingContext& target, const DrawingContext& source, int level,
                   int* outLines);

// "Sepia Effect": in place, every pixel to the point of a fixed brown ramp
// picked by its grey level.
Result FxSepia(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Ambient Light": in place, each channel darkened by what the light colour
// lacks of white, less the darkness.
Result FxAmbientLight(const DrawingContext& target, const DrawingContext& source, PackedColor light,
                      int darkness, int* outLines);

// "Tone Adjust": in place, every pixel mixed toward the tone colour by amount.
Result FxToneAdjust(const DrawingContext& target, const DrawingContext& source, PackedColor tone,
                    int amount, int* outLines);

}  // namespace rfx
