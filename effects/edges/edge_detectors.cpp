// SPDX-License-Identifier: MIT
#include "effects/edges/edges.h"

namespace rfx {

Result FxEmbossEngrave(const DrawingContext& target, const DrawingContext& source, float depth,
                       int* outLines) {
  (void)depth;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxNeon(const DrawingContext& target, const DrawingContext& source, int gainShift, int step,
              int* outLines) {
  (void)gainShift;
  (void)step;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxDetectBorders(const DrawingContext& target, const DrawingContext& source, int threshold,
                       PackedColor edgeColor, PackedColor plainColor, int* outLines) {
  (void)threshold;
  (void)edgeColor;
  (void)plainColor;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

Result FxFindEdges(const DrawingContext& target, const DrawingContext& source, int gainShift,
                   int step, int* outLines) {
  (void)gainShift;
  (void)step;
  (void)target;
  (void)source;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
