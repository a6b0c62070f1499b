// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Gray Tones": TODO
Result FxGrayTones(const DrawingContext& target, const DrawingContext& source, int level,
                   int* outLines);

// "Sepia Effect": TODO
Result FxSepia(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Ambient Light": TODO
Result FxAmbientLight(const DrawingContext& target, const DrawingContext& source, PackedColor light,
                      int darkness, int* outLines);

// "Tone Adjust": TODO
Result FxToneAdjust(const DrawingContext& target, const DrawingContext& source, PackedColor tone,
                    int amount, int* outLines);

}  // namespace rfx
