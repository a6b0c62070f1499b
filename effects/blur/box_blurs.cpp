// SPDX-License-Identifier: MIT
#include "effects/blur/blur.h"

namespace rfx {

Result FxAntiAlias(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines) {
  (void)threshold;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxBlur(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxSmartBlur(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines) {
  (void)threshold;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxMoreBlur(const DrawingContext& target, const DrawingContext& source, int radius,
                  int threshold, int selective, int* outLines) {
  (void)radius;
  (void)threshold;
  (void)selective;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxSoftnerBlur(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
