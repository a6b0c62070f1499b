// SPDX-License-Identifier: MIT
// Rows of interleaved 8-bit red-green-blue(-alpha) samples, top row first,
// as the HEIF, AVIF and JPEG XL libraries give them, into a picture's rows:
// bottom row first, blue-green-red, alpha composited over black.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <cstdint>

#include "core/picture.h"
#include "core/pixel.h"

namespace rfx {

// c over black at opacity a, rounded.
constexpr std::uint8_t OverBlack(int c, int a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// count pixels of RGB (channels 3) or RGBA (channels 4) into BGR. Colours
// already multiplied by their alpha (premultiplied) only lose it.
inline void RgbToBgr(const std::uint8_t* from, int channels, bool premultiplied, std::size_t count,
                     std::uint8_t* to) {
  if (channels == 3) {
    SwapRedAndBlue(from, to, static_cast<int>(count));
    return;
  }
  if (premultiplied) {
    for (std::size_t i = 0; i < count; ++i, from += 4, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i, from += 4, to += 3) {
    const int a = from[3];
    to[0] = OverBlack(from[2], a);
    to[1] = OverBlack(from[1], a);
    to[2] = OverBlack(from[0], a);
  }
}

// A whole image of RGB or RGBA rows, stride bytes apart, top row first, into
// a picture of its size.
inline void RgbRowsToPicture(const std::uint8_t* top, std::size_t stride, int channels,
                             bool premultiplied, Picture& picture) {
  const int height = picture.Height();
  const auto width = static_cast<std::size_t>(picture.Width());
  tbb::parallel_for(tbb::blocked_range<int>(0, height, 64),
                    [&](const tbb::blocked_range<int>& rows) {
                      for (int y = rows.begin(); y < rows.end(); ++y)
                        RgbToBgr(top + static_cast<std::size_t>(y) * stride, channels,
                                 premultiplied, width, picture.pixels.Row(height - 1 - y));
                    });
}

// Turns the order of a picture's rows round, in place: for a library that
// writes rows top first straight into the picture.
inline void FlipRows(Picture& picture) {
  RowBuffer& pixels = picture.pixels;
  const int half = pixels.height / 2;
  tbb::parallel_for(tbb::blocked_range<int>(0, half, 64), [&](const tbb::blocked_range<int>& rows) {
    for (int r = rows.begin(); r < rows.end(); ++r) {
      std::uint8_t* a = pixels.Row(r);
      std::uint8_t* b = pixels.Row(pixels.height - 1 - r);
      for (int i = 0; i < pixels.stride; ++i) {
        const std::uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
      }
    }
  });
}

}  // namespace rfx
