// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Metallic": TODO
Result FxMetallic(const DrawingContext& target, const DrawingContext& source, int bands, int shift,
                  int look, int* outLines);

}  // namespace rfx
