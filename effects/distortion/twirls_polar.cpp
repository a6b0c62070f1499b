// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/maths.h"
#include "core/pixel.h"
#include "core/simd.h"
#include "effects/distortion/distortion.h"

namespace rfx {

double MixByAngle(int a, int b, double angle) {
  // 57.295 and 2.8333333333333335 (255 / 90) are the stored factors; the
  // mix divides by 256, so even the ends fall a little short of a full weight.
  const double e = std::abs(angle * 57.295);
  const double lo = std::min(a, b) * 0.5;
  const double hi = std::max(a, b) * 0.5;
  if (e > 90.0) {
    const double f = e * 2.8333333333333335;
    return (lo * (255.0 - f) + hi * f) * 0.00390625;
  }
  if (e == 90.0) return hi;
  const double f = (e - 90.0) * 2.8333333333333335;
  return (lo * f + hi * (255.0 - f)) * 0.00390625;
}

Result FxTwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines) {
  amount = std::clamp(amount, -100, 100);
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    const double cx = w * 0.5;
    const double cy = h * 0.5;
    const double k = amount / (cx * 10);
    return PolarRemap(
        target, source, outLines,
        [&](int x, int y) {
          return std::pair{cy - y, cx - x};
        },
        [&](int, int, double a, double d) {
          const double reach = MixByAngle(h, w, a);
          return a + (reach - d) * k;
        },
        [&](int x, int y, double a, double d, double cosine, double sine) -> SourcePoint {
          if (!(d < MixByAngle(h, w, a))) return {x, y};
          return {TruncateToIndex(cx - d * cosine, w), TruncateToIndex(cy - d * sine, h)};
        });
  });
}

Result FxTwirlEx(const DrawingContext& target, const DrawingContext& source, double rimTurn,
                 double centreTurn, int* outLines) {
  // 3.1415 is the stored value, not pi.
  const double rim = rimTurn * 3.1415 * 0.125;
  const double centre = centreTurn * 3.1415 * 0.125;
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    const int cx = w / 2;
    const int cy = h / 2;
    const double diagonal = Distance(w, h);
    return PolarRemap(
        target, source, outLines,
        [&](int x, int y) {
          return std::pair{static_cast<double>(y - cy), static_cast<double>(x - cx)};
        },
        [&](int, int, double a, double r) {
          const double t = r / diagonal;
          return a + t * rim + (1.0 - t) * centre;
        },
        [&](int, int, double, double r, double cosine, double sine) -> SourcePoint {
          return {TruncateToInt(r * cosine + cx), TruncateToInt(r * sine + cy)};
        });
  });
}

Result FxSwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines) {
  amount = std::clamp(amount, -255, 255);
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    const int cx = w / 2;
    const int cy = h / 2;
    const double halfDiagonal = HalfDiagonal(w, h);
    return PolarRemap(
        target, source, outLines,
        [&](int x, int y) {
          return std::pair{static_cast<double>(cy - y), static_cast<double>(cx - x)};
        },
        [&](int, int, double a, double d) {
          // An amount of 0 would turn by d / 0: it adds no turn and leaves the
          // plain mirror image of the mapping.
          return amount != 0 ? a + d / amount : a;
        },
        [&](int x, int y, double, double d, double cosine, double sine) -> SourcePoint {
          if (!(d < halfDiagonal)) return {x, y};
          return {TruncateToInt(cx + d * cosine), TruncateToInt(cy - d * sine)};
        });
  });
}

Result FxPolarCoordinates(const DrawingContext& target, const DrawingContext& source, int turns,
                          int* outLines) {
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    const double cx = w / 2;
    const double cy = h / 2;
    std::vector<std::uint8_t> written(static_cast<std::size_t>(w) * h, 0);
    // Forward mapping: loop position (x, y) writes result row toRow(x), column
    // toColumn(y), and later writes to the same result pixel win (columns
    // outer, rows inner). Every write of a result row comes from the loop
    // positions of its own columns x, so a band of result rows takes those
    // columns in the same order and the rows are independent.
    return RunRowsFromSource(
        target, source, outLines,
        [&](const RowBuffer& sourceRows, RowBuffer& result, int begin, int end) {
          // One loop column's dy (y - cy), dx and arc tangents, taken at once
          // in the vector code in force: the same bits as a call a position.
          const MathsRows& maths = Rows();
          std::vector<double> column(3 * static_cast<std::size_t>(h));
          double* const dys = column.data();
          double* const dxs = dys + h;
          double* const angles = dxs + h;
          for (int y = 0; y < h; ++y) dys[y] = y - cy;
          for (int x = 0; x < w; ++x) {
            // A one-pixel side has a centre of 0; its only position then maps to 0.
            const double ty = cx > 0.0 ? x * cy / cx : 0.0;
            const int toRow = TruncateToIndex(ty, h);
            if (toRow < begin || toRow >= end) continue;
            std::uint8_t* const row = result.Row(toRow);
            std::uint8_t* const rowWritten = written.data() + static_cast<std::size_t>(toRow) * w;
            std::fill(dxs, dxs + h, cx - x);
            maths.atan2(dys, dxs, angles, static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y) {
              const double dx = cx - x;
              const double dy = dys[y];
              const double a = angles[y] * turns;
              const double reach = MixByAngle(h, w, a);
              const double r = std::sqrt(dx * dx + dy * dy);
              // The reach is positive for every angle in reach of the slider; an
              // absurd turn count can cancel it to 0, and then the row is the bottom.
              const double sy = reach > 0.0 ? h - r * h / reach - 1 : 0.0;
              const double sx = a * w / 6.2832 + cx;
              const double tx = cy > 0.0 ? y * cx / cy : 0.0;
              const int toColumn = TruncateToIndex(tx, w);
              std::memcpy(row + 3 * toColumn,
                          sourceRows.At(TruncateToIndex(sx, w), TruncateToIndex(sy, h)), 3);
              rowWritten[toColumn] = 1;
            }
          }
          for (int j = begin; j < end; ++j) {
            std::uint8_t* row = result.Row(j);
            const std::uint8_t* rowWritten = written.data() + static_cast<std::size_t>(j) * w;
            // Positions that no loop position reaches (width and height differ)
            // are black until the fill pass.
            for (int i = 0; i < w; ++i)
              if (!rowWritten[i]) std::memset(row + 3 * i, 0, 3);
            // Unwritten pixels take the mean of their left and right neighbours as
            // they stand, so a pixel filled just before on its left counts with
            // its new value.
            for (int i = 1; i + 1 < w; ++i) {
              if (rowWritten[i]) continue;
              std::uint8_t* p = row + 3 * i;
              for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((p[c - 3] + p[c + 3]) / 2);
            }
          }
        });
  });
}

}  // namespace rfx
