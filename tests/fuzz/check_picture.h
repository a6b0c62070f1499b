// SPDX-License-Identifier: MIT
// What every decoded picture must be: the size its file claims, a row stride
// of 3 x width rounded up to 4, and 0 in the bytes past the pixels of a row.
#pragma once

#include <cstdlib>

#include "core/picture.h"

namespace rfx::fuzz {

inline void CheckPicture(const Picture& picture, int width, int height) {
  const RowBuffer& pixels = picture.pixels;
  if (pixels.width != width || pixels.height != height) std::abort();
  if (pixels.stride != RowStride(width)) std::abort();
  if (pixels.bytes.size() != static_cast<std::size_t>(pixels.stride) * height) std::abort();
  for (int r = 0; r < height; ++r)
    for (int i = 3 * width; i < pixels.stride; ++i)
      if (pixels.Row(r)[i] != 0) std::abort();
}

}  // namespace rfx::fuzz
