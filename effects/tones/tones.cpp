// SPDX-License-Identifier: MIT
#include "effects/tones/tones.h"

#include <cstdint>

#include "core/pixel.h"

namespace rfx {

namespace {

// Sets all three channels of every pixel in place to grey[m], m the grey
// level of the pixel.
void ApplyGreyTable(const ChannelTable& grey, RowBuffer& pixels) {
  for (int r = 0; r < pixels.height; ++r) {
    std::uint8_t* p = pixels.Row(r);
    for (int x = 0; x < pixels.width; ++x, p += 3) p[0] = p[1] = p[2] = grey[GreyOf(p)];
  }
}

// Sets every pixel in place to (blue[m], green[m], red[m]), m its grey level.
void ApplyGreyRamp(const ChannelTable& red, const ChannelTable& green, const ChannelTable& blue,
                   RowBuffer& pixels) {
  for (int r = 0; r < pixels.height; ++r) {
    std::uint8_t* p = pixels.Row(r);
    for (int x = 0; x < pixels.width; ++x, p += 3) {
      const int m = GreyOf(p);
      p[0] = blue[m];
      p[1] = green[m];
      p[2] = red[m];
    }
  }
}

}  // namespace

Result FxGrayTones(const DrawingContext& target, const DrawingContext& source, int level,
                   int* outLines) {
  if (level < -255) level = -255;
  if (level > 255) level = 255;
  ChannelTable grey;
  for (int m = 0; m < 256; ++m)
    grey[m] = static_cast<std::uint8_t>(level >= 0 ? ClampByte(m + level) : MixByte(m, 0, -level));
  return RunFrame(target, source, outLines,
                  [&](RowBuffer& pixels) { ApplyGreyTable(grey, pixels); });
}

Result FxSepia(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  ChannelTable red, green, blue;
  for (int m = 0; m < 256; ++m) {
    red[m] = static_cast<std::uint8_t>(m > 202 ? 255 : m + 53);
    int g = m > 235 ? 255 : m + 20;
    if (g < 30) g = 30;
    green[m] = static_cast<std::uint8_t>(g);
    int b = m >= 33 ? m - 33 : 0;
    if (b < 30) b = 30;
    blue[m] = static_cast<std::uint8_t>(b);
  }
  return RunFrame(target, source, outLines,
                  [&](RowBuffer& pixels) { ApplyGreyRamp(red, green, blue, pixels); });
}

Result FxAmbientLight(const DrawingContext& target, const DrawingContext& source, PackedColor light,
                      int darkness, int* outLines) {
  const int d = ClampByte(darkness);
  const int subtractR = ClampByte(255 - RedOf(light) - d);
  const int subtractG = ClampByte(255 - GreenOf(light) - d);
  const int subtractB = ClampByte(255 - BlueOf(light) - d);
  ChannelTable red, green, blue;
  for (int v = 0; v < 256; ++v) {
    red[v] = static_cast<std::uint8_t>(ClampByte(v - subtractR));
    green[v] = static_cast<std::uint8_t>(ClampByte(v - subtractG));
    blue[v] = static_cast<std::uint8_t>(ClampByte(v - subtractB));
  }
  return RunFrame(target, source, outLines,
                  [&](RowBuffer& pixels) { ApplyChannelTables(red, green, blue, pixels); });
}

Result FxToneAdjust(const DrawingContext& target, const DrawingContext& source, PackedColor tone,
                    int amount, int* outLines) {
  if (amount < 0) amount = 0;
  if (amount > 255) amount = 255;
  const int w = ClampByte(255 - amount);
  ChannelTable red, green, blue;
  for (int v = 0; v < 256; ++v) {
    red[v] = static_cast<std::uint8_t>(MixByte(RedOf(tone), v, w));
    green[v] = static_cast<std::uint8_t>(MixByte(GreenOf(tone), v, w));
    blue[v] = static_cast<std::uint8_t>(MixByte(BlueOf(tone), v, w));
  }
  return RunFrame(target, source, outLines,
                  [&](RowBuffer& pixels) { ApplyChannelTables(red, green, blue, pixels); });
}

}  // namespace rfx
