// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parallel.h"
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

// The 3 x 3 mean of the inner pixels in place, where each of the eight
// neighbours counts with its own colour only when `takes` says so for its
// brightness against the centre's, and otherwise as the centre.
template <class Takes>
void InnerMean3x3(RowBuffer& pixels, Takes&& takes) {
  const int w = pixels.width;
  const int h = pixels.height;
  if (w < 3 || h < 3) return;
  // The brightness of every pixel as it stands, renewed whenever a pixel is
  // blurred, so that each neighbour's is computed once instead of nine times.
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
  ForEachRowBand(h, w, [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      for (int x = 0; x < w; ++x)
        grey[static_cast<std::size_t>(y) * w + x] =
            static_cast<std::uint8_t>(GreyOf(pixels.At(x, y)));
  });
  // A pixel reads its neighbours one column either side, in the row before
  // (blurred already) and the row after (not yet): rows can overlap in a
  // wavefront, each a column or more behind the one before.
  ForEachRowWavefront(h - 2, w - 2, 1, [&, w](int inner, int x0, int x1) {
    // Locals, not captures: the bytes written could alias them.
    std::uint8_t* const bright = grey.data();
    std::uint8_t* const bytes = pixels.bytes.data();
    const std::ptrdiff_t stride = pixels.stride;
    const int y = inner + 1;
    for (int x = x0 + 1; x < x1 + 1; ++x) {
      std::uint8_t* centre = bytes + y * stride + 3 * x;
      const std::size_t at = static_cast<std::size_t>(y) * w + x;
      int sum[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* row = centre + dy * stride - 3;
        for (int i = 0; i < 3; ++i) {
          const std::uint8_t* p = row + 3 * i;
          if (!takes(bright[at + dy * w + i - 1], bright[at])) p = centre;
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      centre[0] = static_cast<std::uint8_t>(sum[0] / 9);
      centre[1] = static_cast<std::uint8_t>(sum[1] / 9);
      centre[2] = static_cast<std::uint8_t>(sum[2] / 9);
      bright[at] = static_cast<std::uint8_t>(GreyOf(centre));
    }
  });
}

// For every byte of a row, the sum over the rows of the (2r + 1)-row window
// of row y other than row y itself, under the clamped neighbour rule: the
// rows y - r .. y - 1 that exist (already blurred; below the bottom edge
// the centre stands in, which the caller counts), and the rows y + 1 ..
// y + r (not yet blurred), those past the top edge as the last row unless
// that is row y. Rows other than row y do not change while it is visited,
// so the sums are kept from row to row: each row they take in the row just
// blurred and the one entering at the top, and give up those leaving.
class WindowColumns {
 public:
  WindowColumns(const RowBuffer& pixels, int r)
      : r_(r), h_(pixels.height), sums_(static_cast<std::size_t>(3) * pixels.width) {
    if (h_ > 1)
      for (int dy = 1; dy <= r_; ++dy) {
        const std::uint8_t* row = pixels.Row(std::min(dy, h_ - 1));
        for (std::size_t k = 0; k < sums_.size(); ++k) sums_[k] += row[k];
      }
  }
  // From row y, just blurred, to row y + 1: row y comes in, row y - r goes
  // (if there is one), row y + 1 goes, and the row entering at the top
  // comes in, unless row y + 1 is the top row: every row above it then
  // stands for it, which the caller counts, and all r of them go.
  void Next(const RowBuffer& pixels, int y) {
    const std::uint8_t* leaving = y - r_ >= 0 ? pixels.Row(y - r_) : nullptr;
    const bool top = y + 1 == h_ - 1;
    const std::uint8_t* entering = top ? nullptr : pixels.Row(std::min(y + 1 + r_, h_ - 1));
    const int nextTimes = top ? r_ : 1;
    if (leaving && entering)
      Update<true, true>(pixels.Row(y), leaving, pixels.Row(y + 1), nextTimes, entering);
    else if (leaving)
      Update<true, false>(pixels.Row(y), leaving, pixels.Row(y + 1), nextTimes, entering);
    else if (entering)
      Update<false, true>(pixels.Row(y), leaving, pixels.Row(y + 1), nextTimes, entering);
    else
      Update<false, false>(pixels.Row(y), leaving, pixels.Row(y + 1), nextTimes, entering);
  }
  int operator[](int k) const { return sums_[k]; }
  // How many times row y's own pixels count in its window, and how many of
  // the window's rows are not stood in for by the centre.
  int RowTimes(int y) const { return y == h_ - 1 ? r_ + 1 : 1; }
  int RowsInside(int y) const { return r_ + 1 + std::min(r_, y); }

 private:
  // sums += done + entering - leaving - nextTimes x next, in one pass.
  template <bool kLeaving, bool kEntering>
  void Update(const std::uint8_t* done, const std::uint8_t* leaving, const std::uint8_t* next,
              int nextTimes, const std::uint8_t* entering) {
    int* sums = sums_.data();
    const int count = static_cast<int>(sums_.size());
    int k = 0;
#if defined(__SSE2__)
    // The change of one sum lies within -255 x 11 .. 510: 16 bits with sign.
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<std::int16_t>(nextTimes));
    for (; k + 16 <= count; k += 16) {
      auto widen = [&](const std::uint8_t* row, __m128i& low, __m128i& high) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
        low = _mm_unpacklo_epi8(bytes, zero);
        high = _mm_unpackhi_epi8(bytes, zero);
      };
      __m128i low, high, otherLow, otherHigh;
      widen(done, low, high);
      if constexpr (kEntering) {
        widen(entering, otherLow, otherHigh);
        low = _mm_add_epi16(low, otherLow);
        high = _mm_add_epi16(high, otherHigh);
      }
      if constexpr (kLeaving) {
        widen(leaving, otherLow, otherHigh);
        low = _mm_sub_epi16(low, otherLow);
        high = _mm_sub_epi16(high, otherHigh);
      }
      widen(next, otherLow, otherHigh);
      low = _mm_sub_epi16(low, _mm_mullo_epi16(otherLow, factor));
      high = _mm_sub_epi16(high, _mm_mullo_epi16(otherHigh, factor));
      const __m128i parts[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                                _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
      for (int i = 0; i < 4; ++i) {
        __m128i* at = reinterpret_cast<__m128i*>(sums + k + 4 * i);
        _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_srai_epi32(parts[i], 16)));
      }
    }
#endif
    for (; k < count; ++k) {
      int change = done[k] - nextTimes * next[k];
      if constexpr (kEntering) change += entering[k];
      if constexpr (kLeaving) change -= leaving[k];
      sums[k] += change;
    }
  }

  int r_, h_;
  std::vector<int> sums_;
};

// The plain box mean with the clamped neighbour rule, in place. Along the
// row a running sum follows the window and takes in every pixel the moment
// it is blurred, which reads each neighbour exactly as it stands when its
// centre is visited.
void PlainBoxMeanInPlace(RowBuffer& pixels, int r) {
  const int w = pixels.width;
  const int h = pixels.height;
  const int area = (2 * r + 1) * (2 * r + 1);
  // Sums stay below 441 x 256, well inside the reciprocal's exact range.
  const Reciprocal divide(static_cast<std::uint32_t>(area));
  WindowColumns columns(pixels, r);
  for (int y = 0; RowsDone(y, h) && y < h; ++y) {
    std::uint8_t* row = pixels.Row(y);
    const int rowTimes = columns.RowTimes(y);
    const int rowsInside = columns.RowsInside(y);
    auto column = [&](int cx, int ch) {
      return columns[3 * cx + ch] + rowTimes * row[3 * cx + ch];
    };
    int running[3] = {0, 0, 0};
    for (int cx = 0; cx <= r; ++cx)
      for (int ch = 0; ch < 3; ++ch) running[ch] += column(std::min(cx, w - 1), ch);
    // Where the whole window lies inside the picture and the row counts
    // once, no centre stands in and the blurred pixel enters the sum as is.
    const bool plain = rowsInside == 2 * r + 1 && rowTimes == 1;
    const int plainEnd = plain ? std::max(r, w - r - 1) : r;
    int x = 0;
    for (; x < w; ++x) {
      if (x == r && plainEnd > r) {
        for (; x < plainEnd; ++x) {
          std::uint8_t* centre = row + 3 * x;
          for (int ch = 0; ch < 3; ++ch) {
            const int blurred =
                static_cast<int>(divide.Divide(static_cast<std::uint32_t>(running[ch])));
            running[ch] += blurred - centre[ch] - column(x - r, ch) + column(x + 1 + r, ch);
            centre[ch] = static_cast<std::uint8_t>(blurred);
          }
        }
        if (x == w) break;
      }
      const int stand = area - rowsInside * (std::min(r, x) + r + 1);
      std::uint8_t* centre = row + 3 * x;
      for (int ch = 0; ch < 3; ++ch) {
        const int old = centre[ch];
        const int blurred =
            static_cast<int>(divide.Divide(static_cast<std::uint32_t>(running[ch] + stand * old)));
        centre[ch] = static_cast<std::uint8_t>(blurred);
        running[ch] += rowTimes * (blurred - old);
        if (x - r >= 0) running[ch] -= column(x - r, ch);
        if (x + 1 < w) running[ch] += column(std::min(x + 1 + r, w - 1), ch);
      }
    }
    if (y + 1 < h) columns.Next(pixels, y);
  }
}

// "Blur": the 3 x 3 mean of the inner pixels in place. The rows below and
// above the visited row do not change while it is visited; their sums are
// kept from row to row, and along the row a running sum takes in every
// pixel the moment it is blurred.
void InnerBoxMean3x3(RowBuffer& pixels) {
  const int w = pixels.width;
  const int h = pixels.height;
  if (w < 3 || h < 3) return;
  WindowColumns columns(pixels, 1);
  columns.Next(pixels, 0);  // row 0 stays as it is
  for (int y = 1; RowsDone(y - 1, h - 2) && y < h - 1; ++y) {
    std::uint8_t* row = pixels.Row(y);
    auto column = [&](int cx, int ch) { return columns[3 * cx + ch] + row[3 * cx + ch]; };
    int running[3];
    for (int ch = 0; ch < 3; ++ch) running[ch] = column(0, ch) + column(1, ch) + column(2, ch);
    for (int x = 1; x < w - 1; ++x) {
      std::uint8_t* centre = row + 3 * x;
      for (int ch = 0; ch < 3; ++ch) {
        const int blurred = running[ch] / 9;
        running[ch] += blurred - centre[ch] - column(x - 1, ch);
        if (x + 2 < w) running[ch] += column(x + 2, ch);
        centre[ch] = static_cast<std::uint8_t>(blurred);
      }
    }
    if (y + 1 < h - 1) columns.Next(pixels, y);
  }
}

// "Softner Blur" in place: the 3 x 3 and the 7 x 7 window of every pixel are
// both followed with running sums, and the centre's brightness picks one.
void SoftnerInPlace(RowBuffer& pixels) {
  const int w = pixels.width;
  const int h = pixels.height;
  WindowColumns narrow(pixels, 1), wide(pixels, 3);
  for (int y = 0; RowsDone(y, h) && y < h; ++y) {
    std::uint8_t* row = pixels.Row(y);
    const int narrowTimes = narrow.RowTimes(y), wideTimes = wide.RowTimes(y);
    const int narrowInside = narrow.RowsInside(y), wideInside = wide.RowsInside(y);
    auto narrowColumn = [&](int cx, int ch) {
      return narrow[3 * cx + ch] + narrowTimes * row[3 * cx + ch];
    };
    auto wideColumn = [&](int cx, int ch) {
      return wide[3 * cx + ch] + wideTimes * row[3 * cx + ch];
    };
    int narrowSum[3] = {0, 0, 0}, wideSum[3] = {0, 0, 0};
    for (int ch = 0; ch < 3; ++ch) {
      for (int cx = 0; cx <= 1; ++cx) narrowSum[ch] += narrowColumn(std::min(cx, w - 1), ch);
      for (int cx = 0; cx <= 3; ++cx) wideSum[ch] += wideColumn(std::min(cx, w - 1), ch);
    }
    // Where both windows lie inside the picture and the row counts once,
    // no centre stands in and the blurred pixel enters both sums as is.
    const bool plain = wideInside == 7 && wideTimes == 1;
    const int plainEnd = plain ? std::max(3, w - 4) : 3;
    for (int x = 0; x < w; ++x) {
      if (x == 3) {
        for (; x < plainEnd; ++x) {
          std::uint8_t* centre = row + 3 * x;
          // Both means, then a choice by mask: no branch on the brightness,
          // which noise makes unforeseeable.
          const int wideMask = -static_cast<int>(GreyOf(centre) > 127);
          for (int ch = 0; ch < 3; ++ch) {
            const int narrowMean = narrowSum[ch] / 9, wideMean = wideSum[ch] / 49;
            const int change = narrowMean + ((wideMean - narrowMean) & wideMask) - centre[ch];
            narrowSum[ch] += change - narrowColumn(x - 1, ch) + narrowColumn(x + 2, ch);
            wideSum[ch] += change - wideColumn(x - 3, ch) + wideColumn(x + 4, ch);
            centre[ch] = static_cast<std::uint8_t>(centre[ch] + change);
          }
        }
        if (x == w) break;
      }
      std::uint8_t* centre = row + 3 * x;
      // Bright pixels take the wide window, dark ones the narrow one.
      const bool bright = GreyOf(centre) > 127;
      const int narrowStand = 9 - narrowInside * (std::min(1, x) + 2);
      const int wideStand = 49 - wideInside * (std::min(3, x) + 4);
      for (int ch = 0; ch < 3; ++ch) {
        const int old = centre[ch];
        const int narrowMean = (narrowSum[ch] + narrowStand * old) / 9;
        const int wideMean = (wideSum[ch] + wideStand * old) / 49;
        const int blurred = bright ? wideMean : narrowMean;
        centre[ch] = static_cast<std::uint8_t>(blurred);
        narrowSum[ch] += narrowTimes * (blurred - old);
        wideSum[ch] += wideTimes * (blurred - old);
        if (x - 1 >= 0) narrowSum[ch] -= narrowColumn(x - 1, ch);
        if (x - 3 >= 0) wideSum[ch] -= wideColumn(x - 3, ch);
        if (x + 1 < w) {
          narrowSum[ch] += narrowColumn(std::min(x + 2, w - 1), ch);
          wideSum[ch] += wideColumn(std::min(x + 4, w - 1), ch);
        }
      }
    }
    if (y + 1 < h) {
      narrow.Next(pixels, y);
      wide.Next(pixels, y);
    }
  }
}

}  // namespace

Result FxAntiAlias(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines) {
  const int t = ClampByte(threshold);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    InnerMean3x3(pixels, [t](int n, int c) { return n > c + t || n < c - t; });
  });
}

Result FxBlur(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return RunInPlace(target, source, outLines, [](RowBuffer& pixels) { InnerBoxMean3x3(pixels); });
}

Result FxSmartBlur(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines) {
  const int t = ClampByte(threshold);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    InnerMean3x3(pixels, [t](int n, int c) { return !(n > c + t || n < c - t); });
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
  return RunInPlace(target, source, outLines, [](RowBuffer& pixels) { SoftnerInPlace(pixels); });
}

}  // namespace rfx
