// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/pixel.h"
#include "core/random.h"
#include "effects/other/other.h"

namespace rfx {

namespace {

// For every index of an axis of length count, the index shifted by offset and
// clamped to the axis at both ends. Widened so that no distance overflows.
std::vector<int> ShiftedIndices(int count, long long offset) {
  std::vector<int> indices(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    indices[i] = static_cast<int>(std::clamp(i + offset, 0LL, static_cast<long long>(count) - 1));
  return indices;
}

}  // namespace

Result FxCanvasAdjust(const DrawingContext& target, const DrawingContext& source, int fold,
                      int* outLines) {
  return WithSourceSize(source, outLines, [&](int w, int /*h*/) -> Result {
    // A fold outside the picture is answered before anything is read, and the
    // caller's line count is left as it was.
    if (fold <= 0 || fold > w) return kCannotFold;
    return RunRowsFromSource(target, source, outLines,
                             [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
                               for (int y = begin; y < end; ++y) {
                                 const std::uint8_t* in = from.Row(y);
                                 std::uint8_t* out = result.Row(y);
                                 std::memcpy(out, in, 3 * static_cast<std::size_t>(fold));
                                 for (int x = fold; x < w; ++x)
                                   std::memcpy(out + 3 * x, in + 3 * (w - x), 3);
                               }
                             });
  });
}

Result FxRelief(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return RunRowsFromSource(
      target, source, outLines, [](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        const int w = from.width, h = from.height;
        // The neighbour two up and two right is visited later in place (or
        // is the pixel itself), so every difference is one of source values.
        for (int y = begin; y < end; ++y) {
          const std::uint8_t* row = from.Row(y);
          const std::uint8_t* above = from.Row(y + ClampForwardOffset(y, 2, h));
          std::uint8_t* out = result.Row(y);
          for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + 3 * x;
            const std::uint8_t* n = above + 3 * (x + ClampForwardOffset(x, 2, w));
            for (int c = 0; c < 3; ++c)
              out[3 * x + c] = static_cast<std::uint8_t>(ClampByte(p[c] - n[c] + 128));
          }
        }
      });
}

Result FxTileEffect(const DrawingContext& target, const DrawingContext& source, int tileWidth,
                    int tileHeight, int jitter, int* outLines) {
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    tileWidth = std::max(tileWidth, 1);
    tileHeight = std::max(tileHeight, 1);
    jitter = std::max(jitter, 1);
    crt::srand(TickCount());
    const int half = jitter / 2;
    PlaceBlocks(target, source, [&](const BlockFrame& frame) {
      // Tiles are placed top line first, as the contexts count lines; a later
      // tile covers an earlier one. Steps are widened: a huge tile must end
      // the loop, not overflow it.
      for (long long y = 0; y < h; y += tileHeight) {
        for (long long x = 0; x < w; x += tileWidth) {
          const int dx = crt::rand() % jitter - half;
          const int dy = crt::rand() % jitter - half;
          // Source pixels past the picture do not exist, so the block never
          // needs to be wider or taller than what is left of the picture.
          const int blockWidth = static_cast<int>(std::min<long long>(tileWidth, w - x));
          const int blockHeight = static_cast<int>(std::min<long long>(tileHeight, h - y));
          frame.Copy(static_cast<int>(x) + dx, static_cast<int>(y) + dy, blockWidth, blockHeight,
                     static_cast<int>(x), static_cast<int>(y));
        }
      }
      return S_OK;
    });
    if (outLines) *outLines = 1;
    return S_OK;
  });
}

Result FxFragment(const DrawingContext& target, const DrawingContext& source, int distance,
                  int* outLines) {
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    // Shifted positions are clamped at both ends, so a negative distance
    // stays inside the picture too (it mirrors the positive one).
    const std::vector<int> up = ShiftedIndices(h, distance);
    const std::vector<int> down = ShiftedIndices(h, -static_cast<long long>(distance));
    const std::vector<int> right = ShiftedIndices(w, distance);
    const std::vector<int> left = ShiftedIndices(w, -static_cast<long long>(distance));
    return RunRowsFromSource(target, source, outLines,
                             [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
                               for (int y = begin; y < end; ++y) {
                                 const std::uint8_t* above = from.Row(up[y]);
                                 const std::uint8_t* below = from.Row(down[y]);
                                 const std::uint8_t* same = from.Row(y);
                                 std::uint8_t* out = result.Row(y);
                                 for (int x = 0; x < w; ++x) {
                                   const int xr = 3 * right[x], xl = 3 * left[x];
                                   for (int c = 0; c < 3; ++c) {
                                     const int sum = above[3 * x + c] + below[3 * x + c] +
                                                     same[xr + c] + same[xl + c];
                                     out[3 * x + c] = static_cast<std::uint8_t>(sum >> 2);
                                   }
                                 }
                               }
                             });
  });
}

}  // namespace rfx
