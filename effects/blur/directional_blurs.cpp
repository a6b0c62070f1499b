// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/pixel.h"
#include "effects/blur/blur.h"

namespace rfx {

namespace {

int Low16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// A sample position to a pixel index: truncated toward zero, then clamped.
int TruncateInto(double position, int count) {
  return std::clamp(TruncateToInt(position), 0, count - 1);
}

}  // namespace

Result FxMotionBlur(const DrawingContext& target, const DrawingContext& source, double angle,
                    int length, int* outLines) {
  if (angle == 0.0) angle = 0.0001;
  // 6.283 is the stored turn, not 2 pi; the division order is part of the
  // angle the line gets.
  const double theta = 6.283 / (360.0 / angle);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  // A negative length would take no sample and divide by a negative count.
  const std::int64_t reach = std::max(length, 0);
  const std::int64_t samples = 2 * reach + 1;
  return RunRowsFromSource(target, source, outLines,
                           [&](const RowBuffer& source, RowBuffer& result, int begin, int end) {
                             const int w = source.width;
                             const int h = source.height;
                             for (int y = begin; y < end; ++y)
                               for (int x = 0; x < w; ++x) {
                                 std::int64_t sum[3] = {0, 0, 0};
                                 for (std::int64_t n = -reach; n <= reach; ++n) {
                                   double px = x + c * static_cast<double>(n);
                                   double py = static_cast<double>(n) * s + y;
                                   if (px >= w)
                                     px = w - 1;
                                   else if (px < 0)
                                     px = 0;
                                   if (py >= h)
                                     py = h - 1;
                                   else if (py < 0)
                                     py = 0;
                                   const std::uint8_t* p =
                                       source.At(TruncateInto(px, w), TruncateInto(py, h));
                                   sum[0] += p[0];
                                   sum[1] += p[1];
                                   sum[2] += p[2];
                                 }
                                 std::uint8_t* out = result.At(x, y);
                                 for (int ch = 0; ch < 3; ++ch)
                                   out[ch] = static_cast<std::uint8_t>(sum[ch] / samples);
                               }
                           });
}

Result FxRadialBlur(const DrawingContext& target, const DrawingContext& source, int spread,
                    int* outLines) {
  int k = Low16(spread);
  if (k == 0) return S_OK;
  if (k < 0) k = 1;
  return RunRowsFromSource(
      target, source, outLines,
      [&](const RowBuffer& source, RowBuffer& result, int begin, int end) {
        const int w = source.width;
        const int h = source.height;
        const int cx = w / 2;
        const int cy = h / 2;
        for (int y = begin; y < end; ++y)
          for (int x = 0; x < w; ++x) {
            const int dx = cx - x;
            const int dy = cy - y;
            const double radius =
                std::sqrt(static_cast<double>(dy) * dy + static_cast<double>(dx) * dx);
            const double phi = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
            int sum[3] = {0, 0, 0};
            for (int i = -k; i <= k; ++i) {
              // 0.01745329 is the stored degree, slightly short of pi / 180.
              const double a = i * 0.01745329 + phi;
              const int sx = TruncateInto(cx - std::cos(a) * radius, w);
              const int sy = TruncateInto(cy - std::sin(a) * radius, h);
              const std::uint8_t* p = source.At(sx, sy);
              sum[0] += p[0];
              sum[1] += p[1];
              sum[2] += p[2];
            }
            std::uint8_t* out = result.At(x, y);
            for (int ch = 0; ch < 3; ++ch)
              out[ch] = static_cast<std::uint8_t>(sum[ch] / (2 * k + 1));
          }
      });
}

Result FxZoomBlur(const DrawingContext& target, const DrawingContext& source, int strength,
                  int* outLines) {
  int b = Low16(strength);
  if (b == 0) return S_OK;
  if (b < 0) b = 1;
  return RunRowsFromSource(
      target, source, outLines,
      [&](const RowBuffer& source, RowBuffer& result, int begin, int end) {
        const int w = source.width;
        const int h = source.height;
        const int cx = w / 2;
        const int cy = h / 2;
        const double diagonal = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
        for (int y = begin; y < end; ++y)
          for (int x = 0; x < w; ++x) {
            const int dx = cx - x;
            const int dy = cy - y;
            const double dist =
                std::sqrt(static_cast<double>(dy) * dy + static_cast<double>(dx) * dx);
            const double phi = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
            const double n = b * dist / diagonal;
            std::uint8_t* out = result.At(x, y);
            if (n == 0.0) {
              std::copy_n(source.At(x, y), 3, out);
              continue;
            }
            const double cosine = std::cos(phi);
            const double sine = std::sin(phi);
            int sum[3] = {0, 0, 0};
            int taken = 0;
            for (int u = 0; u < n; ++u, ++taken) {
              const double d = dist - u;
              const std::uint8_t* p =
                  source.At(TruncateInto(cx - cosine * d, w), TruncateInto(cy - sine * d, h));
              sum[0] += p[0];
              sum[1] += p[1];
              sum[2] += p[2];
            }
            for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<std::uint8_t>(sum[ch] / taken);
          }
      });
}

}  // namespace rfx
