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
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    if (blockSize <= 0) {
      if (outLines) *outLines = 0;
      return S_OK;
    }
    // A block as large as the picture already covers it whole, so this bound
    // changes no block and keeps every origin + blockSize inside int.
    blockSize = std::min(blockSize, std::max(w, h));
    // Every block takes one of its own pixels, so each row follows from the source.
    return RunRowsFromSource(target, source, outLines,
                             [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
                               for (int y = begin; y < end; ++y) {
                                 const int y0 = y - y % blockSize;
                                 const int sampleY = y0 + ClampForwardOffset(y0, blockSize, h) / 2;
                                 std::uint8_t* out = result.Row(y);
                                 for (int x0 = 0; x0 < w; x0 += blockSize) {
                                   const int xEnd = std::min(x0 + blockSize, w);
                                   const std::uint8_t* sample = from.At(
                                       x0 + ClampForwardOffset(x0, blockSize, w) / 2, sampleY);
                                   for (int x = x0; x < xEnd; ++x, out += 3)
                                     std::memcpy(out, sample, 3);
                                 }
                               }
                             });
  });
}

Result FxDiffuse(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return RunInPlace(target, source, outLines, [](RowBuffer& pixels) {
    crt::srand(TickCount());
    // In place on purpose: a neighbour to the left or below may already have
    // moved, so colours can travel further than two pixels.
    for (int y = 2; RowsDone(y - 2, pixels.height - 5) && y <= pixels.height - 4; ++y) {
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
  // Each pixel reads its upper-right neighbour, which the rows upward have
  // not changed yet: every value comes from the source colours. The top row
  // and the right column keep theirs.
  return RunRowsFromSource(
      target, source, outLines, [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        const int w = from.width;
        for (int y = begin; y < end; ++y) {
          const std::uint8_t* p = from.Row(y);
          std::uint8_t* out = result.Row(y);
          if (y + 1 == from.height) {
            std::memcpy(out, p, 3 * static_cast<std::size_t>(w));
            continue;
          }
          const std::uint8_t* n = from.Row(y + 1) + 3;
          for (int i = 0; i < 3 * (w - 1); ++i) {
            const int c = p[i];
            out[i] = static_cast<std::uint8_t>(ClampByte(c + (c - n[i]) * depth));
          }
          std::memcpy(out + 3 * (w - 1), p + 3 * (w - 1), 3);
        }
      });
}

Result FxNoise(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines) {
  amount = std::clamp(amount, -255, 255);
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    // One draw per pixel in row order: a band starts where the whole run's
    // sequence stands at its first pixel.
    crt::srand(TickCount());
    const std::uint32_t start = crt::State();
    const std::uint64_t width = static_cast<std::uint64_t>(w);
    const Result result = RunRowsFromSource(
        target, source, outLines, [&](const RowBuffer& from, RowBuffer& out, int begin, int end) {
          crt::Sequence draws(start);
          draws.Skip(width * static_cast<std::uint64_t>(begin));
          for (int y = begin; y < end; ++y) {
            const std::uint8_t* in = from.Row(y);
            std::uint8_t* p = out.Row(y);
            std::memcpy(p, in, 3 * static_cast<std::size_t>(from.width));
            for (int x = 0; x < from.width; ++x, p += 3) {
              // 0 picks red, 1 green, 2 blue; the bytes are stored blue first.
              const int channel = 2 - draws.Next() % 3;
              p[channel] = static_cast<std::uint8_t>(ClampByte(p[channel] + amount));
            }
          }
        });
    crt::Sequence after(start);
    after.Skip(width * static_cast<std::uint64_t>(h));
    crt::SetState(after.State());
    return result;
  });
}

Result FxMelt(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  // Every odd row is the even row below it; the last row of an odd height stays.
  return RunRowsFromSource(
      target, source, outLines, [](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        for (int y = begin; y < end; ++y)
          std::memcpy(result.Row(y), from.Row(y - y % 2), 3 * static_cast<std::size_t>(from.width));
      });
}

Result FxMake3d(const DrawingContext& target, const DrawingContext& source, int depth,
                int* outLines) {
  depth = std::clamp(depth, 1, 50);
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    const int w = from.width;
    const int h = from.height;
    // The bars are drawn from the top row down, later bars covering earlier
    // ones, so a result pixel shows the bar of the lowest source pixel of its
    // column that reaches it. Walking the rows upward and filling only what
    // no lower bar has claimed gives that picture with one write per pixel,
    // whatever the bar heights. The columns are independent: bands of them
    // go to the pool.
    std::vector<int> claimed(static_cast<std::size_t>(w), 0);  // rows below hold their pixel
    ForEachRowBand(w, h, [&](int first, int last) {
      for (int r = 0; r < h; ++r) {
        const int fromTop = h - 1 - r;
        const std::uint8_t* p = from.At(first, r);
        for (int x = first; x < last; ++x, p += 3) {
          const int bar = GreyOf(p) / depth;
          // The bar covers its own row and bar - 1 rows above, never above 2r.
          const int top = bar >= fromTop || bar == 0 ? r : r + std::min(bar - 1, r);
          for (int q = std::max(claimed[x], r); q <= top; ++q) std::memcpy(result.At(x, q), p, 3);
          claimed[x] = std::max(claimed[x], top + 1);
        }
      }
    });
  });
}

}  // namespace rfx
