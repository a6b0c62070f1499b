// SPDX-License-Identifier: MIT
#include "core/picture.h"

namespace rfx {

RowBuffer::RowBuffer(int w, int h) {
  if (w <= 0 || h <= 0) return;
  width = w;
  height = h;
  stride = RowStride(w);
  bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
}

}  // namespace rfx
