// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/pixel.h"
#include "effects/blur/blur.h"

namespace rfx {

namespace {

std::int64_t ClampIndex(std::int64_t i, int count) {
  return i < 0 ? 0 : (i >= count ? count - 1 : i);
}

// Sum of one channel of a row over the columns lo..hi, each clamped into the
// row: a column left of the picture counts as column 0, one right of it as
// the last column.
std::int64_t ClampedSpanSum(const std::uint8_t* row, int w, std::int64_t lo, std::int64_t hi,
                            int ch) {
  std::int64_t sum = 0;
  if (lo < 0) sum += (std::min<std::int64_t>(hi, -1) - lo + 1) * row[ch];
  for (std::int64_t c = std::max<std::int64_t>(lo, 0); c <= std::min<std::int64_t>(hi, w - 1); ++c)
    sum += row[3 * c + ch];
  if (hi > w - 1) sum += (hi - std::max<std::int64_t>(lo, w) + 1) * row[3 * (w - 1) + ch];
  return sum;
}

}  // namespace

Result FxFarBlur(const DrawingContext& target, const DrawingContext& source, int distance,
                 int* outLines) {
  // 64-bit so that no distance overflows a position, a count or a sum.
  const std::int64_t r = distance <= 0 ? 1 : distance;
  return RunRowsFromSource(
      target, source, outLines,
      [&](const RowBuffer& source, RowBuffer& result, int begin, int end) {
        const int w = source.width;
        const int h = source.height;
        // The ring is two rows of 2r + 1 samples and two columns of 2r - 1
        // samples between them. The source never changes, so each side is a
        // running sum: the columns follow the rows upward from the band's first
        // row, the rows follow x.
        std::vector<std::int64_t> sides(static_cast<std::size_t>(3) * w);
        const std::int64_t low = begin - (r - 1);
        const std::int64_t high = begin + (r - 1);
        const std::int64_t belowCount =
            std::max<std::int64_t>(0, std::min<std::int64_t>(high, -1) - low + 1);
        const std::int64_t aboveCount =
            std::max<std::int64_t>(0, high - std::max<std::int64_t>(low, h) + 1);
        for (int i = 0; i < 3 * w; ++i) {
          std::int64_t sum = belowCount * source.Row(0)[i] + aboveCount * source.Row(h - 1)[i];
          for (std::int64_t y = std::max<std::int64_t>(low, 0);
               y <= std::min<std::int64_t>(high, h - 1); ++y)
            sum += source.Row(static_cast<int>(y))[i];
          sides[i] = sum;
        }
        const std::int64_t samples = 8 * r;
        for (int y = begin; y < end; ++y) {
          const std::uint8_t* top = source.Row(static_cast<int>(ClampIndex(y + r, h)));
          const std::uint8_t* bottom = source.Row(static_cast<int>(ClampIndex(y - r, h)));
          std::int64_t rows[3];
          for (int ch = 0; ch < 3; ++ch)
            rows[ch] = ClampedSpanSum(top, w, -r, r, ch) + ClampedSpanSum(bottom, w, -r, r, ch);
          std::uint8_t* out = result.Row(y);
          for (int x = 0; x < w; ++x) {
            const std::int64_t left = 3 * ClampIndex(x - r, w);
            const std::int64_t right = 3 * ClampIndex(x + r, w);
            const std::int64_t entering = 3 * ClampIndex(x + 1 + r, w);
            for (int ch = 0; ch < 3; ++ch) {
              const std::int64_t sum = rows[ch] + sides[left + ch] + sides[right + ch];
              out[3 * x + ch] = static_cast<std::uint8_t>(sum / samples);
              // The left column of this ring leaves the rows, the next one enters.
              rows[ch] +=
                  top[entering + ch] + bottom[entering + ch] - top[left + ch] - bottom[left + ch];
            }
          }
          if (y + 1 < end) {
            const std::uint8_t* leaving = source.Row(static_cast<int>(ClampIndex(y - r + 1, h)));
            const std::uint8_t* entering = source.Row(static_cast<int>(ClampIndex(y + r, h)));
            for (int i = 0; i < 3 * w; ++i) sides[i] += entering[i] - leaving[i];
          }
        }
      });
}

Result FxUnsharpMask(const DrawingContext& target, const DrawingContext& source, int radius,
                     double amount, int* outLines) {
  int r = Low16(radius);
  if (r < 1) return S_OK;
  r = std::min(r, 10);
  if (amount < 0.0) return S_OK;
  // A NaN amount would leave every product undefined; it sharpens nothing.
  const double a = amount != amount ? 0.0 : std::min(amount, 10.0);
  const double k = a + 1.0;
  return RunRowsFromSource(
      target, source, outLines,
      [&](const RowBuffer& source, RowBuffer& result, int begin, int end) {
        const int w = source.width;
        const int h = source.height;
        const int area = (2 * r + 1) * (2 * r + 1);
        // The window reads only the source, so its sum is the same whether taken
        // tap by tap or as column sums with a running sum along the row.
        std::vector<int> columns(static_cast<std::size_t>(3) * w);
        for (int y = begin; y < end; ++y) {
          std::fill(columns.begin(), columns.end(), 0);
          const int dyLow = std::max(-r, -y);
          for (int dy = dyLow; dy <= r; ++dy) {
            const std::uint8_t* row = source.Row(std::min(y + dy, h - 1));
            for (int i = 0; i < 3 * w; ++i) columns[i] += row[i];
          }
          const int rowsInside = r - dyLow + 1;
          const std::uint8_t* in = source.Row(y);
          std::uint8_t* out = result.Row(y);
          int running[3] = {0, 0, 0};
          for (int cx = 0; cx <= r; ++cx)
            for (int ch = 0; ch < 3; ++ch) running[ch] += columns[3 * std::min(cx, w - 1) + ch];
          for (int x = 0; x < w; ++x) {
            // Window positions past the bottom or left edge count as the centre.
            const int stand = area - rowsInside * (std::min(r, x) + r + 1);
            for (int ch = 0; ch < 3; ++ch) {
              const int s = in[3 * x + ch];
              const int b = (running[ch] + stand * s) / area;
              const double sharpened = static_cast<double>(s) * k - static_cast<double>(b) * a;
              out[3 * x + ch] = static_cast<std::uint8_t>(ClampByte(TruncateToInt(sharpened)));
              if (x - r >= 0) running[ch] -= columns[3 * (x - r) + ch];
              if (x + 1 < w) running[ch] += columns[3 * std::min(x + 1 + r, w - 1) + ch];
            }
          }
        }
      });
}

}  // namespace rfx
