// SPDX-License-Identifier: MIT
#include "effects/other/other.h"

namespace rfx {

Result FxCanvasAdjust(const DrawingContext& target, const DrawingContext& source, int fold,
                      int* outLines) {
  (void)fold;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxRelief(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxTileEffect(const DrawingContext& target, const DrawingContext& source, int tileWidth,
                    int tileHeight, int jitter, int* outLines) {
  (void)tileWidth;
  (void)tileHeight;
  (void)jitter;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxFragment(const DrawingContext& target, const DrawingContext& source, int distance,
                  int* outLines) {
  (void)distance;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
