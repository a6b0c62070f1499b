// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// The zig-zag tone curve of `bands` bands, rotated by `shift` levels, applied to
// all three channels of rows in place; fewer than 1 band leaves rows alone.
void ApplyMetallicBands(RowBuffer& rows, int bands, int shift);

// The black, brown-orange, pale-yellow, white palette applied to rows in place.
void ApplyGoldPalette(RowBuffer& rows);

// The black, deep-blue, sky-blue, white palette applied to rows in place.
void ApplyIcePalette(RowBuffer& rows);

// "Metallic", "Gold", "Ice" (look 1, 2, 3): the grey picture through the
// banded tone curve, then the look's palette; pixel by pixel through one
// colour per grey level.
Result FxMetallic(const DrawingContext& target, const DrawingContext& source, int bands, int shift,
                  int look, int* outLines);

}  // namespace rfx
