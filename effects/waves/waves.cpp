// SPDX-License-Identifier: MIT
#include "effects/waves/waves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/maths.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "core/simd.h"

namespace rfx {

namespace {

// Degrees to radians with 3.1415 / 180, a little less than pi / 180; the wave
// shapes are defined with this value, so an exact pi would move pixels.
constexpr double kDegree = 0.01745277777777778;

// A flag is on when its low byte is not 0.
bool Flag(int v) { return (v & 0xFF) != 0; }

// One block transfer of `length` pixels along line `line` (a row counted from
// the top, or a column), from sourcePos to targetPos. The positions may lie
// far outside the picture at large amplitudes, so they are clipped here in
// 64-bit arithmetic before CopyBlock sees them; clipping never changes which
// pixels land.
void CopyLineSpan(const BlockFrame& frame, bool horizontal, int line, long long targetPos,
                  long long length, long long sourcePos, long long sourceLength,
                  long long targetLength) {
  const long long lo = std::max({0LL, -targetPos, -sourcePos});
  const long long hi = std::min({length, targetLength - targetPos, sourceLength - sourcePos});
  if (hi <= lo) return;
  const int to = static_cast<int>(targetPos + lo);
  const int from = static_cast<int>(sourcePos + lo);
  const int count = static_cast<int>(hi - lo);
  if (horizontal)
    frame.Copy(to, line, count, 1, from, line);
  else
    frame.Copy(line, to, 1, count, line, from);
}

// The shift of line i (a row from the top, or a column from the left) of "Waves".
long long WaveShift(int i, long long degreesPerLine, int amplitude) {
  return TruncateToInt(Sin(static_cast<double>(i * degreesPerLine) * kDegree) * amplitude);
}

// With wrap, and no shift longer than a line, the block copies of every line
// make that line of the source rotated by its shift: every target pixel is
// written, so a target of the source's size is written directly (its old
// pixels are never needed) in bands of rows. Returns false, doing nothing,
// where that does not hold.
bool RotateWholeLines(BlockFrame& frame, int amplitude, int angleStep, bool wrap, bool rows) {
  const Picture* from = frame.Source();
  if (!wrap || !from || !frame.CanWriteWholeTarget()) return false;
  const int w = from->Width(), h = from->Height();
  const int lines = rows ? h : w;
  const long long length = rows ? w : h;
  const long long degreesPerLine = 2LL * angleStep;
  // Each line's shift as the rotation it makes, 0..length-1.
  std::vector<int> rotation(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    const long long d = WaveShift(i, degreesPerLine, amplitude);
    if (d > length || -d > length) return false;
    rotation[i] = static_cast<int>(((d % length) + length) % length);
  }
  const RowBuffer& in = from->pixels;
  RowBuffer& out = *frame.WholeTarget();
  ForEachRowBand(h, w, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      const int line = h - 1 - r;  // lines count from the top
      std::uint8_t* o = out.Row(r);
      if (rows) {
        const std::uint8_t* i = in.Row(r);
        const std::size_t d = static_cast<std::size_t>(rotation[line]);
        std::memcpy(o + 3 * d, i, 3 * (w - d));
        std::memcpy(o, i + 3 * (w - d), 3 * d);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        const int fromLine = (line - rotation[x] + h) % h;
        std::memcpy(o + 3 * x, in.At(x, h - 1 - fromLine), 3);
      }
    }
  });
  return true;
}

// The displacement of a pixel |W/2 - x| = j columns and |H/2 - y| = k rows
// from the centre, as the two real offsets added to x and y.
using RadialOffset = std::pair<double, double>;

// Inverse mapping for the circular waves, from the untouched source into a
// result. A pixel at distances j and k from the centre takes its source
// pixel offset by (scale * sin(angle), scale * cos(angle)), where wave(j, k)
// gives {angle, scale}. The offset depends only on j and k, so it is
// computed once for the up to four pixels that mirror each other about the
// centre, the sines and cosines of a row of j at once in the vector code in
// force (the same bits as a call each); bands of k write the disjoint row
// pairs cy - k and cy + k.
template <class Wave>
Result RemapRadially(const DrawingContext& target, const DrawingContext& source, int* outLines,
                     Wave&& wave) {
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    const int w = from.width, h = from.height;
    const int cx = w / 2, cy = h / 2;
    const MathsRows& maths = Rows();
    ForEachRowBand(cy + 1, 2 * w, [&](int begin, int end) {
      const std::size_t n = static_cast<std::size_t>(cx) + 1;
      std::vector<RadialOffset> table(n);
      std::vector<double> angles(n), sines(n), cosines(n);
      std::vector<int> scales(n);
      for (int k = begin; k < end; ++k) {
        for (int j = 0; j <= cx; ++j) {
          const auto [angle, scale] = wave(j, k);
          angles[j] = angle;
          scales[j] = scale;
        }
        maths.sin(angles.data(), sines.data(), n);
        maths.cos(angles.data(), cosines.data(), n);
        for (int j = 0; j <= cx; ++j)
          table[j] = RadialOffset{scales[j] * sines[j], scales[j] * cosines[j]};
        const int rows[2] = {cy - k, cy + k};
        const int count = (k == 0 || cy + k >= h) ? 1 : 2;
        for (int r = 0; r < count; ++r) {
          const int y = rows[r];
          std::uint8_t* out = result.Row(y);
          for (int x = 0; x < w; ++x) {
            const RadialOffset& d = table[std::abs(cx - x)];
            const int sx = std::clamp(TruncateToInt(d.first + x), 0, w - 1);
            const int sy = std::clamp(TruncateToInt(d.second + y), 0, h - 1);
            std::memcpy(out + 3 * x, from.At(sx, sy), 3);
          }
        }
      }
    });
  });
}

// Root of the squared distance, summed in integers so that no size overflows.
double Distance(long long j, long long k) { return std::sqrt(static_cast<double>(j * j + k * k)); }

}  // namespace

Result FxWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
               int angleStep, int wrap, int horizontal, int* outLines) {
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    amplitude = std::max(0, amplitude);
    angleStep = std::max(0, angleStep);
    const bool rows = Flag(horizontal);
    PlaceBlocks(target, source, [&](BlockFrame& frame) {
      if (RotateWholeLines(frame, amplitude, angleStep, Flag(wrap), rows)) return S_OK;
      const Picture* to = frame.Target();
      if (!to || to->pixels.Empty()) return S_OK;
      const int lines = rows ? h : w;
      const long long length = rows ? w : h;
      const long long targetLength = rows ? to->Width() : to->Height();
      // Degrees kept as 64-bit integers: the running angle cannot overflow.
      const long long degreesPerLine = 2LL * angleStep;
      for (int i = 0; i < lines; ++i) {
        const long long d = WaveShift(i, degreesPerLine, amplitude);
        CopyLineSpan(frame, rows, i, d, length, 0, length, targetLength);
        if (Flag(wrap)) {
          CopyLineSpan(frame, rows, i, 0, d, length - d, length, targetLength);
          CopyLineSpan(frame, rows, i, length + d, 2LL * amplitude - d, 0, length, targetLength);
        }
      }
      return S_OK;
    });
    // One, not a line count: no rows are read into memory.
    if (outLines) *outLines = 1;
    return S_OK;
  });
}

Result FxBlockWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                    int frequency, int mode, int* outLines) {
  const int a = NonNegativeLow16(amplitude);
  const int f = NonNegativeLow16(frequency);
  const bool centred = static_cast<std::int16_t>(mode) % 2 == 0;
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    // The source column depends on x alone and the source row on y alone.
    std::vector<int> fromColumn(w), fromRow(h);
    // Centred, the degrees are an integer product before the conversion; from
    // the corner, the conversion factor is scaled by the frequency first. The
    // two groupings round differently, which moves an occasional column.
    const auto angle = [&](int offset) {
      return centred ? kDegree * static_cast<double>(f * static_cast<long long>(offset))
                     : kDegree * f * offset;
    };
    for (int x = 0; x < w; ++x)
      fromColumn[x] =
          std::clamp(TruncateToInt(a * Sin(angle(centred ? w / 2 - x : x)) + x), 0, w - 1);
    for (int y = 0; y < h; ++y)
      fromRow[y] = std::clamp(TruncateToInt(a * Cos(angle(centred ? h / 2 - y : y)) + y), 0, h - 1);
    return RunRowsFromSource(target, source, outLines,
                             [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
                               for (int y = begin; y < end; ++y) {
                                 const std::uint8_t* in = from.Row(fromRow[y]);
                                 std::uint8_t* out = result.Row(y);
                                 for (int x = 0; x < w; ++x)
                                   std::memcpy(out + 3 * x, in + 3 * fromColumn[x], 3);
                               }
                             });
  });
}

Result FxCircularWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                       int frequency, int* outLines) {
  const int a = NonNegativeLow16(amplitude);
  const int f = NonNegativeLow16(frequency);
  return RemapRadially(target, source, outLines, [&](int j, int k) {
    return std::pair{Distance(j, k) * f * kDegree, a};
  });
}

Result FxCircularWavesEnhanced(const DrawingContext& target, const DrawingContext& source,
                               int amplitude, int frequency, int* outLines) {
  const int a = NonNegativeLow16(amplitude);
  const int f = NonNegativeLow16(frequency);
  return WithSourceSize(source, outLines, [&](int w, int h) -> Result {
    const double diagonal = Distance(w, h);
    return RemapRadially(target, source, outLines, [&](int j, int k) {
      const double r = Distance(j, k);
      // The displacement grows from 0 at the centre to about a/2 in the corners.
      const int displacement = TruncateToInt(r * a / diagonal);
      return std::pair{f * r * kDegree, displacement};
    });
  });
}

}  // namespace rfx
