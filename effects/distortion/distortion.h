// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/simd.h"

namespace rfx {

// The distance of (dx, dy) from the origin, summed in double precision.
inline double Distance(int dx, int dy) {
  return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
}

// Half the diagonal of a w x h picture.
inline double HalfDiagonal(int w, int h) { return 0.5 * Distance(w, h); }

// "Mosaic": square blocks anchored at the bottom-left corner, each filled with
// one of its own pixels; rows in parallel from the untouched source.
Result FxMosaic(const DrawingContext& target, const DrawingContext& source, int blockSize,
                int* outLines);

// "Diffuse": every inner pixel takes a random near neighbour, in place (a moved
// neighbour can move again), one row after another.
Result FxDiffuse(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Rock Effect": each channel pushed away from its upper-right neighbour; rows in
// parallel from the untouched source.
Result FxRockEffect(const DrawingContext& target, const DrawingContext& source, int depth,
                    int* outLines);

// "Noise": one random channel of every pixel moved by amount; rows in parallel from the
// untouched source, each band drawing where the generator stands at its first pixel.
Result FxNoise(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines);

// "Melt": every odd row becomes a copy of the even row below it; rows in parallel.
Result FxMelt(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Make 3d": every pixel drawn as a vertical bar whose height follows its grey level;
// from the untouched source, bands of columns in parallel.
Result FxMake3d(const DrawingContext& target, const DrawingContext& source, int depth,
                int* outLines);

// The inverse mappings below (from "Fish Eye" to "Swirl") compute every row in
// parallel from the untouched source (InverseRemap).

// "Fish Eye": the centre magnified, the picture mirrored back left to right.
Result FxFishEye(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Fish Eye Ex": a magnifying disc whose strength follows the curvature.
Result FxFishEyeEx(const DrawingContext& target, const DrawingContext& source, double curvature,
                   int* outLines);

// "Four Corners": the angle around the centre doubled.
Result FxFourCorners(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Caricature": the centre shrunk and the rim stretched.
Result FxCaricature(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Enroll": the angle around the centre halved.
Result FxEnroll(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Cilindrical": the lens curve of "Fish Eye Ex" applied to columns only.
Result FxCilindrical(const DrawingContext& target, const DrawingContext& source, double curvature,
                     int* outLines);

// "Twirl": a turn strongest at the centre that fades out at the rim of a disc.
Result FxTwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines);

// "TwirlEx": a turn that moves linearly from centreTurn at the centre towards rimTurn.
Result FxTwirlEx(const DrawingContext& target, const DrawingContext& source, double rimTurn,
                 double centreTurn, int* outLines);

// "Swirl": a mirror image turned more the farther a pixel lies from the centre.
Result FxSwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines);

// "Polar Coordinates": the picture unrolled from polar to rectangular coordinates;
// rows in parallel from the untouched source (each result row takes its own
// columns of the forward mapping, in order).
Result FxPolarCoordinates(const DrawingContext& target, const DrawingContext& source, int turns,
                          int* outLines);

// A radius between a / 2 and b / 2 chosen by how far angle (radians) lies
// from straight up or down.
double MixByAngle(int a, int b, double angle);

// A source position picked by an inverse mapping, before it is clamped into
// the picture (wide, so that no offset added to a centre can overflow).
struct SourcePoint {
  long long x;
  long long y;
};

// The frame of the inverse mappings: result pixel (x, y) is the source pixel
// map(x, y), clamped into the picture. The source is read where it lies and
// never written, so the rows are shared out over the pool; map must read
// only values fixed before the run.
template <class Map>
Result InverseRemap(const DrawingContext& target, const DrawingContext& source, int* outLines,
                    Map&& map) {
  return RunRowsFromSource(
      target, source, outLines, [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        const int w = from.width;
        const int h = from.height;
        for (int y = begin; y < end; ++y) {
          std::uint8_t* out = result.Row(y);
          for (int x = 0; x < w; ++x, out += 3) {
            const SourcePoint p = map(x, y);
            const int sx = static_cast<int>(std::clamp<long long>(p.x, 0, w - 1));
            const int sy = static_cast<int>(std::clamp<long long>(p.y, 0, h - 1));
            std::memcpy(out, from.At(sx, sy), 3);
          }
        }
      });
}

// The frame of the inverse mappings that turn a pixel's angle around a
// centre: per result pixel (x, y), with {dy, dx} = offsets(x, y), its angle
// a = atan2(dy, dx) and its distance r = sqrt(dx dx + dy dy) from the
// centre; turned = turn(x, y, a, r); and the source pixel is place(x, y, a,
// r, cos(turned), sin(turned)), clamped into the picture, as in
// InverseRemap. The arc tangents, cosines and sines of a row are taken at
// once in the vector code in force (core/simd.h), the same bits as one call
// a pixel.
template <class Offsets, class Turn, class Place>
Result PolarRemap(const DrawingContext& target, const DrawingContext& source, int* outLines,
                  Offsets&& offsets, Turn&& turn, Place&& place) {
  return RunRowsFromSource(
      target, source, outLines, [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        const int w = from.width;
        const int h = from.height;
        const MathsRows& rows = Rows();
        // dy (then the angle), dx (then the turned angle), distance, cosine,
        // sine and source offset of one row.
        std::vector<double> row(5 * static_cast<std::size_t>(w));
        double* const angles = row.data();
        double* const turned = angles + w;
        double* const radius = turned + w;
        double* const cosines = radius + w;
        double* const sines = cosines + w;
        std::vector<int> at(static_cast<std::size_t>(w));
        for (int y = begin; y < end; ++y) {
          for (int x = 0; x < w; ++x) {
            const auto [dy, dx] = offsets(x, y);
            angles[x] = dy;
            turned[x] = dx;
          }
          for (int x = 0; x < w; ++x)
            radius[x] = std::sqrt(turned[x] * turned[x] + angles[x] * angles[x]);
          rows.atan2(angles, turned, angles, w);
          for (int x = 0; x < w; ++x) turned[x] = turn(x, y, angles[x], radius[x]);
          rows.cos(turned, cosines, w);
          rows.sin(turned, sines, w);
          for (int x = 0; x < w; ++x) {
            const SourcePoint p = place(x, y, angles[x], radius[x], cosines[x], sines[x]);
            const int sx = static_cast<int>(std::clamp<long long>(p.x, 0, w - 1));
            const int sy = static_cast<int>(std::clamp<long long>(p.y, 0, h - 1));
            at[x] = sy * from.stride + 3 * sx;
          }
          std::uint8_t* out = result.Row(y);
          const std::uint8_t* const bytes = from.bytes.data();
          for (int x = 0; x < w; ++x, out += 3) std::memcpy(out, bytes + at[x], 3);
        }
      });
}

}  // namespace rfx
