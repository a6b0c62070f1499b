// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/pixel.h"
#include "core/random.h"
#include "effects/edges/edges.h"

namespace rfx {

namespace {

// Which values of one channel lie in the tolerance band around key.
std::array<bool, 256> BandOf(int key, double halfWidth) {
  int low = TruncateToInt(key - halfWidth);
  int high = TruncateToInt(key + halfWidth);
  if (low <= 0) low = 0;
  if (high >= 255) high = 255;
  std::array<bool, 256> band{};
  for (int v = 0; v < 256; ++v) band[v] = low <= v && v <= high;
  return band;
}

struct Bgr {
  int b, g, r;
  int Mean() const { return (b + g + r) / 3; }
};

Bgr Unpack(PackedColor c) { return {BlueOf(c), GreenOf(c), RedOf(c)}; }

void Store(std::uint8_t* p, const Bgr& c) {
  p[0] = static_cast<std::uint8_t>(c.b);
  p[1] = static_cast<std::uint8_t>(c.g);
  p[2] = static_cast<std::uint8_t>(c.r);
}

// Very dark colours would leave no room for the grain to show; they are
// lifted to mid tones.
Bgr LiftIfDark(Bgr c) {
  if (c.Mean() <= 10) {
    c.b += 127;
    c.g += 127;
    c.r += 127;
  }
  return c;
}

}  // namespace

Result FxBackdropRemoval(const DrawingContext& target, const DrawingContext& source,
                         PackedColor keyColor, PackedColor newColor, int tolerance, int fromTop,
                         int fromLeft, int fromRight, int fromBottom, int* outLines) {
  const double halfWidth = (tolerance / 2) * 2.55;
  const std::array<bool, 256> bandB = BandOf(BlueOf(keyColor), halfWidth);
  const std::array<bool, 256> bandG = BandOf(GreenOf(keyColor), halfWidth);
  const std::array<bool, 256> bandR = BandOf(RedOf(keyColor), halfWidth);
  const Bgr paint = Unpack(newColor);
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    const int w = pixels.width, h = pixels.height;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    // Walks from (x, y) by (dx, dy) until the first pixel that is neither
    // the new colour (passed over) nor in the band (marked). The scans only
    // mark, so each reads source colours and their order does not matter.
    const auto scan = [&](int x, int y, int dx, int dy) {
      for (; x >= 0 && x < w && y >= 0 && y < h; x += dx, y += dy) {
        const std::uint8_t* p = pixels.At(x, y);
        if (p[0] == paint.b && p[1] == paint.g && p[2] == paint.r) continue;
        if (!(bandB[p[0]] && bandG[p[1]] && bandR[p[2]])) break;
        mask[static_cast<std::size_t>(y) * w + x] = 1;
      }
    };
    if (fromTop)
      for (int x = 0; x < w; ++x) scan(x, h - 1, 0, -1);
    if (fromLeft)
      for (int y = 0; y < h; ++y) scan(0, y, 1, 0);
    if (fromRight)
      for (int y = 0; y < h; ++y) scan(w - 1, y, -1, 0);
    if (fromBottom)
      for (int x = 0; x < w; ++x) scan(x, 0, 0, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (mask[static_cast<std::size_t>(y) * w + x]) Store(pixels.At(x, y), paint);
  });
}

Result FxNotePaper(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int grainStep, int grain, int relief, PackedColor darkColor,
                   PackedColor lightColor, int* outLines) {
  const Bgr dark = LiftIfDark(Unpack(darkColor));
  const Bgr light = LiftIfDark(Unpack(lightColor));
  const int limit = ClampByte(threshold);
  const int step = std::clamp(grainStep, 1, 5);
  const int grainRange = std::clamp(grain, 0, 60);
  const int depth = std::clamp(relief, 0, 10);
  return RunInPlace(target, source, outLines, [&](RowBuffer& paper) {
    crt::srand(TickCount());
    const int w = paper.width, h = paper.height;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = paper.At(x, y);
        const Bgr& c = GreyOf(p) < limit ? dark : light;
        if (grainRange == 0) {
          Store(p, c);
          continue;
        }
        // One draw per pixel in buffer order; only even amounts count, and
        // they darken light pixels and lighten dark ones.
        int n = crt::rand() % grainRange;
        if (n % 2 != 0) n = 0;
        if (c.Mean() > 127) n = -n;
        Store(p, {ClampByte(c.b + n), ClampByte(c.g + n), ClampByte(c.r + n)});
      }
    }
    RowBuffer result(w, h);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* upper = paper.Row(y + ClampForwardOffset(y, step, h));
      std::uint8_t* out = result.Row(y);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* c = paper.At(x, y);
        const std::uint8_t* n = upper + 3 * (x + ClampForwardOffset(x, step, w));
        const int d = depth * ((n[0] + n[1] + n[2]) - (c[0] + c[1] + c[2])) / 3;
        for (int k = 0; k < 3; ++k) out[3 * x + k] = static_cast<std::uint8_t>(ClampByte(c[k] - d));
      }
    }
    paper = std::move(result);
  });
}

}  // namespace rfx
