// SPDX-License-Identifier: MIT
#include "effects/other/other.h"

namespace rfx {

Result FxRainDrops(const DrawingContext& target, const DrawingContext& source, int maxSize,
                   int drops, int strength, int* outLines) {
  (void)maxSize;
  (void)drops;
  (void)strength;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
