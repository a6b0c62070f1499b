// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/maths.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "core/random.h"
#include "effects/other/other.h"

namespace rfx {

namespace {

// A drop is refused after this many placement tries without a free place.
constexpr int kPlacementTries = 10000;

// The light and shade of a lens pixel: a dark lower rim, a bright spot at the
// upper left and brighter bands in the lower half. Angle intervals leave out
// their lower end and include their upper end.
struct ShadeBand {
  double ring;  // lower bound of dist / r
  double from, to;
  int offset;
};

constexpr ShadeBand kShadeBands[] = {
    {0.9, -2.5, -2.25, -40}, {0.9, -2.25, 0.0, -80},  {0.9, 0.0, 0.25, -40},
    {0.8, -2.35, -1.5, -30}, {0.8, -1.5, -0.75, -40}, {0.8, -0.75, 0.1, -30},
    {0.7, -2.0, -0.1, -20},  {0.7, 1.9, 2.5, 60},     {0.6, -2.25, -2.0, 20},
    {0.6, -1.75, -0.5, -20}, {0.6, -0.25, 0.0, 20},   {0.5, -2.0, -1.75, 30},
    {0.5, -0.5, -0.25, 30},  {0.4, -1.75, -0.5, 40},  {0.3, -2.25, 0.0, 30},
    {0.2, -1.75, -0.5, 20},
};

constexpr double kRings[] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2};

int ShadeOffset(double dist, double ang, int r) {
  for (double ring : kRings) {
    if (dist < ring * r) continue;
    // The pixel belongs to this ring, the outermost one it reaches.
    for (const ShadeBand& band : kShadeBands)
      if (band.ring == ring && ang > band.from && ang <= band.to) return band.offset;
    return 0;
  }
  return 0;
}

struct Drop {
  int cx, cy, size, r;
};

// Places a drop where no pixel of an earlier drop lies within its square.
// Returns false once the tries are used up, even if the last one was free.
bool PlaceDrop(const std::vector<std::uint8_t>& mask, int w, int h, Drop& drop) {
  const double stepX = (w - 1) / 32767.0;
  const double stepY = (h - 1) / 32767.0;
  for (int tries = 1;; ++tries) {
    drop.cx = static_cast<int>(crt::rand() * stepX);
    drop.cy = static_cast<int>(crt::rand() * stepY);
    bool collides = false;
    const int x0 = std::max(drop.cx - drop.r, 0), x1 = std::min(drop.cx + drop.r, w - 1);
    const int y0 = std::max(drop.cy - drop.r, 0), y1 = std::min(drop.cy + drop.r, h - 1);
    for (int y = y0; y <= y1 && !collides; ++y)
      for (int x = x0; x <= x1; ++x)
        if (mask[static_cast<std::size_t>(y) * w + x]) {
          collides = true;
          break;
        }
    if (tries >= kPlacementTries) return false;
    if (!collides) return true;
  }
}

// The magnifying lens: every pixel within r of the centre shows the source
// pulled toward the centre, shaded, and is marked in the mask.
void DrawLens(const RowBuffer& source, RowBuffer& result, std::vector<std::uint8_t>& mask,
              const Drop& drop, double k) {
  const int w = source.width, h = source.height, r = drop.r;
  const double s = r / Log(r * k + 1.0);
  // Offsets whose target lies outside the picture do nothing, so the loops
  // start and stop at the picture's edges.
  const int dyFrom = std::max(-r, -drop.cy), dyTo = std::min(drop.size - r - 1, h - 1 - drop.cy);
  const int dxFrom = std::max(-r, -drop.cx), dxTo = std::min(drop.size - r - 1, w - 1 - drop.cx);
  for (int dy = dyFrom; dy <= dyTo; ++dy) {
    for (int dx = dxFrom; dx <= dxTo; ++dx) {
      const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
      if (dist > r) continue;
      const double ang = Atan2(static_cast<double>(dy), static_cast<double>(dx));
      const double mag = (Exp(dist / s) - 1.0) / k;
      const int sx = drop.cx + static_cast<int>(Cos(ang) * mag);
      const int sy = drop.cy + static_cast<int>(Sin(ang) * mag);
      if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
      const int tx = drop.cx + dx, ty = drop.cy + dy;
      const std::uint8_t* from = source.At(sx, sy);
      std::uint8_t* to = result.At(tx, ty);
      mask[static_cast<std::size_t>(ty) * w + tx] = 1;
      const int o = ShadeOffset(dist, ang, r);
      for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>(ClampByte(from[c] + o));
    }
  }
}

// Softens the drop and a margin of 10 % around it in place: boxes read the
// pixels this pass has already blurred.
void BlurAround(RowBuffer& result, const Drop& drop) {
  const int w = result.width, h = result.height, r = drop.r;
  const int f = drop.size / 25 + 1;
  const double reach = 1.1 * r;
  const int dyFrom = std::max(-(f + r), -drop.cy);
  const int dyTo = std::min(drop.size + f - r - 1, h - 1 - drop.cy);
  const int dxFrom = std::max(-(f + r), -drop.cx);
  const int dxTo = std::min(drop.size + f - r - 1, w - 1 - drop.cx);
  for (int dy = dyFrom; dy <= dyTo; ++dy) {
    for (int dx = dxFrom; dx <= dxTo; ++dx) {
      if (std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) > reach) continue;
      const int x = drop.cx + dx, y = drop.cy + dy;
      const int x0 = std::max(x - f, 0), x1 = std::min(x + f, w - 1);
      const int y0 = std::max(y - f, 0), y1 = std::min(y + f, h - 1);
      int sum[3] = {0, 0, 0};
      for (int by = y0; by <= y1; ++by) {
        const std::uint8_t* p = result.At(x0, by);
        for (int bx = x0; bx <= x1; ++bx, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const double count = static_cast<double>((x1 - x0 + 1) * (y1 - y0 + 1));
      std::uint8_t* to = result.At(x, y);
      for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  }
}

}  // namespace

Result FxRainDrops(const DrawingContext& target, const DrawingContext& source, int maxSize,
                   int drops, int strength, int* outLines) {
  strength = std::clamp(strength, 1, 100);
  // Below 5 a drop could get a radius of 0, whose lens is undefined. The
  // upper bound keeps the blur's integer box sums of a drop inside int range;
  // a drop that large flattens to its centre colour either way.
  maxSize = std::clamp(maxSize, 5, 32772);
  return RunFromSource(target, source, outLines, [&](const RowBuffer& source, RowBuffer& result) {
    const int w = source.width, h = source.height;
    // The result starts as the source; the drops then change it one after
    // another on this thread (their draws vary, and the blur works in place).
    ForEachRowBand(h, w, [&](int begin, int end) {
      for (int y = begin; y < end; ++y)
        std::memcpy(result.Row(y), source.Row(y), 3 * static_cast<std::size_t>(w));
    });
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    const double k = strength * 0.01;
    crt::srand(TickCount());
    const double sizeStep = (maxSize - 5) / 32767.0;
    for (long long i = 0; i <= drops; ++i) {
      Drop drop;
      drop.size = static_cast<int>(crt::rand() * sizeStep + 5);
      drop.r = drop.size / 2;
      if (!PlaceDrop(mask, w, h, drop)) break;
      DrawLens(source, result, mask, drop, k);
      BlurAround(result, drop);
    }
  });
}

}  // namespace rfx
