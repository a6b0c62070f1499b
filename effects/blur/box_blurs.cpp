// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/pixel.h"
#include "core/run.h"
#include "effects/blur/blur.h"

namespace rfx {

namespace {

// Past the bottom and left edges the centre stands in for the missing
// neighbour; past the top and right edges the last row or column repeats.
const std::uint8_t* ClampedNeighbour(const RowBuffer& pixels, int y, int x, int dy, int dx) {
  if (y + dy < 0 || x + dx < 0) return pixels.At(x, y);
  return pixels.At(x + ClampForwardOffset(x, dx, pixels.width),
                   y + ClampForwardOffset(y, dy, pixels.height));
}

// Sums the (2r + 1) x (2r + 1) window of (y, x) as it stands in the buffer,
// with the clamped neighbour rule near the edges.
void ClampedWindowSum(const RowBuffer& pixels, int y, int x, int r, int sum[3]) {
  sum[0] = sum[1] = sum[2] = 0;
  if (y >= r && x >= r && y + r < pixels.height && x + r < pixels.width) {
    for (int dy = -r; dy <= r; ++dy) {
      const std::uint8_t* p = pixels.At(x - r, y + dy);
      for (int i = 0; i < 3 * (2 * r + 1); i += 3) {
        sum[0] += p[i];
        sum[1] += p[i + 1];
        sum[2] += p[i + 2];
      }
    }
    return;
  }
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const std::uint8_t* p = ClampedNeighbour(pixels, y, x, dy, dx);
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
}

// The 3 x 3 mean of the inner pixels in place. With kByBrightness each of
// the eight neighbours counts with its own colour only when `takes` says so
// for its brightness against the centre's, and otherwise as the centre.
template <bool kByBrightness, class Takes>
void InnerMean3x3(RowBuffer& pixels, Takes&& takes) {
  const int w = pixels.width;
  const int h = pixels.height;
  if (w < 3 || h < 3) return;
  // The brightness of every pixel as it stands, renewed whenever a pixel is
  // blurred, so that each neighbour's is computed once instead of nine times.
  std::vector<std::uint8_t> grey;
  if constexpr (kByBrightness) {
    grey.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        grey[static_cast<std::size_t>(y) * w + x] =
            static_cast<std::uint8_t>(GreyOf(pixels.At(x, y)));
  }
  for (int y = 1; RowsDone(y - 1, h - 2) && y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      std::uint8_t* centre = pixels.At(x, y);
      int sum[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* row = pixels.At(x - 1, y + dy);
        for (int i = 0; i < 3; ++i) {
          const std::uint8_t* p = row + 3 * i;
          if constexpr (kByBrightness) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            if (!takes(grey[at + static_cast<std::ptrdiff_t>(dy) * w + i - 1], grey[at]))
              p = centre;
          }
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      centre[0] = static_cast<std::uint8_t>(sum[0] / 9);
      centre[1] = static_cast<std::uint8_t>(sum[1] / 9);
      centre[2] = static_cast<std::uint8_t>(sum[2] / 9);
      if constexpr (kByBrightness)
        grey[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(GreyOf(centre));
    }
}

// The plain box mean with the clamped neighbour rule, in place. Rows other
// than the current one do not change while it is visited, so their window
// columns are summed once per row; along the row a running sum follows the
// window and takes in every pixel the moment it is blurred, which reads each
// neighbour exactly as it stands when its centre is visited.
void PlainBoxMeanInPlace(RowBuffer& pixels, int r) {
  const int w = pixels.width;
  const int h = pixels.height;
  const int area = (2 * r + 1) * (2 * r + 1);
  std::vector<int> columns(static_cast<std::size_t>(3) * w);
  for (int y = 0; RowsDone(y, h) && y < h; ++y) {
    // Column sums of the window rows that are not row y; row y itself may
    // also stand for the rows past the top edge.
    std::fill(columns.begin(), columns.end(), 0);
    int rowTimes = 0;
    const int dyLow = std::max(-r, -y);
    for (int dy = dyLow; dy <= r; ++dy) {
      const int ry = std::min(y + dy, h - 1);
      if (ry == y) {
        ++rowTimes;
        continue;
      }
      const std::uint8_t* row = pixels.Row(ry);
      for (int i = 0; i < 3 * w; ++i) columns[i] += row[i];
    }
    std::uint8_t* row = pixels.Row(y);
    auto column = [&](int cx, int ch) {
      return columns[3 * cx + ch] + rowTimes * row[3 * cx + ch];
    };
    const int rowsInside = r - dyLow + 1;

    int running[3] = {0, 0, 0};
    for (int cx = 0; cx <= r; ++cx)
      for (int ch = 0; ch < 3; ++ch) running[ch] += column(std::min(cx, w - 1), ch);
    for (int x = 0; x < w; ++x) {
      const int stand = area - rowsInside * (std::min(r, x) + r + 1);
      std::uint8_t* centre = row + 3 * x;
      for (int ch = 0; ch < 3; ++ch) {
        const int old = centre[ch];
        const int blurred = (running[ch] + stand * old) / area;
        centre[ch] = static_cast<std::uint8_t>(blurred);
        running[ch] += rowTimes * (blurred - old);
        if (x - r >= 0) running[ch] -= column(x - r, ch);
        if (x + 1 < w) running[ch] += column(std::min(x + 1 + r, w - 1), ch);
      }
    }
  }
}

}  // namespace

Result FxAntiAlias(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines) {
  const int t = ClampByte(threshold);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    InnerMean3x3<true>(pixels, [t](int n, int c) { return n > c + t || n < c - t; });
  });
}

Result FxBlur(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return RunInPlace(target, source, outLines, [](RowBuffer& pixels) {
    InnerMean3x3<false>(pixels, [](int, int) { return true; });
  });
}

Result FxSmartBlur(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines) {
  const int t = ClampByte(threshold);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    InnerMean3x3<true>(pixels, [t](int n, int c) { return !(n > c + t || n < c - t); });
  });
}

Result FxMoreBlur(const DrawingContext& target, const DrawingContext& source, int radius,
                  int threshold, int selective, int* outLines) {
  int r = Low16(radius);
  if (r < 1) return S_OK;
  r = std::min(r, 10);
  const int t = Low16(threshold);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    if (selective == 0) {
      PlainBoxMeanInPlace(pixels, r);
      return;
    }
    const int area = (2 * r + 1) * (2 * r + 1);
    for (int y = 0; RowsDone(y, pixels.height) && y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x) {
        std::uint8_t* centre = pixels.At(x, y);
        const int c = GreyOf(centre);
        int sum[3] = {0, 0, 0};
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const std::uint8_t* p = ClampedNeighbour(pixels, y, x, dy, dx);
            const int n = GreyOf(p);
            if (n > c + t || n < c - t) p = centre;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
          }
        centre[0] = static_cast<std::uint8_t>(sum[0] / area);
        centre[1] = static_cast<std::uint8_t>(sum[1] / area);
        centre[2] = static_cast<std::uint8_t>(sum[2] / area);
      }
  });
}

Result FxSoftnerBlur(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return RunInPlace(target, source, outLines, [](RowBuffer& pixels) {
    for (int y = 0; RowsDone(y, pixels.height) && y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x) {
        std::uint8_t* centre = pixels.At(x, y);
        // Bright pixels take the wide window, dark ones the narrow one.
        const int r = GreyOf(centre) > 127 ? 3 : 1;
        const int area = (2 * r + 1) * (2 * r + 1);
        int sum[3];
        ClampedWindowSum(pixels, y, x, r, sum);
        centre[0] = static_cast<std::uint8_t>(sum[0] / area);
        centre[1] = static_cast<std::uint8_t>(sum[1] / area);
        centre[2] = static_cast<std::uint8_t>(sum[2] / area);
      }
  });
}

}  // namespace rfx
