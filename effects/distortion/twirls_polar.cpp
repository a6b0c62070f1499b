// SPDX-License-Identifier: MIT
#include "effects/distortion/distortion.h"

namespace rfx {

Result FxTwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines) {
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxTwirlEx(const DrawingContext& target, const DrawingContext& source, double rimTurn,
                 double centreTurn, int* outLines) {
  (void)rimTurn;
  (void)centreTurn;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxSwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines) {
  (void)amount;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxPolarCoordinates(const DrawingContext& target, const DrawingContext& source, int turns,
                          int* outLines) {
  (void)turns;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
