// SPDX-License-Identifier: MIT
#include "effects/blur/blur.h"

namespace rfx {

Result FxFarBlur(const DrawingContext& target, const DrawingContext& source, int distance,
                 int* outLines) {
  (void)distance;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxUnsharpMask(const DrawingContext& target, const DrawingContext& source, int radius,
                     double amount, int* outLines) {
  (void)radius;
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
