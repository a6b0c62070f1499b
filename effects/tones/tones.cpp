// SPDX-License-Identifier: MIT
#include "effects/tones/tones.h"

namespace rfx {

Result FxGrayTones(const DrawingContext& target, const DrawingContext& source, int level,
                   int* outLines) {
  (void)level;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxSepia(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxAmbientLight(const DrawingContext& target, const DrawingContext& source, PackedColor light,
                      int darkness, int* outLines) {
  (void)light;
  (void)darkness;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxToneAdjust(const DrawingContext& target, const DrawingContext& source, PackedColor tone,
                    int amount, int* outLines) {
  (void)tone;
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
