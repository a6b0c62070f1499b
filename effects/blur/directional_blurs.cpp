// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/maths.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "core/simd.h"
#include "effects/blur/blur.h"

namespace rfx {

namespace {

// The widest spread that takes the turned-sum path of "Radial Blur": its
// angles stay below 7 radians, where the error bound below holds.
constexpr int kMaxTurnedSpread = 180;

// The longest line of "Motion Blur" whose samples are summed row by row
// from tables: its sums fit 16 bits.
constexpr std::int64_t kMaxTabledSamples = 257;

// Columns x .. x + width - 1 of a row that all take their sample shift
// columns to the right (to the left when negative).
struct Stretch {
  int x, width, shift;
};

// sums[k] += bytes[k] for k = 0 .. count - 1.
void AddBytes(const std::uint8_t* bytes, std::uint16_t* sums, int count) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= count; k += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    __m128i* low = reinterpret_cast<__m128i*>(sums + k);
    __m128i* high = reinterpret_cast<__m128i*>(sums + k + 8);
    _mm_storeu_si128(low, _mm_add_epi16(_mm_loadu_si128(low), _mm_unpacklo_epi8(b, zero)));
    _mm_storeu_si128(high, _mm_add_epi16(_mm_loadu_si128(high), _mm_unpackhi_epi8(b, zero)));
  }
#endif
  for (; k < count; ++k) sums[k] = static_cast<std::uint16_t>(sums[k] + bytes[k]);
}

// Whether a sample position computed with an error of at most margin might
// truncate to another whole number than the exact one would: it lies within
// margin of a whole number.
bool NearWhole(double position, double margin) {
  const double fraction =
      std::abs(position - static_cast<double>(static_cast<long long>(position)));
  return fraction < margin || fraction > 1.0 - margin;
}

// Where a result pixel lies seen from the centre (cx, cy) = (W/2, H/2):
// (x, y) = (cx - dx, cy - dy), at the distance radius and the angle phi.
struct FromCentre {
  int cx, cy, dx, dy;
  double radius, phi, cosPhi, sinPhi;
};

// Runs pixel(source, out, at) for every pixel of the result, out its three
// bytes and at where it lies, in bands of rows. The angles of a row and their
// cosines and sines come from the row maths (core/simd.h), the same bits as
// one call a pixel.
template <class Pixel>
Result AroundCentre(const DrawingContext& target, const DrawingContext& source, int* outLines,
                    Pixel&& pixel) {
  return RunRowsFromSource(
      target, source, outLines, [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        const int w = from.width;
        const int cx = w / 2, cy = from.height / 2;
        const MathsRows& rows = Rows();
        // dy, dx, radius, phi, cos phi, sin phi of one row.
        std::vector<double> row(6 * static_cast<std::size_t>(w));
        double* const rowDy = row.data();
        double* const rowDx = rowDy + w;
        double* const rowRadius = rowDx + w;
        double* const rowPhi = rowRadius + w;
        double* const rowCos = rowPhi + w;
        double* const rowSin = rowCos + w;
        for (int x = 0; x < w; ++x) rowDx[x] = cx - x;
        for (int y = begin; y < end; ++y) {
          const int dy = cy - y;
          for (int x = 0; x < w; ++x) {
            rowDy[x] = dy;
            rowRadius[x] = std::sqrt(static_cast<double>(dy) * dy + rowDx[x] * rowDx[x]);
          }
          rows.atan2(rowDy, rowDx, rowPhi, w);
          rows.cos(rowPhi, rowCos, w);
          rows.sin(rowPhi, rowSin, w);
          for (int x = 0; x < w; ++x)
            pixel(from, result.At(x, y),
                  FromCentre{cx, cy, cx - x, dy, rowRadius[x], rowPhi[x], rowCos[x], rowSin[x]});
        }
      });
}

}  // namespace

Result FxMotionBlur(const DrawingContext& target, const DrawingContext& source, double angle,
                    int length, int* outLines) {
  if (angle == 0.0) angle = 0.0001;
  // 6.283 is the stored turn, not 2 pi; the division order is part of the
  // angle the line gets.
  const double theta = 6.283 / (360.0 / angle);
  const double c = Cos(theta);
  const double s = Sin(theta);
  // A negative length would take no sample and divide by a negative count.
  const std::int64_t reach = std::max(length, 0);
  const std::int64_t samples = 2 * reach + 1;
  return RunFromSource(target, source, outLines, [&](const RowBuffer& source, RowBuffer& result) {
    const int w = source.width;
    const int h = source.height;
    // Where sample n of pixel (y, x) lies: its column depends on x alone and
    // its row on y alone.
    auto columnOf = [&](int x, std::int64_t n) {
      double px = x + c * static_cast<double>(n);
      if (px >= w)
        px = w - 1;
      else if (px < 0)
        px = 0;
      return TruncateToIndex(px, w);
    };
    auto rowOf = [&](int y, std::int64_t n) {
      double py = static_cast<double>(n) * s + y;
      if (py >= h)
        py = h - 1;
      else if (py < 0)
        py = 0;
      return TruncateToIndex(py, h);
    };
    if (samples > kMaxTabledSamples) {
      ForEachRowBand(h, w, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
          for (int x = 0; x < w; ++x) {
            std::int64_t sum[3] = {0, 0, 0};
            for (std::int64_t n = -reach; n <= reach; ++n) {
              const std::uint8_t* p = source.At(columnOf(x, n), rowOf(y, n));
              sum[0] += p[0];
              sum[1] += p[1];
              sum[2] += p[2];
            }
            std::uint8_t* out = result.At(x, y);
            for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<std::uint8_t>(sum[ch] / samples);
          }
      });
      return;
    }
    // The sample rows of every row and, for every step n, the sample columns
    // as stretches of columns that all sample the same distance away: the
    // same positions the per-pixel formula gives, computed once.
    const int count = static_cast<int>(samples);
    std::vector<int> rows(static_cast<std::size_t>(count) * h);
    for (int i = 0; i < count; ++i)
      for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(i) * h + y] = rowOf(y, i - reach);
    std::vector<std::vector<Stretch>> stretches(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      for (int x = 0; x < w; ++x) {
        const int shift = columnOf(x, i - reach) - x;
        std::vector<Stretch>& line = stretches[i];
        if (!line.empty() && line.back().shift == shift)
          ++line.back().width;
        else
          line.push_back({x, 1, shift});
      }
    const Reciprocal divide(static_cast<std::uint32_t>(samples));
    ForEachRowBand(h, w, [&](int begin, int end) {
      std::vector<std::uint16_t> sums(static_cast<std::size_t>(3) * w);
      for (int y = begin; y < end; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int i = 0; i < count; ++i) {
          const std::uint8_t* from = source.Row(rows[static_cast<std::size_t>(i) * h + y]);
          for (const Stretch& stretch : stretches[i])
            AddBytes(from + 3 * (stretch.x + stretch.shift), sums.data() + 3 * stretch.x,
                     3 * stretch.width);
        }
        std::uint8_t* out = result.Row(y);
        for (int k = 0; k < 3 * w; ++k) out[k] = static_cast<std::uint8_t>(divide.Divide(sums[k]));
      }
    });
  });
}

Result FxRadialBlur(const DrawingContext& target, const DrawingContext& source, int spread,
                    int* outLines) {
  int k = Low16(spread);
  if (k == 0) return S_OK;
  if (k < 0) k = 1;
  // The sample at a = i * 0.01745329 + phi needs cos(a) and sin(a). Turning
  // (cos phi, sin phi) by the step angle with the angle-sum formulas gives
  // them with four products instead of two library calls. Against the
  // library's cos(a) the turned value differs by the rounding of a itself
  // (below 5e-16 for |a| < 7), the library's own error in the four factors
  // and in cos(a) (below 1 ulp each) and the rounding of the products and
  // the sum: together below 2e-15, of which kTurnError keeps a wide margin.
  // Multiplied by the radius and subtracted from the centre, a position
  // moves by less than `margin`, so wherever the turned position lies
  // farther than that from a whole number it truncates to the same pixel as
  // the library's; nearer, the library's cos(a) or sin(a) decides.
  constexpr double kTurnError = 1e-13;
  const bool turned = k <= kMaxTurnedSpread;
  std::array<double, 2 * kMaxTurnedSpread + 1> stepCos{}, stepSin{};
  if (turned)
    for (int i = -k; i <= k; ++i) {
      stepCos[i + k] = Cos(i * 0.01745329);
      stepSin[i + k] = Sin(i * 0.01745329);
    }
  return AroundCentre(target, source, outLines,
                      [&](const RowBuffer& source, std::uint8_t* out, const FromCentre& at) {
                        const int w = source.width, h = source.height;
                        const int cx = at.cx, cy = at.cy;
                        const double radius = at.radius, phi = at.phi;
                        // i * 0.01745329 + phi for i = 0 is phi itself (phi is never -0).
                        const double cosPhi = at.cosPhi;
                        const double sinPhi = at.sinPhi;
                        const double margin = kTurnError * (1.0 + radius + std::max(cx, cy));
                        int sum[3] = {0, 0, 0};
                        for (int i = -k; i <= k; ++i) {
                          // 0.01745329 is the stored degree, slightly short of pi / 180.
                          double px, py;
                          if (i == 0) {
                            px = cx - cosPhi * radius;
                            py = cy - sinPhi * radius;
                          } else if (turned) {
                            const double c = stepCos[i + k];
                            const double s = stepSin[i + k];
                            px = cx - (cosPhi * c - sinPhi * s) * radius;
                            py = cy - (sinPhi * c + cosPhi * s) * radius;
                            if (NearWhole(px, margin)) px = cx - Cos(i * 0.01745329 + phi) * radius;
                            if (NearWhole(py, margin)) py = cy - Sin(i * 0.01745329 + phi) * radius;
                          } else {
                            const double a = i * 0.01745329 + phi;
                            px = cx - Cos(a) * radius;
                            py = cy - Sin(a) * radius;
                          }
                          const std::uint8_t* p =
                              source.At(TruncateToIndex(px, w), TruncateToIndex(py, h));
                          sum[0] += p[0];
                          sum[1] += p[1];
                          sum[2] += p[2];
                        }
                        for (int ch = 0; ch < 3; ++ch)
                          out[ch] = static_cast<std::uint8_t>(sum[ch] / (2 * k + 1));
                      });
}

Result FxZoomBlur(const DrawingContext& target, const DrawingContext& source, int strength,
                  int* outLines) {
  int b = Low16(strength);
  if (b == 0) return S_OK;
  if (b < 0) b = 1;
  return WithSourceSize(source, outLines, [&](int width, int height) {
    const double diagonal =
        std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
    return AroundCentre(target, source, outLines,
                        [&](const RowBuffer& source, std::uint8_t* out, const FromCentre& at) {
                          const int w = source.width, h = source.height;
                          const int cx = at.cx, cy = at.cy;
                          const double dist = at.radius;
                          const double n = b * dist / diagonal;
                          if (n == 0.0) {
                            std::copy_n(source.At(cx - at.dx, cy - at.dy), 3, out);
                            return;
                          }
                          const double cosine = at.cosPhi;
                          const double sine = at.sinPhi;
                          int sum[3] = {0, 0, 0};
                          int taken = 0;
                          for (int u = 0; u < n; ++u, ++taken) {
                            const double d = dist - u;
                            const std::uint8_t* p = source.At(TruncateToIndex(cx - cosine * d, w),
                                                              TruncateToIndex(cy - sine * d, h));
                            sum[0] += p[0];
                            sum[1] += p[1];
                            sum[2] += p[2];
                          }
                          for (int ch = 0; ch < 3; ++ch)
                            out[ch] = static_cast<std::uint8_t>(sum[ch] / taken);
                        });
  });
}

}  // namespace rfx
