// SPDX-License-Identifier: MIT
#include "effects/other/other.h"

namespace rfx {

Result FxInvertionAdjust(const DrawingContext& target, const DrawingContext& source, int level,
                         int* outLines) {
  (void)level;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxMonochrome(const DrawingContext& target, const DrawingContext& source, int threshold,
                    int* outLines) {
  (void)threshold;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxReplaceColor(const DrawingContext& target, const DrawingContext& source,
                      PackedColor matchColor, PackedColor newColor, int tolerance, int* outLines) {
  (void)matchColor;
  (void)newColor;
  (void)tolerance;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxRandomPoints(const DrawingContext& target, const DrawingContext& source, int spacing,
                      PackedColor color, int* outLines) {
  (void)spacing;
  (void)color;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxSolarize(const DrawingContext& target, const DrawingContext& source, int invertHigh,
                  int* outLines) {
  (void)invertHigh;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxFogEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                   int* outLines) {
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
