// SPDX-License-Identifier: MIT
#include "effects/image/image.h"

namespace rfx {

Result FxFlip(const DrawingContext& target, const DrawingContext& source, int width, int height,
              int horizontal, int vertical, int* outLines) {
  (void)outLines;  // a flip reports no line count
  if (!horizontal && !vertical) return S_OK;
  CopyBlock(target, 0, 0, width, height, source, 0, 0, horizontal != 0, vertical != 0);
  return S_OK;
}

}  // namespace rfx
