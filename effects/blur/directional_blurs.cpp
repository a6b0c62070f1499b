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

// Columns a result row is cut into for the blurs around the centre: the
// tables of a stretch stay small, and the samples of neighbouring rows of a
// stretch lie close together, so the source pixels they read stay in the
// caches from one row to the next.
constexpr int kSegment = 128;

// A stretch of one result row, columns x .. x + count - 1, seen from the
// centre (cx, cy) = (W/2, H/2): pixel j lies at the distance radius[j] and
// the angle phi[j], whose cosine and sine are cos[j] and sin[j].
struct Segment {
  int x, y, count;
  const double* radius;
  const double* phi;
  const double* cos;
  const double* sin;
};

// Runs segment(source, out, at) for every segment of the result, out the
// bytes of its first pixel, in bands of rows; each band goes through its
// rows column stretch by column stretch. The angles and their cosines and
// sines come from the row maths (core/simd.h), the same bits as one call a
// pixel.
template <class SegmentFn>
Result AroundCentre(const DrawingContext& target, const DrawingContext& source, int* outLines,
                    SegmentFn&& segment) {
  return RunRowsFromSource(
      target, source, outLines, [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        const int w = from.width;
        const int cx = w / 2, cy = from.height / 2;
        const MathsRows& rows = Rows();
        // dy, dx, radius, phi, cos phi, sin phi of one segment.
        std::array<double, 6 * kSegment> table;
        double* const rowDy = table.data();
        double* const rowDx = rowDy + kSegment;
        double* const rowRadius = rowDx + kSegment;
        double* const rowPhi = rowRadius + kSegment;
        double* const rowCos = rowPhi + kSegment;
        double* const rowSin = rowCos + kSegment;
        for (int x0 = 0; x0 < w; x0 += kSegment) {
          const int count = std::min(kSegment, w - x0);
          for (int j = 0; j < count; ++j) rowDx[j] = cx - (x0 + j);
          for (int y = begin; y < end; ++y) {
            const int dy = cy - y;
            for (int j = 0; j < count; ++j) {
              rowDy[j] = dy;
              rowRadius[j] = std::sqrt(static_cast<double>(dy) * dy + rowDx[j] * rowDx[j]);
            }
            rows.atan2(rowDy, rowDx, rowPhi, count);
            rows.cos(rowPhi, rowCos, count);
            rows.sin(rowPhi, rowSin, count);
            segment(from, result.At(x0, y),
                    Segment{x0, y, count, rowRadius, rowPhi, rowCos, rowSin});
          }
        }
      });
}

// Sample steps whose pixel offsets a segment keeps at once (a table of
// kSteps x kSegment ints, 16 KB, that stays in the first-level cache).
constexpr int kSteps = 32;

// The three byte sums of each pixel of a segment, kSegment apart.
using SegmentSums = std::array<int, 3 * kSegment>;

// out[3 j + ch] = sums of channel ch / samples(j) for j < count with
// samples(j) > 0, truncated.
template <class SamplesOf>
void MeansOf(const SegmentSums& sums, int count, SamplesOf&& samples, std::uint8_t* out) {
  for (int j = 0; j < count; ++j) {
    const int divisor = samples(j);
    if (divisor <= 0) continue;
    // Every sum is at most 255 divisor: below 2^32 / divisor up to 4104.
    const bool reciprocal = divisor <= 4104;
    const Reciprocal divide(static_cast<std::uint32_t>(divisor));
    for (int ch = 0; ch < 3; ++ch) {
      const int sum = sums[ch * kSegment + j];
      out[3 * j + ch] = static_cast<std::uint8_t>(
          reciprocal ? static_cast<int>(divide.Divide(static_cast<std::uint32_t>(sum)))
                     : sum / divisor);
    }
  }
}

// Adds to pixel j's sums the samples at byte offsets offset[t kSegment + j]
// of the source for t < steps, with pixel j only for first + t < until[j]
// where until is given (the additions are of whole numbers, so their order
// changes nothing).
void AddSamples(const RowBuffer& source, const int* offset, int count, int steps, const int* until,
                int first, SegmentSums& sums) {
  const MathsRows& rows = Rows();
  const int lastWhole = source.stride * source.height - 4;
  for (int t = 0; t < steps; ++t)
    rows.addSamples(source.bytes.data(), lastWhole, offset + t * kSegment, until, first + t,
                    sums.data(), sums.data() + kSegment, sums.data() + 2 * kSegment,
                    static_cast<std::size_t>(count));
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
  const MathsRows& rows = Rows();
  return AroundCentre(
      target, source, outLines, [&](const RowBuffer& source, std::uint8_t* out, const Segment& at) {
        const int w = source.width, h = source.height;
        const int cx = w / 2, cy = h / 2;
        const SampleFrame frame{static_cast<double>(cx), static_cast<double>(cy), w, h,
                                source.stride};
        const int n = at.count;
        std::array<double, kSegment> margin, cosA, sinA;
        std::array<int, kSteps * kSegment> offsets;
        SegmentSums sums{};
        for (int j = 0; j < n; ++j)
          margin[j] = kTurnError * (1.0 + at.radius[j] + std::max(cx, cy));
        for (int first = -k; first <= k; first += kSteps) {
          const int steps = std::min(kSteps, k - first + 1);
          for (int i = first; i < first + steps; ++i) {
            int* const offset = offsets.data() + (i - first) * kSegment;
            // 0.01745329 is the stored degree, slightly short of pi / 180.
            if (i == 0) {
              // i * 0.01745329 + phi for i = 0 is phi itself (phi is never -0).
              rows.along(at.cos, at.sin, at.radius, 0.0, frame, offset, n);
            } else if (!turned) {
              for (int j = 0; j < n; ++j) cosA[j] = i * 0.01745329 + at.phi[j];
              rows.sin(cosA.data(), sinA.data(), n);
              rows.cos(cosA.data(), cosA.data(), n);
              rows.along(cosA.data(), sinA.data(), at.radius, 0.0, frame, offset, n);
            } else if (rows.turned(at.cos, at.sin, at.radius, margin.data(), stepCos[i + k],
                                   stepSin[i + k], frame, offset, n)) {
              // A position near a whole number: the library decides there.
              const double c = stepCos[i + k];
              const double s = stepSin[i + k];
              for (int j = 0; j < n; ++j) {
                const double radius = at.radius[j], phi = at.phi[j];
                const double cosPhi = at.cos[j], sinPhi = at.sin[j];
                double px = cx - (cosPhi * c - sinPhi * s) * radius;
                double py = cy - (sinPhi * c + cosPhi * s) * radius;
                if (NearWhole(px, margin[j])) px = cx - Cos(i * 0.01745329 + phi) * radius;
                if (NearWhole(py, margin[j])) py = cy - Sin(i * 0.01745329 + phi) * radius;
                offset[j] = TruncateToIndex(py, h) * source.stride + 3 * TruncateToIndex(px, w);
              }
            }
          }
          AddSamples(source, offsets.data(), n, steps, nullptr, 0, sums);
        }
        MeansOf(
            sums, n, [&](int) { return 2 * k + 1; }, out);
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
    const MathsRows& rows = Rows();
    return AroundCentre(target, source, outLines,
                        [&](const RowBuffer& source, std::uint8_t* out, const Segment& at) {
                          const int w = source.width, h = source.height;
                          const SampleFrame frame{static_cast<double>(w / 2),
                                                  static_cast<double>(h / 2), w, h, source.stride};
                          const int n = at.count;
                          // Pixel j takes a sample u pixels nearer the centre for every whole
                          // u >= 0 below b dist / diagonal (at most 32767): taken[j] of them.
                          std::array<int, kSegment> taken;
                          std::array<int, kSteps * kSegment> offsets;
                          SegmentSums sums{};
                          int most = 0;
                          for (int j = 0; j < n; ++j) {
                            taken[j] = static_cast<int>(std::ceil(b * at.radius[j] / diagonal));
                            most = std::max(most, taken[j]);
                          }
                          for (int first = 0; first < most; first += kSteps) {
                            const int steps = std::min(kSteps, most - first);
                            for (int t = 0; t < steps; ++t)
                              rows.along(at.cos, at.sin, at.radius, first + t, frame,
                                         offsets.data() + t * kSegment, n);
                            AddSamples(source, offsets.data(), n, steps, taken.data(), first, sums);
                          }
                          MeansOf(
                              sums, n, [&](int j) { return taken[j]; }, out);
                          // No sample at the centre itself: the pixel stays.
                          for (int j = 0; j < n; ++j)
                            if (taken[j] == 0)
                              std::copy_n(source.At(at.x + j, at.y), 3, out + 3 * j);
                        });
  });
}

}  // namespace rfx
