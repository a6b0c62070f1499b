// SPDX-License-Identifier: MIT
#include "core/picture.h"

#include <cstring>

namespace rfx {

RowBuffer::RowBuffer(int w, int h) {
  if (w <= 0 || h <= 0) return;
  width = w;
  height = h;
  stride = RowStride(w);
  bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
}

RowBuffer RowBuffer::ForOverwrite(int w, int h) {
  RowBuffer buffer;
  buffer.ReshapeForOverwrite(w, h);
  return buffer;
}

void RowBuffer::ReshapeForOverwrite(int w, int h) {
  if (w <= 0 || h <= 0) {
    *this = RowBuffer();
    return;
  }
  width = w;
  height = h;
  stride = RowStride(w);
  bytes.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  const int pixelBytes = 3 * w;
  if (stride == pixelBytes) return;
  for (int r = 0; r < h; ++r)
    std::memset(Row(r) + pixelBytes, 0, static_cast<std::size_t>(stride - pixelBytes));
}

}  // namespace rfx
