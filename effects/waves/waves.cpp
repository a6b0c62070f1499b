// SPDX-License-Identifier: MIT
#include "effects/waves/waves.h"

namespace rfx {

Result FxWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
               int angleStep, int wrap, int horizontal, int* outLines) {
  (void)amplitude;
  (void)angleStep;
  (void)wrap;
  (void)horizontal;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxBlockWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                    int frequency, int mode, int* outLines) {
  (void)amplitude;
  (void)frequency;
  (void)mode;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxCircularWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                       int frequency, int* outLines) {
  (void)amplitude;
  (void)frequency;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxCircularWavesEnhanced(const DrawingContext& target, const DrawingContext& source,
                               int amplitude, int frequency, int* outLines) {
  (void)amplitude;
  (void)frequency;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
