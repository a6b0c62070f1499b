// SPDX-License-Identifier: MIT
#include "effects/color/color.h"

namespace rfx {

Result FxShiftEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                     int* outLines) {
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxSaturation(const DrawingContext& target, const DrawingContext& source, int amount,
                    int* outLines) {
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxHueAdjust(const DrawingContext& target, const DrawingContext& source, int angle,
                   int* outLines) {
  (void)angle;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxColorBalance(const DrawingContext& target, const DrawingContext& source, int redOffset,
                      int greenOffset, int blueOffset, int* outLines) {
  (void)redOffset;
  (void)greenOffset;
  (void)blueOffset;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxWebColorsMode(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
