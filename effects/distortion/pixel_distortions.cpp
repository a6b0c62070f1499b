// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/pixel.h"
#include "core/random.h"
#include "effects/distortion/distortion.h"

namespace rfx {

namespace {

void CopyPixel(std::uint8_t* to, const std::uint8_t* from) {
  // The two may be the same pixel.
  std::memmove(to, from, 3);
}

}  // namespace

Result FxMosaic(const DrawingContext& target, const DrawingContext& source, int blockSize,
                int* outLines) {
  int w = 0, h = 0;
  if (!ReadSourceRows(source, w, h)) {
    if (outLines) *outLines = 0;
    return E_FAIL;
  }
  if (blockSize <= 0) {
    if (outLines) *outLines = 0;
    return S_OK;
  }
  // A block as large as the picture already covers it whole, so this bound
  // changes no block and keeps every origin + blockSize inside int.
  blockSize = std::min(blockSize, std::max(w, h));
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    for (int y0 = 0; y0 < h; y0 += blockSize) {
      const int spanY = ClampForwardOffset(y0, blockSize, h);
      const int yEnd = std::min(y0 + blockSize, h);
      for (int x0 = 0; x0 < w; x0 += blockSize) {
        const int spanX = ClampForwardOffset(x0, blockSize, w);
        const int xEnd = std::min(x0 + blockSize, w);
        std::uint8_t sample[3];
        std::memcpy(sample, pixels.At(x0 + spanX / 2, y0 + spanY / 2), 3);
        for (int y = y0; y < yEnd; ++y) {
          std::uint8_t* p = pixels.At(x0, y);
          for (int x = x0; x < xEnd; ++x, p += 3) std::memcpy(p, sample, 3);
        }
      }
    }
  });
}

Result FxDiffuse(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return RunInPlace(target, source, outLines, [](RowBuffer& pixels) {
    crt::srand(TickCount());
    // In place on purpose: a neighbour to the left or below may already have
    // moved, so colours can travel further than two pixels.
    for (int y = 2; y <= pixels.height - 4; ++y) {
      for (int x = 2; x <= pixels.width - 4; ++x) {
        const int r1 = crt::rand();
        const int r2 = crt::rand();
        CopyPixel(pixels.At(x, y), pixels.At(x - 2 + r1 % 4, y - 2 + r2 % 4));
      }
    }
  });
}

Result FxRockEffect(const DrawingContext& target, const DrawingContext& source, int depth,
                    int* outLines) {
  if (depth < 0) depth = 0;
  // Any channel difference times 256 already leaves the byte range, so a
  // deeper depth gives the same picture; the bound keeps the product in int.
  if (depth > 256) depth = 256;
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    // Rows upward: the neighbour (x+1, y+1) is still unchanged when (x, y)
    // is written, so every value comes from the source colours.
    for (int y = 0; y + 1 < pixels.height; ++y) {
      std::uint8_t* p = pixels.Row(y);
      const std::uint8_t* n = pixels.Row(y + 1) + 3;
      for (int i = 0; i < 3 * (pixels.width - 1); ++i) {
        const int c = p[i];
        p[i] = static_cast<std::uint8_t>(ClampByte(c + (c - n[i]) * depth));
      }
    }
  });
}

Result FxNoise(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines) {
  amount = std::clamp(amount, -255, 255);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    crt::srand(TickCount());
    for (int y = 0; y < pixels.height; ++y) {
      std::uint8_t* p = pixels.Row(y);
      for (int x = 0; x < pixels.width; ++x, p += 3) {
        // 0 picks red, 1 green, 2 blue; the bytes are stored blue first.
        const int channel = 2 - crt::rand() % 3;
        p[channel] = static_cast<std::uint8_t>(ClampByte(p[channel] + amount));
      }
    }
  });
}

Result FxMelt(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return RunInPlace(target, source, outLines, [](RowBuffer& pixels) {
    for (int y = 0; y < pixels.height - 1; y += 2)
      std::memcpy(pixels.Row(y + 1), pixels.Row(y), 3 * static_cast<std::size_t>(pixels.width));
  });
}

Result FxMake3d(const DrawingContext& target, const DrawingContext& source, int depth,
                int* outLines) {
  depth = std::clamp(depth, 1, 50);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    const RowBuffer sourceRows = std::move(pixels);
    const int w = sourceRows.width;
    const int h = sourceRows.height;
    RowBuffer result(w, h);
    // The bars are drawn from the top row down, later bars covering earlier
    // ones, so a result pixel shows the bar of the lowest source pixel of its
    // column that reaches it. Walking the rows upward and filling only what
    // no lower bar has claimed gives that picture with one write per pixel,
    // whatever the bar heights.
    std::vector<int> claimed(static_cast<std::size_t>(w), 0);  // rows below hold their pixel
    for (int r = 0; r < h; ++r) {
      const int fromTop = h - 1 - r;
      const std::uint8_t* p = sourceRows.Row(r);
      for (int x = 0; x < w; ++x, p += 3) {
        const int bar = GreyOf(p) / depth;
        // The bar covers its own row and bar - 1 rows above, never above 2r.
        const int top = bar >= fromTop || bar == 0 ? r : r + std::min(bar - 1, r);
        for (int q = std::max(claimed[x], r); q <= top; ++q) std::memcpy(result.At(x, q), p, 3);
        claimed[x] = std::max(claimed[x], top + 1);
      }
    }
    pixels = std::move(result);
  });
}

}  // namespace rfx
