// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>

#include "core/maths.h"
#include "core/pixel.h"
#include "effects/color/color.h"

namespace rfx {

namespace {

// Runs the frame with one table for all three channels.
template <class Entry>
Result ApplyCurve(const DrawingContext& target, const DrawingContext& source, int* outLines,
                  Entry&& entry) {
  ChannelTable table;
  // Entry has to return 0 to 255 itself: the cast would wrap 256 round to 0.
  for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(entry(v));
  return MapChannelTables(target, source, outLines, table, table, table);
}

// Scales each level's distance from 127, which itself stays put: factor 2 sends 100 to 73, and 200
// to 273, cut to 255.
ChannelTable ContrastTable(float factor) {
  // A negative factor would invert the channel; as 0 it turns every level into 127.
  if (factor < 0.0f) factor = 0.0f;
  ChannelTable table;
  for (int v = 0; v < 256; ++v) {
    const double p = static_cast<double>(v - 127) * static_cast<double>(factor);
    // The inner clamp bounds the product before it becomes an int. At +-1000 the sum with 127 is
    // already outside the byte range, so no entry changes.
    table[v] =
        static_cast<std::uint8_t>(ClampByte(TruncateToInt(std::clamp(p, -1000.0, 1000.0)) + 127));
  }
  return table;
}

}  // namespace

Result FxBrightness(const DrawingContext& target, const DrawingContext& source, int offset,
                    int* outLines) {
  // Widened so that no offset can overflow; the clamp gives the same table.
  const long long add = offset;
  return ApplyCurve(target, source, outLines, [&](int v) {
    const long long sum = v + add;
    return sum > 255 ? 255 : (sum < 0 ? 0 : static_cast<int>(sum));
  });
}

Result FxContrast(const DrawingContext& target, const DrawingContext& source, float redFactor,
                  float greenFactor, float blueFactor, int* outLines) {
  const ChannelTable red = ContrastTable(redFactor);
  const ChannelTable green = ContrastTable(greenFactor);
  const ChannelTable blue = ContrastTable(blueFactor);
  return MapChannelTables(target, source, outLines, red, green, blue);
}

// Raises each level, scaled to 0..1, to 1 / gamma. Black and white stay; gamma 2 lifts 64 to 127
// (127.75 truncated).
Result FxGammaAdjust(const DrawingContext& target, const DrawingContext& source, float gamma,
                     int* outLines) {
  // A negative exponent would send level 0 to infinity.
  if (gamma < 0.0f) gamma = 0.0f;
  if (gamma > 10.0f) gamma = 10.0f;
  // A gamma of 0 gives an infinite exponent: everything below 255 goes black.
  const double exponent = 1.0 / static_cast<double>(gamma);
  return ApplyCurve(target, source, outLines, [&](int v) {
    const double y = Pow(v / 255.0, exponent);
    return TruncateToInt(y * 255.0);
  });
}

Result FxReduceColors(const DrawingContext& target, const DrawingContext& source, int level,
                      int* outLines) {
  // A level of -1 would make the step 0 and the remainder below a division by zero.
  if (level < 0) level = 0;
  // Widened: level + 1 overflows at the largest int.
  const long long step = static_cast<long long>(level) + 1;
  // Rounds down to a multiple of step: level 63 gives step 64, so 200 becomes 192. From level 255
  // up everything is black.
  return ApplyCurve(target, source, outLines,
                    [&](int v) { return ClampByte(static_cast<int>(v - v % step)); });
}

Result FxReduceTo8Colors(const DrawingContext& target, const DrawingContext& source,
                         int* outLines) {
  // Each channel is cut on its own, hence 2 x 2 x 2 colours.
  return ApplyCurve(target, source, outLines, [](int v) { return v <= 127 ? 0 : 255; });
}

}  // namespace rfx
