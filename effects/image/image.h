// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Flip Horizontal", "Flip Vertical", "Flip Both": one mirrored block copy of
// the width x height picture; neither flag set writes nothing. Never writes
// outLines.
Result FxFlip(const DrawingContext& target, const DrawingContext& source, int width, int height,
              int horizontal, int vertical, int* outLines);

}  // namespace rfx
