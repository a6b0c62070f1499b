// SPDX-License-Identifier: MIT
#include "effects/blend/blend.h"

namespace rfx {

Result FxAlphaBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int opacity, int* outLines) {
  (void)opacity;
  (void)target;
  (void)source;
  (void)second;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxBlendModes(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int mode, int* outLines) {
  (void)mode;
  (void)target;
  (void)source;
  (void)second;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxGlassBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, double depth, int direction, int* outLines) {
  (void)depth;
  (void)direction;
  (void)target;
  (void)source;
  (void)second;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
