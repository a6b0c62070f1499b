// SPDX-License-Identifier: MIT
#include "core/pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rfx {

ChannelTable ChannelBandMask(int centre, double halfWidth) {
  int low = TruncateToInt(centre - halfWidth);
  int high = TruncateToInt(centre + halfWidth);
  if (low <= 0) low = 0;
  if (high >= 255) high = 255;
  ChannelTable mask;
  for (int v = 0; v < 256; ++v) mask[v] = low <= v && v <= high ? 0xFF : 0;
  return mask;
}

int ApplyChannelTables(const ChannelTable& tableR, const ChannelTable& tableG,
                       const ChannelTable& tableB, RowBuffer& buffer) {
  if (buffer.Empty()) return 0;
  for (int r = 0; r < buffer.height; ++r) {
    std::uint8_t* p = buffer.Row(r);
    for (int x = 0; x < buffer.width; ++x, p += 3) {
      p[0] = tableB[p[0]];
      p[1] = tableG[p[1]];
      p[2] = tableR[p[2]];
    }
  }
  return buffer.stride * buffer.height;
}

// With SSE2 five pixels at a time: bytes 0, 3, 6, ... trade places with
// bytes 2, 5, 8, ..., the middle ones stay; the 16th byte, written as 0, is
// the next five's first and is written again with them (or by the last
// pixels one by one), and nothing past either row is touched.
void SwapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, int width) {
  const std::size_t bytes = 3 * static_cast<std::size_t>(width > 0 ? width : 0);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i middles = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
  const __m128i ends = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
  for (; i + 16 <= bytes; i += 15) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i swapped = _mm_or_si128(_mm_and_si128(x, middles),
                                         _mm_or_si128(_mm_slli_si128(_mm_and_si128(x, ends), 2),
                                                      _mm_and_si128(_mm_srli_si128(x, 2), ends)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), swapped);
  }
#endif
  for (; i < bytes; i += 3) {
    to[i] = from[i + 2];
    to[i + 1] = from[i + 1];
    to[i + 2] = from[i];
  }
}

}  // namespace rfx
