// SPDX-License-Identifier: MIT
#include "effects/blur/blur.h"

namespace rfx {

Result FxMotionBlur(const DrawingContext& target, const DrawingContext& source, double angle,
                    int length, int* outLines) {
  (void)angle;
  (void)length;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxRadialBlur(const DrawingContext& target, const DrawingContext& source, int spread,
                    int* outLines) {
  (void)spread;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxZoomBlur(const DrawingContext& target, const DrawingContext& source, int strength,
                  int* outLines) {
  (void)strength;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
