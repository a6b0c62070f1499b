// SPDX-License-Identifier: MIT
#include "effects/edges/edges.h"

namespace rfx {

Result FxBackdropRemoval(const DrawingContext& target, const DrawingContext& source,
                         PackedColor keyColor, PackedColor newColor, int tolerance, int fromTop,
                         int fromLeft, int fromRight, int fromBottom, int* outLines) {
  (void)keyColor;
  (void)newColor;
  (void)tolerance;
  (void)fromTop;
  (void)fromLeft;
  (void)fromRight;
  (void)fromBottom;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxNotePaper(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int grainStep, int grain, int relief, PackedColor darkColor,
                   PackedColor lightColor, int* outLines) {
  (void)threshold;
  (void)grainStep;
  (void)grain;
  (void)relief;
  (void)darkColor;
  (void)lightColor;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
