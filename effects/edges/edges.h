// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Backdrop Removal": TODO
Result FxBackdropRemoval(const DrawingContext& target, const DrawingContext& source,
                         PackedColor keyColor, PackedColor newColor, int tolerance, int fromTop,
                         int fromLeft, int fromRight, int fromBottom, int* outLines);

// "Note Paper": TODO
Result FxNotePaper(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int grainStep, int grain, int relief, PackedColor darkColor,
                   PackedColor lightColor, int* outLines);

// "Emboss / Engrave": TODO
Result FxEmbossEngrave(const DrawingContext& target, const DrawingContext& source, float depth,
                       int* outLines);

// "Neon": TODO
Result FxNeon(const DrawingContext& target, const DrawingContext& source, int gainShift, int step,
              int* outLines);

// "Detect Borders": TODO
Result FxDetectBorders(const DrawingContext& target, const DrawingContext& source, int threshold,
                       PackedColor edgeColor, PackedColor plainColor, int* outLines);

// "Find Edges": TODO
Result FxFindEdges(const DrawingContext& target, const DrawingContext& source, int gainShift,
                   int step, int* outLines);

}  // namespace rfx
