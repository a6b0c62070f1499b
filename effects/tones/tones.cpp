// SPDX-License-Identifier: MIT
#include "effects/tones/tones.h"

#include <cstdint>

#include "core/pixel.h"

namespace rfx {

// Grey level and shift are folded into one 256-entry table up front, so each pixel costs a single
// lookup.
Result FxGrayTones(const DrawingContext& target, const DrawingContext& source, int level,
                   int* outLines) {
  // Keeps -level within 0..255 for the mix weight below, and m + level far from int overflow.
  if (level < -255) level = -255;
  if (level > 255) level = 255;
  ChannelTable grey;
  // The two signs differ: a positive level adds a constant, so grey 200 at level 100 saturates to
  // 255, while a negative one mixes toward 0.
  for (int m = 0; m < 256; ++m)
    grey[m] = static_cast<std::uint8_t>(level >= 0 ? ClampByte(m + level) : MixByte(m, 0, -level));
  return MapPixels(target, source, outLines, [&](const std::uint8_t* in, std::uint8_t* out) {
    out[0] = out[1] = out[2] = grey[GreyOf(in)];
  });
}

Result FxSepia(const DrawingContext& target, const DrawingContext& source, int* outLines) {
  ChannelTable red, green, blue;
  for (int m = 0; m < 256; ++m) {
    // Red reaches 255 at m = 202, where m + 53 is exactly 255.
    red[m] = static_cast<std::uint8_t>(m > 202 ? 255 : m + 53);
    int g = m > 235 ? 255 : m + 20;
    if (g < 30) g = 30;
    green[m] = static_cast<std::uint8_t>(g);
    // Blue stays at its floor of 30 up to m = 63, so black maps to red 53, green 30, blue 30.
    int b = m >= 33 ? m - 33 : 0;
    if (b < 30) b = 30;
    blue[m] = static_cast<std::uint8_t>(b);
  }
  return MapPixels(target, source, outLines, [&](const std::uint8_t* in, std::uint8_t* out) {
    const int m = GreyOf(in);
    // Pixels are stored blue first, red last.
    out[0] = blue[m];
    out[1] = green[m];
    out[2] = red[m];
  });
}

Result FxAmbientLight(const DrawingContext& target, const DrawingContext& source, PackedColor light,
                      int darkness, int* outLines) {
  const int d = ClampByte(darkness);
  // With light red 200 and darkness 20, red loses 35. The clamp at 0 means a large darkness
  // cancels the loss but never brightens.
  const int subtractR = ClampByte(255 - RedOf(light) - d);
  const int subtractG = ClampByte(255 - GreenOf(light) - d);
  const int subtractB = ClampByte(255 - BlueOf(light) - d);
  ChannelTable red, green, blue;
  for (int v = 0; v < 256; ++v) {
    red[v] = static_cast<std::uint8_t>(ClampByte(v - subtractR));
    green[v] = static_cast<std::uint8_t>(ClampByte(v - subtractG));
    blue[v] = static_cast<std::uint8_t>(ClampByte(v - subtractB));
  }
  return MapChannelTables(target, source, outLines, red, green, blue);
}

Result FxToneAdjust(const DrawingContext& target, const DrawingContext& source, PackedColor tone,
                    int amount, int* outLines) {
  if (amount < 0) amount = 0;
  if (amount > 255) amount = 255;
  // The weight runs against amount: 0 gives 255, and 255 gives 0.
  const int w = ClampByte(255 - amount);
  ChannelTable red, green, blue;
  for (int v = 0; v < 256; ++v) {
    red[v] = static_cast<std::uint8_t>(MixByte(RedOf(tone), v, w));
    green[v] = static_cast<std::uint8_t>(MixByte(GreenOf(tone), v, w));
    blue[v] = static_cast<std::uint8_t>(MixByte(BlueOf(tone), v, w));
  }
  return MapChannelTables(target, source, outLines, red, green, blue);
}

}  // namespace rfx
