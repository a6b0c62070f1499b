// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>

#include "core/pixel.h"
#include "effects/color/color.h"

namespace rfx {

namespace {

// Runs the frame and hands every pixel's red, green and blue to mix, which
// replaces them from their own values alone.
template <class Mix>
Result MixEveryPixel(const DrawingContext& target, const DrawingContext& source, int* outLines,
                     Mix&& mix) {
  return MapPixels(target, source, outLines, [&](const std::uint8_t* in, std::uint8_t* out) {
    int r = in[2], g = in[1], b = in[0];
    mix(r, g, b);
    out[0] = static_cast<std::uint8_t>(b);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(r);
  });
}

// The weight of a hue segment's mix. The two slopes differ so that the last
// segment ends on exactly 255 (5.11 x 50 = 255.5), where the mix returns its
// target unchanged and the cycle closes on the original colour.
int HueWeight(int segment, int t) {
  const double slope = segment <= 4 ? 5.12 : 5.11;
  return static_cast<int>(slope * t);
}

struct HueRgb {
  int r, g, b;
};

// One row of the segment table; every input is the pixel's value before the step.
HueRgb HueStep(int segment, int w, int R, int G, int B) {
  switch (segment) {
    case 0:
      return {R, MixByte(G, R, w), B};
    case 1:
      return {MixByte(R, B, w), R, B};
    case 2:
      return {B, R, MixByte(B, R, w)};
    case 3:
      return {B, MixByte(R, B, w), R};
    case 4:
      return {MixByte(B, R, w), B, R};
    case 5:
      return {R, B, MixByte(R, B, w)};
    default:
      return {R, MixByte(B, G, w), B};
  }
}

}  // namespace

Result FxShiftEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                     int* outLines) {
  const int w = std::clamp(amount, 0, 255);
  return MixEveryPixel(target, source, outLines, [w](int&, int& g, int& b) {
    b = MixByte(b, g, w);
    g = MixByte(g, b, w);  // toward the blue just computed
  });
}

Result FxSaturation(const DrawingContext& target, const DrawingContext& source, int amount,
                    int* outLines) {
  // Weights past 255 extrapolate away from the grey level. Since the mix
  // divides by 256, a grey pixel loses a little at every weight but 0 and 255.
  const int f = std::clamp(amount, -255, 512) + 255;
  return MixEveryPixel(target, source, outLines, [f](int& r, int& g, int& b) {
    const int m = (b + g + r) / 3;
    r = ClampByte(MixByte(m, r, f));
    g = ClampByte(MixByte(m, g, f));
    b = ClampByte(MixByte(m, b, f));
  });
}

Result FxHueAdjust(const DrawingContext& target, const DrawingContext& source, int angle,
                   int* outLines) {
  angle = std::clamp(angle, 0, 350);
  const int segment = std::min(angle / 50, 6);
  const int w = HueWeight(segment, angle - 50 * segment);
  return MixEveryPixel(target, source, outLines, [segment, w](int& r, int& g, int& b) {
    const HueRgb next = HueStep(segment, w, r, g, b);
    r = next.r, g = next.g, b = next.b;
  });
}

Result FxColorBalance(const DrawingContext& target, const DrawingContext& source, int redOffset,
                      int greenOffset, int blueOffset, int* outLines) {
  // Only the low 16 bits count, read as a signed value.
  const auto table = [](int offset) {
    const int add = static_cast<std::int16_t>(offset);
    ChannelTable t;
    for (int v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(ClampByte(v + add));
    return t;
  };
  const ChannelTable red = table(redOffset), green = table(greenOffset), blue = table(blueOffset);
  return MapChannelTables(target, source, outLines, red, green, blue);
}

Result FxWebColorsMode(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  // The nearest of the six levels 0, 51, ..., 255; ties cannot occur.
  ChannelTable table;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>((v + 25) / 51 * 51);
  return MapChannelTables(target, source, outLines, table, table, table);
}

}  // namespace rfx
