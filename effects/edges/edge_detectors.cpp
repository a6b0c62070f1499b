// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/pixel.h"
#include "effects/edges/edges.h"

namespace rfx {

namespace {

// Runs the frame with result rows computed in bands from the untouched
// source: rule(out, p, right, upper, upperRight) sets the result pixel out
// from the source pixel p and its right, upper and upper-right neighbours,
// `step` away and clamped to the picture.
template <class Rule>
Result FromForwardNeighbours(const DrawingContext& target, const DrawingContext& source,
                             int* outLines, int step, Rule&& rule) {
  return RunRowsFromSource(
      target, source, outLines, [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
        const int w = from.width, h = from.height;
        for (int y = begin; y < end; ++y) {
          const std::uint8_t* row = from.Row(y);
          const std::uint8_t* upper = from.Row(y + ClampForwardOffset(y, step, h));
          std::uint8_t* out = result.Row(y);
          // Every column but the last `step` has its right neighbour in full.
          const int middle = std::max(w - step, 0);
          for (int x = 0; x < middle; ++x)
            rule(out + 3 * x, row + 3 * x, row + 3 * (x + step), upper + 3 * x,
                 upper + 3 * (x + step));
          for (int x = middle; x < w; ++x) {
            const int right = 3 * (x + ClampForwardOffset(x, step, w));
            rule(out + 3 * x, row + 3 * x, row + right, upper + 3 * x, upper + right);
          }
        }
      });
}

int Square(int v) { return v * v; }

constexpr int kRootCount = 255 * 255 + 1;

// The truncated square root of q = 0 .. 255 * 255, from the double square
// root; the last entry is 255, which every larger q clamps to. A constant,
// built on first use.
const std::array<std::uint8_t, kRootCount>& RootTable() {
  static const auto table = [] {
    std::array<std::uint8_t, kRootCount> roots;
    for (int q = 0; q < kRootCount; ++q)
      roots[q] = static_cast<std::uint8_t>(std::sqrt(static_cast<double>(q)));
    return roots;
  }();
  return table;
}

// Edge strength of one channel: the root of the two squared differences,
// scaled by 2^shift under the root, truncated and clamped to 255.
int EdgeStrength(const std::array<std::uint8_t, kRootCount>& roots, int v, int right, int up,
                 int shift) {
  const int q = (Square(v - right) + Square(v - up)) << shift;
  return roots[std::min(q, kRootCount - 1)];
}

// Both "Neon" and "Find Edges"; negative gives the latter's 255 - value.
Result NeonEdges(const DrawingContext& target, const DrawingContext& source, int gainShift,
                 int step, bool negative, int* outLines) {
  const int shift = std::clamp(static_cast<int>(static_cast<std::int16_t>(gainShift)), 0, 5);
  const int distance = std::clamp(static_cast<int>(static_cast<std::int16_t>(step)), 1, 5);
  const auto& roots = RootTable();
  return FromForwardNeighbours(target, source, outLines, distance,
                               [&](std::uint8_t* out, const std::uint8_t* p, const std::uint8_t* r,
                                   const std::uint8_t* u, const std::uint8_t*) {
                                 for (int c = 0; c < 3; ++c) {
                                   const int e = EdgeStrength(roots, p[c], r[c], u[c], shift);
                                   out[c] = static_cast<std::uint8_t>(negative ? 255 - e : e);
                                 }
                               });
}

}  // namespace

Result FxEmbossEngrave(const DrawingContext& target, const DrawingContext& source, float depth,
                       int* outLines) {
  // |trunc(d * depth + 128)| for every difference d = -255..255. Values from
  // 766 up are capped there: any one of them already clamps the mean to 255,
  // and the cap keeps the sum of three inside int.
  std::array<int, 511> relief;
  for (int d = -255; d <= 255; ++d) {
    const long long t = TruncateToInt(d * static_cast<double>(depth) + 128.0);
    relief[d + 255] = static_cast<int>(std::min(std::llabs(t), 766LL));
  }
  return FromForwardNeighbours(
      target, source, outLines, 1,
      [&](std::uint8_t* out, const std::uint8_t* p, const std::uint8_t*, const std::uint8_t*,
          const std::uint8_t* n) {
        const int sum =
            relief[p[0] - n[0] + 255] + relief[p[1] - n[1] + 255] + relief[p[2] - n[2] + 255];
        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(ClampByte(sum / 3));
      });
}

Result FxNeon(const DrawingContext& target, const DrawingContext& source, int gainShift, int step,
              int* outLines) {
  return NeonEdges(target, source, gainShift, step, false, outLines);
}

Result FxDetectBorders(const DrawingContext& target, const DrawingContext& source, int threshold,
                       PackedColor edgeColor, PackedColor plainColor, int* outLines) {
  const int limit = ClampByte(threshold);
  const std::uint8_t edge[3] = {static_cast<std::uint8_t>(BlueOf(edgeColor)),
                                static_cast<std::uint8_t>(GreenOf(edgeColor)),
                                static_cast<std::uint8_t>(RedOf(edgeColor))};
  const std::uint8_t plain[3] = {static_cast<std::uint8_t>(BlueOf(plainColor)),
                                 static_cast<std::uint8_t>(GreenOf(plainColor)),
                                 static_cast<std::uint8_t>(RedOf(plainColor))};
  const std::uint8_t* const colours[2] = {plain, edge};
  const auto& roots = RootTable();
  return FromForwardNeighbours(target, source, outLines, 1,
                               [&](std::uint8_t* out, const std::uint8_t* p, const std::uint8_t* r,
                                   const std::uint8_t* u, const std::uint8_t*) {
                                 // A fixed factor of 2 under the root, shift 1.
                                 const int m = (EdgeStrength(roots, p[0], r[0], u[0], 1) +
                                                EdgeStrength(roots, p[1], r[1], u[1], 1) +
                                                EdgeStrength(roots, p[2], r[2], u[2], 1)) /
                                               3;
                                 // Picked by index: on pictures whose edges come and go
                                 // a branch would be mispredicted every other pixel.
                                 std::copy_n(colours[m > limit], 3, out);
                               });
}

Result FxFindEdges(const DrawingContext& target, const DrawingContext& source, int gainShift,
                   int step, int* outLines) {
  return NeonEdges(target, source, gainShift, step, true, outLines);
}

}  // namespace rfx
