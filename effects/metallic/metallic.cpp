// SPDX-License-Identifier: MIT
#include "effects/metallic/metallic.h"

namespace rfx {

Result FxMetallic(const DrawingContext& target, const DrawingContext& source, int bands, int shift,
                  int look, int* outLines) {
  (void)bands;
  (void)shift;
  (void)look;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
