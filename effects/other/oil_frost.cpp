// SPDX-License-Identifier: MIT
#include "effects/other/other.h"

namespace rfx {

Result FxOilPaint(const DrawingContext& target, const DrawingContext& source, int radius,
                  int levels, int* outLines) {
  (void)radius;
  (void)levels;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxFrostGlass(const DrawingContext& target, const DrawingContext& source, int radius,
                    int* outLines) {
  (void)radius;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
