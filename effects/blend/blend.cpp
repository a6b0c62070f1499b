// SPDX-License-Identifier: MIT
#include "effects/blend/blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/maths.h"
#include "core/parallel.h"
#include "core/pixel.h"

namespace rfx {

namespace {

constexpr int kModeCount = 24;

// Sets every channel of the result to mix(s, t), s the same channel of the
// source rows and t of the second picture's rows.
template <class Mix>
void MixRows(const RowBuffer& sourceRows, const RowBuffer& secondRows, RowBuffer& result,
             Mix&& mix) {
  const int bytes = 3 * result.width;
  ForEachRowBand(result.height, result.width, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      const std::uint8_t* s = sourceRows.Row(r);
      const std::uint8_t* t = secondRows.Row(r);
      std::uint8_t* out = result.Row(r);
      for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(mix(s[i], t[i]));
    }
  });
}

// The cosine ramp of the interpolation mode. 3.14, not pi, so the top level
// stops just short of 128; the + 0.5 makes the truncation round half up.
int CosineStep(int v) {
  return static_cast<int>(64.0 - 64.0 * Cos(static_cast<double>(v) * 3.14 / 255.0) + 0.5);
}

// One blend mode as a compile-time choice; step(v) gives CosineStep(v).
template <int Mode, class Step>
int BlendAs(int s, int t, Step&& step) {
  if constexpr (Mode == 1) {
    return (s + t) >> 1;
  } else if constexpr (Mode == 2) {
    return (s * t) >> 8;
  } else if constexpr (Mode == 3) {
    return 255 - (((255 - s) * (255 - t)) >> 8);
  } else if constexpr (Mode == 4) {
    return std::min(s, t);
  } else if constexpr (Mode == 5) {
    return std::max(s, t);
  } else if constexpr (Mode == 6) {
    return std::abs(s - t);
  } else if constexpr (Mode == 7) {
    return 255 - std::abs(s - t);
  } else if constexpr (Mode == 8) {
    return s + t - ((s * t) >> 7);
  } else if constexpr (Mode == 9) {
    return s < 128 ? (s * t) >> 7 : 255 - (((255 - s) * (255 - t)) >> 7);
  } else if constexpr (Mode == 10) {
    return t < 128 ? (s * t) >> 7 : 255 - (((255 - s) * (255 - t)) >> 7);
  } else if constexpr (Mode == 11) {
    const int m = (s * t) >> 8;
    const int k = ((255 - s) * (255 - t)) >> 8;
    return (((255 - k - m) * s) >> 8) + m;
  } else if constexpr (Mode == 12) {
    return t == 255 ? 255 : std::min((s * 256) / (255 - t), 255);
  } else if constexpr (Mode == 13) {
    return t == 0 ? 0 : std::max(255 + ((s - 255) * 256) / t, 0);
  } else if constexpr (Mode == 14) {
    if (t == 255) return 255;
    // s + t >= 256 keeps s above 0 in the second division.
    return s + t < 256 ? std::min((s * 128) / (255 - t), 255)
                       : std::max(255 + ((t - 255) * 128) / s, 0);
  } else if constexpr (Mode == 15) {
    if (s == 255) return 255;
    return s + t < 256 ? std::min((t * 128) / (255 - s), 255)
                       : std::max(255 + ((s - 255) * 128) / t, 0);
  } else if constexpr (Mode == 16) {
    return t == 255 ? 255 : std::min((s * s) / (255 - t), 255);
  } else if constexpr (Mode == 17) {
    return s == 255 ? 255 : std::min((t * t) / (255 - s), 255);
  } else if constexpr (Mode == 18) {
    return t == 0 ? 0 : std::max(255 - ((255 - s) * (255 - s)) / t, 0);
  } else if constexpr (Mode == 19) {
    return s == 0 ? 0 : std::max(255 - ((255 - t) * (255 - t)) / s, 0);
  } else if constexpr (Mode == 20) {
    return std::min(s + t, 255);
  } else if constexpr (Mode == 21) {
    // 256, not 255: two whites give 254.
    return std::max(s + t - 256, 0);
  } else if constexpr (Mode == 22) {
    return std::min(step(s) + step(t), 255);
  } else if constexpr (Mode == 23) {
    return ClampByte(s + 2 * t - 256);
  } else if constexpr (Mode == 24) {
    return s ^ t;
  } else {
    (void)t;
    (void)step;
    return s;
  }
}

template <class F, int... Modes>
void WithModeOf(int mode, F& f, std::integer_sequence<int, Modes...>) {
  (void)((mode == Modes && (f(std::integral_constant<int, Modes>{}), true)) || ...);
}

// Calls f with the mode as a std::integral_constant; modes outside 1..24
// arrive as 0, the identity.
template <class F>
void WithMode(int mode, F&& f) {
  if (mode < 1 || mode > kModeCount) mode = 0;
  WithModeOf(mode, f, std::make_integer_sequence<int, kModeCount + 1>{});
}

// Blends the source rows with the second picture's rows under one mode into
// the result. A dividing mode costs tens of cycles per channel, so a picture
// with more channels than there are (s, t) pairs looks its results up in a
// table of all 65536 pairs, built first.
template <int Mode>
void BlendRows(const RowBuffer& sourceRows, const RowBuffer& secondRows, RowBuffer& result) {
  std::array<int, 256> steps{};
  if constexpr (Mode == 22)
    for (int v = 0; v < 256; ++v) steps[v] = CosineStep(v);
  auto blend = [&](int s, int t) { return BlendAs<Mode>(s, t, [&](int v) { return steps[v]; }); };
  constexpr bool kDivides = Mode >= 12 && Mode <= 19;
  if (kDivides && 3LL * result.width * result.height > 65536) {
    std::vector<std::uint8_t> pairs(65536);
    for (int s = 0; s < 256; ++s)
      for (int t = 0; t < 256; ++t) pairs[s << 8 | t] = static_cast<std::uint8_t>(blend(s, t));
    MixRows(sourceRows, secondRows, result, [&](int s, int t) { return pairs[s << 8 | t]; });
  } else {
    MixRows(sourceRows, secondRows, result, blend);
  }
}

struct Neighbour {
  int dx, dy;
};

// Directions 1..8, clockwise from above-right; dy counts rows upward.
constexpr std::array<Neighbour, 8> kGlassNeighbours = {
    {{1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}}};

}  // namespace

int BlendChannel(int s, int t, int mode) {
  int result = s;
  WithMode(mode, [&](auto m) { result = BlendAs<decltype(m)::value>(s, t, CosineStep); });
  return result;
}

Result FxAlphaBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int opacity, int* outLines) {
  opacity = std::clamp(opacity, 0, 255);
  return RunFromTwoSources(
      target, source, second, outLines,
      [&](const RowBuffer& sourceRows, const RowBuffer& secondRows, RowBuffer& result) {
        MixRows(sourceRows, secondRows, result,
                [&](int s, int t) { return MixByte(s, t, opacity); });
      });
}

Result FxBlendModes(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, int mode, int* outLines) {
  return RunFromTwoSources(
      target, source, second, outLines,
      [&](const RowBuffer& sourceRows, const RowBuffer& secondRows, RowBuffer& result) {
        WithMode(mode,
                 [&](auto m) { BlendRows<decltype(m)::value>(sourceRows, secondRows, result); });
      });
}

Result FxGlassBlend(const DrawingContext& target, const DrawingContext& source,
                    const DrawingContext& second, double depth, int direction, int* outLines) {
  if (direction > 8) direction = (direction - 1) % 8 + 1;
  // No direction: done once both pictures are known to exist, before
  // anything is read or written.
  if (direction <= 0)
    return WithSourceSize(second, outLines, [&](int, int) {
      return WithSourceSize(source, outLines, [](int, int) { return S_OK; });
    });
  // The second picture is the one shaded, by the source's relief.
  return RunFromTwoSources(
      target, source, second, outLines,
      [&](const RowBuffer& sourceRows, const RowBuffer& secondRows, RowBuffer& result) {
        // Plain ints, not a structured binding: clang 14 cannot capture one.
        const int dx = kGlassNeighbours[direction - 1].dx, dy = kGlassNeighbours[direction - 1].dy;
        const int w = result.width, h = result.height;
        // |128 + depth x d| for every channel difference d. Capped at 765: one
        // such value alone already lifts the mean of three to 255, and the
        // cap keeps the sum of three inside an int at any depth. No
        // difference gives 128 at every depth, an infinite one included
        // (whose product with 0 would be NaN).
        std::array<int, 511> lift;
        for (int d = -255; d <= 255; ++d) {
          const int e = d == 0 ? 128 : TruncateToInt(128.0 + depth * d);
          lift[d + 255] = e > 765 || e < -765 ? 765 : std::abs(e);
        }
        // g - 128 for every sum of three lifts, and the byte for every
        // channel plus that, so the pixel loop only looks up.
        std::array<int, 3 * 765 + 1> change;
        for (int sum = 0; sum <= 3 * 765; ++sum) change[sum] = ClampByte(sum / 3) - 128;
        std::array<std::uint8_t, 511> byteOf;
        for (int v = -128; v <= 382; ++v) byteOf[v + 128] = static_cast<std::uint8_t>(ClampByte(v));
        // Columns whose neighbour would lie outside take themselves instead.
        const int first = dx < 0 ? 1 : 0;
        const int last = dx > 0 ? w - 1 : w;
        ForEachRowBand(h, w, [&](int begin, int end) {
          for (int y = begin; y < end; ++y) {
            const std::uint8_t* row = sourceRows.Row(y);
            const std::uint8_t* neighbourRow = sourceRows.Row(std::clamp(y + dy, 0, h - 1));
            const std::uint8_t* in = secondRows.Row(y);
            std::uint8_t* out = result.Row(y);
            auto shade = [&](int x, int nx) {
              const std::uint8_t* p = row + 3 * x;
              const std::uint8_t* q = neighbourRow + 3 * nx;
              const int shift = change[lift[p[2] - q[2] + 255] + lift[p[1] - q[1] + 255] +
                                       lift[p[0] - q[0] + 255]];
              for (int c = 0; c < 3; ++c) out[3 * x + c] = byteOf[in[3 * x + c] + shift + 128];
            };
            for (int x = 0; x < std::min(first, w); ++x) shade(x, x);
            for (int x = first; x < last; ++x) shade(x, x + dx);
            for (int x = std::max(last, first); x < w; ++x) shade(x, x);
          }
        });
      });
}

}  // namespace rfx
