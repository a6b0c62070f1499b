// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "core/random.h"
#include "core/run.h"
#include "effects/other/other.h"

namespace rfx {

namespace {

// Weighted intensity of a pixel, truncated to 0..255; the weights are summed
// in this order on purpose, as the picture depends on the last bit.
int IntensityOf(const std::uint8_t* bgr) {
  return TruncateToInt((bgr[1] * 0.59 + bgr[2] * 0.3) + bgr[0] * 0.11);
}

// The intensity of every pixel, computed once instead of once per window.
std::vector<std::uint8_t> IntensityPlane(const RowBuffer& source) {
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(source.width) * source.height);
  ForEachRowBand(source.height, source.width, [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      for (int x = 0; x < source.width; ++x)
        plane[static_cast<std::size_t>(y) * source.width + x] =
            static_cast<std::uint8_t>(IntensityOf(source.At(x, y)));
  });
  return plane;
}

struct ClassStats {
  std::uint32_t count = 0;
  std::uint32_t sumR = 0, sumG = 0, sumB = 0;
};

// The window of one pixel, clipped to the picture.
struct Window {
  int x0, x1, y0, y1;  // inclusive
  static Window Around(int x, int y, int radius, int w, int h) {
    return {std::max(x - radius, 0), std::min(x + radius, w - 1), std::max(y - radius, 0),
            std::min(y + radius, h - 1)};
  }
};

// Mean colour of the most populated class of the window (the lowest class on
// a tie). classOf maps a pixel's intensity to its class; stats is all zero on
// entry and is left all zero, so only the window's own classes are touched.
PackedColor OilPaintPixel(const RowBuffer& source, const std::vector<std::uint8_t>& intensity,
                          const std::array<std::uint8_t, 256>& classOf,
                          std::array<ClassStats, 256>& stats, const Window& window) {
  const int w = source.width;
  for (int x = window.x0; x <= window.x1; ++x) {
    for (int y = window.y0; y <= window.y1; ++y) {
      const std::uint8_t* p = source.At(x, y);
      ClassStats& s = stats[classOf[intensity[static_cast<std::size_t>(y) * w + x]]];
      ++s.count;
      s.sumB += p[0];
      s.sumG += p[1];
      s.sumR += p[2];
    }
  }
  int best = 256;
  std::uint32_t bestCount = 0;
  for (int x = window.x0; x <= window.x1; ++x) {
    for (int y = window.y0; y <= window.y1; ++y) {
      const int c = classOf[intensity[static_cast<std::size_t>(y) * w + x]];
      if (stats[c].count > bestCount || (stats[c].count == bestCount && c < best)) {
        best = c;
        bestCount = stats[c].count;
      }
    }
  }
  const ClassStats& s = stats[best];
  const PackedColor color =
      PackColor(static_cast<int>(s.sumR / s.count), static_cast<int>(s.sumG / s.count),
                static_cast<int>(s.sumB / s.count));
  for (int x = window.x0; x <= window.x1; ++x)
    for (int y = window.y0; y <= window.y1; ++y)
      stats[classOf[intensity[static_cast<std::size_t>(y) * w + x]]] = ClassStats{};
  return color;
}

// Statistics of a window that slides along a row: one class per intensity,
// with a count per 16 classes so that the running total is found quickly.
struct SlidingHistogram {
  std::array<ClassStats, 256> classes{};
  std::array<std::uint32_t, 16> groupCount{};
  std::uint32_t n = 0;

  void Clear() {
    classes.fill(ClassStats{});
    groupCount.fill(0);
    n = 0;
  }
  // Adds (sign +1) or removes (sign -1) column x, rows y0..y1.
  void Column(const RowBuffer& source, const std::vector<std::uint8_t>& intensity, int x, int y0,
              int y1, int sign) {
    const std::uint32_t step = static_cast<std::uint32_t>(sign);  // unsigned wrap subtracts
    for (int y = y0; y <= y1; ++y) {
      const std::uint8_t* p = source.At(x, y);
      const int c = intensity[static_cast<std::size_t>(y) * source.width + x];
      ClassStats& s = classes[c];
      s.count += step;
      s.sumB += step * p[0];
      s.sumG += step * p[1];
      s.sumR += step * p[2];
      groupCount[c >> 4] += step;
      n += step;
    }
  }
  // The lowest class at which the running total of counts reaches m.
  int ClassReaching(std::uint32_t m) const {
    std::uint32_t total = 0;
    int group = 0;
    while (group < 15 && total + groupCount[group] < m) total += groupCount[group++];
    int c = group << 4;
    while (c < 255 && total + classes[c].count < m) total += classes[c++].count;
    return c;
  }
};

// A class drawn at random, weighted by its population, gives the pixel its
// mean colour. Only a draw of 0 can land on an empty class (no pixel of
// intensity 0); such draws are repeated while no more than n draws have been
// made, and if all of them miss the pixel keeps its own colour.
PackedColor FrostPixel(const SlidingHistogram& window, const std::uint8_t* own) {
  const std::uint32_t n = window.n;
  const double scale = n * 0.000030517578125;  // n / 32768
  for (std::uint32_t draws = 1;; ++draws) {
    const std::uint32_t m = static_cast<std::uint32_t>((crt::rand() + 1) * scale);
    const ClassStats& s = window.classes[window.ClassReaching(m)];
    if (s.count != 0)
      return PackColor(static_cast<int>(s.sumR / s.count), static_cast<int>(s.sumG / s.count),
                       static_cast<int>(s.sumB / s.count));
    if (draws > n) return PackColor(own[2], own[1], own[0]);
  }
}

}  // namespace

Result FxOilPaint(const DrawingContext& target, const DrawingContext& source, int radius,
                  int levels, int* outLines) {
  radius = std::clamp(radius, 1, 5);
  levels = std::clamp(levels, 10, 255);
  std::array<std::uint8_t, 256> classOf;
  const double q = levels / 255.0;
  for (int v = 0; v < 256; ++v) classOf[v] = static_cast<std::uint8_t>(TruncateToInt(v * q));
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    const int w = from.width, h = from.height;
    const std::vector<std::uint8_t> intensity = IntensityPlane(from);
    // Every pixel is computed from the source alone, so rows go to bands,
    // each with statistics of its own.
    ForEachRowBand(h, w, [&](int begin, int end) {
      std::array<ClassStats, 256> stats{};
      for (int y = begin; y < end; ++y)
        for (int x = 0; x < w; ++x)
          StoreColor(result.At(x, y), OilPaintPixel(from, intensity, classOf, stats,
                                                    Window::Around(x, y, radius, w, h)));
    });
  });
}

Result FxFrostGlass(const DrawingContext& target, const DrawingContext& source, int radius,
                    int* outLines) {
  radius = std::clamp(radius, 1, 10);
  // One row after another on the calling thread: the number of draws per
  // pixel varies, and the message queue is drained after every pixel.
  return RunFromSource(target, source, outLines, [&](const RowBuffer& source, RowBuffer& result) {
    const int w = source.width, h = source.height;
    const std::vector<std::uint8_t> intensity = IntensityPlane(source);
    SlidingHistogram window;
    // The statistics are exact integer sums, so sliding the window along the
    // row gives the same classes as rebuilding it for every pixel.
    for (int y = 0; RowsDone(y, h) && y < h; ++y) {
      const int y0 = std::max(y - radius, 0), y1 = std::min(y + radius, h - 1);
      window.Clear();
      for (int x = 0; x <= std::min(radius, w - 1); ++x)
        window.Column(source, intensity, x, y0, y1, 1);
      for (int x = 0; x < w; ++x) {
        StoreColor(result.At(x, y), FrostPixel(window, source.At(x, y)));
        // Lets the window repaint and its hooks run while the effect works.
        DrainMessageQueue();
        if (x - radius >= 0) window.Column(source, intensity, x - radius, y0, y1, -1);
        if (x + radius + 1 < w) window.Column(source, intensity, x + radius + 1, y0, y1, 1);
      }
    }
  });
}

}  // namespace rfx
