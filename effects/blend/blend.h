// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// One channel value s of the source blended with the second picture's t under
// one of the 24 modes; any mode outside 1..24 returns s.
int BlendChannel(int s, int t, int mode);

// "AlphaBlend": cross-fades from the source to the second picture by opacity 0..255.
Result FxAlphaBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int opacity, int* outLines);

// "Blend Modes": every channel of the source blended with the second picture by BlendChannel.
Result FxBlendModes(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int mode, int* outLines);

// "Glass Blend Mode": the second picture lightened and darkened by the source's relief
// toward one of eight neighbours.
Result FxGlassBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, double depth, int direction, int* outLines);

}  // namespace rfx
