// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Backdrop Removal": paints the in-band runs that reach an edge in a new colour, from
// the untouched source.
Result FxBackdropRemoval(const DrawingContext& target, const DrawingContext& source,
                         PackedColor keyColor, PackedColor newColor, int tolerance, int fromTop,
                         int fromLeft, int fromRight, int fromBottom, int* outLines);

// "Note Paper": two colours with random grain, then a relief, from the untouched source.
Result FxNotePaper(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int grainStep, int grain, int relief, PackedColor darkColor,
                   PackedColor lightColor, int* outLines);

// "Emboss / Engrave": grey relief from the upper-right diagonal difference, from the
// untouched source.
Result FxEmbossEngrave(const DrawingContext& target, const DrawingContext& source, float depth,
                       int* outLines);

// "Neon": bright edges on black from right and upper differences, from the untouched source.
Result FxNeon(const DrawingContext& target, const DrawingContext& source, int gainShift, int step,
              int* outLines);

// "Detect Borders": edge pixels in one colour, the rest in another, from the untouched
// source.
Result FxDetectBorders(const DrawingContext& target, const DrawingContext& source, int threshold,
                       PackedColor edgeColor, PackedColor plainColor, int* outLines);

// "Find Edges": dark edges on white, the negative of "Neon", from the untouched source.
Result FxFindEdges(const DrawingContext& target, const DrawingContext& source, int gainShift,
                   int step, int* outLines);

}  // namespace rfx
