// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "AlphaBlend": TODO
Result FxAlphaBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int opacity, int* outLines);

// "Blend Modes": TODO
Result FxBlendModes(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int mode, int* outLines);

// "Glass Blend Mode": TODO
Result FxGlassBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, double depth, int direction, int* outLines);

}  // namespace rfx
