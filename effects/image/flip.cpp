// SPDX-License-Identifier: MIT
#include <cstring>

#include "core/context.h"
#include "effects/image/image.h"

namespace rfx {

namespace {

// The whole target from the whole source, mirrored: every target pixel is
// written, so the target's old pixels are never needed.
void FlipWhole(const RowBuffer& from, RowBuffer& to, bool horizontal, bool vertical) {
  const int w = from.width, h = from.height;
  ForEachRowBand(h, w, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      const std::uint8_t* in = from.Row(vertical ? h - 1 - r : r);
      std::uint8_t* out = to.Row(r);
      if (!horizontal) {
        std::memcpy(out, in, 3 * static_cast<std::size_t>(w));
        continue;
      }
      const std::uint8_t* p = in + 3 * (w - 1);
      for (int x = 0; x < w; ++x, out += 3, p -= 3) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
      }
    }
  });
}

}  // namespace

Result FxFlip(const DrawingContext& target, const DrawingContext& source, int width, int height,
              int horizontal, int vertical, int* outLines) {
  (void)outLines;  // a flip reports no line count
  if (!horizontal && !vertical) return S_OK;
  return PlaceBlocks(target, source, [&](BlockFrame& frame) {
    const Picture* from = frame.Source();
    if (from && from->Width() == width && from->Height() == height) {
      if (RowBuffer* to = frame.WholeTarget()) {
        FlipWhole(from->pixels, *to, horizontal != 0, vertical != 0);
        return S_OK;
      }
    }
    frame.Copy(0, 0, width, height, 0, 0, horizontal != 0, vertical != 0);
    return S_OK;
  });
}

}  // namespace rfx
