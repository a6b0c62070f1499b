// SPDX-License-Identifier: MIT
#include "effects/distortion/distortion.h"

namespace rfx {

Result FxMosaic(const DrawingContext& target, const DrawingContext& source, int blockSize,
                int* outLines) {
  (void)blockSize;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxDiffuse(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxRockEffect(const DrawingContext& target, const DrawingContext& source, int depth,
                    int* outLines) {
  (void)depth;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxNoise(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines) {
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxMelt(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxMake3d(const DrawingContext& target, const DrawingContext& source, int depth,
                int* outLines) {
  (void)depth;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
