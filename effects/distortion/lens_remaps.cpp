// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/maths.h"
#include "core/pixel.h"
#include "effects/distortion/distortion.h"

namespace rfx {

namespace {

// The shared frame of "Fish Eye", "Caricature", "Four Corners" and "Enroll":
// the angle around the centre times angleFactor, the distance through
// radius(d, R). With mirrored, loop position x writes result column W-1-x.
template <class Radius>
Result PolarLens(const DrawingContext& target, const DrawingContext& source, int* outLines,
                 double angleFactor, bool mirrored, Radius&& radius) {
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    const int cx = w / 2;
    const int cy = h / 2;
    const double halfDiagonal = HalfDiagonal(w, h);
    const auto offsets = [&](int column, int y) {
      const int x = mirrored ? w - 1 - column : column;
      return std::pair{static_cast<double>(cy - y), static_cast<double>(cx - x)};
    };
    return PolarRemap(
        target, source, outLines, offsets,
        [&](int, int, double a, double) { return a * angleFactor; },
        [&](int column, int y, double, double d, double cosine, double sine) -> SourcePoint {
          // Half the diagonal reaches a corner exactly; that one position stays put.
          if (!(d < halfDiagonal)) return {column, y};
          const double m = radius(d, halfDiagonal);
          return {TruncateToInt(cx + m * cosine), TruncateToInt(cy - m * sine)};
        });
  });
}

// The radial curve of the curvature lenses: u(0) = 0 and u(R) = R, below the
// identity for a positive curvature (magnifying) and above it for a negative one.
class LensCurve {
 public:
  LensCurve(double curvature, int radius) : c_(curvature * 0.001) {
    const double r = radius;
    const double stretch = Log(r * std::abs(c_) + 1.0);
    // A lens of no radius, or a curvature too small (or too large) to leave
    // a finite positive logarithm, has no scale: it bends nothing.
    bends_ = r > 0.0 && stretch > 0.0 && std::isfinite(stretch);
    if (bends_) scale_ = r / stretch;
  }

  bool Bends() const { return bends_; }

  // Only for a lens that bends.
  double operator()(double t) const {
    if (c_ > 0.0) return (Exp(t / scale_) - 1.0) / c_;
    return scale_ * Log(1.0 - c_ * t);
  }

 private:
  double c_;
  double scale_ = 1.0;
  bool bends_ = false;
};

}  // namespace

Result FxFishEye(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return PolarLens(target, source, outLines, 1.0, true,
                   [](double d, double r) { return d * d / r; });
}

Result FxFishEyeEx(const DrawingContext& target, const DrawingContext& source, double curvature,
                   int* outLines) {
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    // A curvature of exactly 0 succeeds at once, reading, writing and
    // reporting nothing.
    if (curvature == 0.0) return S_OK;
    const int cx = w / 2;
    const int cy = h / 2;
    const int radius = std::min(w, h) / 2;
    const LensCurve u(curvature, radius);
    // A lens that bends nothing leaves the picture as it is.
    if (!u.Bends()) return RunInPlace(target, source, outLines, [](RowBuffer&) {});
    return PolarRemap(
        target, source, outLines,
        [&](int x, int y) {
          return std::pair{static_cast<double>(y - cy), static_cast<double>(x - cx)};
        },
        [](int, int, double a, double) { return a; },
        [&](int x, int y, double, double r, double cosine, double sine) -> SourcePoint {
          if (!(r <= radius)) return {x, y};
          const double ur = u(r);
          // Each product is truncated before the centre is added.
          return {cx + static_cast<long long>(TruncateToInt(ur * cosine)),
                  cy + static_cast<long long>(TruncateToInt(ur * sine))};
        });
  });
}

Result FxFourCorners(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return PolarLens(target, source, outLines, 2.0, false,
                   [](double d, double r) { return d * d / r; });
}

Result FxCaricature(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return PolarLens(target, source, outLines, 1.0, true,
                   [](double d, double r) { return std::sqrt(d * r); });
}

Result FxEnroll(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  return PolarLens(target, source, outLines, 0.5, true, [](double d, double) { return d; });
}

Result FxCilindrical(const DrawingContext& target, const DrawingContext& source, double curvature,
                     int* outLines) {
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    // A curvature of exactly 0 succeeds at once, reading, writing and
    // reporting nothing.
    if (curvature == 0.0) return S_OK;
    const int cx = w / 2;
    const int radius = std::min(w, h) / 2;
    const LensCurve u(curvature, radius);
    if (!u.Bends()) return RunInPlace(target, source, outLines, [](RowBuffer&) {});
    // The source column depends on the column alone: one curve value per column.
    std::vector<long long> sourceColumn(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
      const int i = x - cx;
      const int t = std::abs(i);
      if (t > radius) {
        sourceColumn[x] = x;
        continue;
      }
      const long long shift = TruncateToInt(u(t));
      sourceColumn[x] = i >= 0 ? cx + shift : cx - shift;
    }
    return InverseRemap(target, source, outLines, [&](int x, int y) -> SourcePoint {
      return {sourceColumn[x], y};
    });
  });
}

}  // namespace rfx
