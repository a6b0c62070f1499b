// SPDX-License-Identifier: MIT
#include "effects/color/color.h"

namespace rfx {

Result FxSharpening(const DrawingContext& target, const DrawingContext& source, float gain,
                    int* outLines) {
  (void)gain;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxMediumTones(const DrawingContext& target, const DrawingContext& source, int level,
                     int* outLines) {
  (void)level;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxStretchHistogram(const DrawingContext& target, const DrawingContext& source, int channels,
                          double strength, int* outLines) {
  (void)channels;
  (void)strength;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
