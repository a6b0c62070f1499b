// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>

#include "core/clock.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "core/random.h"
#include "effects/other/other.h"

namespace rfx {

namespace {

// Runs the frame with one table for all three channels.
Result ApplyTable(const DrawingContext& target, const DrawingContext& source, int* outLines,
                  const ChannelTable& table) {
  return MapChannelTables(target, source, outLines, table, table, table);
}

// Clamps a widened value into a channel; parameters may be any int, so
// v - amount and v + amount are taken in 64 bits.
int ClampWideByte(long long v) { return v > 255 ? 255 : (v < 0 ? 0 : static_cast<int>(v)); }

}  // namespace

Result FxInvertionAdjust(const DrawingContext& target, const DrawingContext& source, int level,
                         int* outLines) {
  if (level < 0) level = 0;
  if (level > 255) level = 255;
  ChannelTable table;
  for (int v = 0; v < 256; ++v)
    table[v] = static_cast<std::uint8_t>(ClampByte(level >= v ? level - v : v - level));
  return ApplyTable(target, source, outLines, table);
}

Result FxMonochrome(const DrawingContext& target, const DrawingContext& source, int threshold,
                    int* outLines) {
  if (threshold < 0) threshold = 0;
  return MapPixels(target, source, outLines, [&](const std::uint8_t* in, std::uint8_t* out) {
    out[0] = out[1] = out[2] = static_cast<std::uint8_t>(GreyOf(in) > threshold ? 255 : 0);
  });
}

Result FxReplaceColor(const DrawingContext& target, const DrawingContext& source,
                      PackedColor matchColor, PackedColor newColor, int tolerance, int* outLines) {
  const int half = tolerance / 2;
  // The tolerance counts in per cent of the channel range, 2.55 steps each.
  const double d = static_cast<double>(half) * 2.55;
  const ChannelTable red = ChannelBandMask(RedOf(matchColor), d);
  const ChannelTable green = ChannelBandMask(GreenOf(matchColor), d);
  const ChannelTable blue = ChannelBandMask(BlueOf(matchColor), d);
  const std::uint8_t newB = static_cast<std::uint8_t>(BlueOf(newColor));
  const std::uint8_t newG = static_cast<std::uint8_t>(GreenOf(newColor));
  const std::uint8_t newR = static_cast<std::uint8_t>(RedOf(newColor));
  return MapPixels(target, source, outLines, [&](const std::uint8_t* in, std::uint8_t* out) {
    // A select instead of a branch: on photos the match is unpredictable.
    const std::uint8_t inside = red[in[2]] & green[in[1]] & blue[in[0]];
    out[0] = static_cast<std::uint8_t>((in[0] & ~inside) | (newB & inside));
    out[1] = static_cast<std::uint8_t>((in[1] & ~inside) | (newG & inside));
    out[2] = static_cast<std::uint8_t>((in[2] & ~inside) | (newR & inside));
  });
}

Result FxRandomPoints(const DrawingContext& target, const DrawingContext& source, int spacing,
                      PackedColor color, int* outLines) {
  if (spacing < 1) spacing = 1;
  if (spacing > 255) spacing = 255;
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    // Seeded only once the rows are read, and one draw per pixel in buffer
    // order (bottom row first): the pattern is part of the picture. With a
    // fixed count of draws a band starts where the sequence has got to.
    crt::srand(TickCount());
    const std::uint32_t seeded = crt::State();
    const int w = from.width;
    ForEachRowBand(from.height, w, [&](int begin, int end) {
      crt::Sequence draws(seeded);
      draws.Skip(static_cast<std::uint64_t>(begin) * w);
      for (int r = begin; r < end; ++r) {
        const std::uint8_t* in = from.Row(r);
        std::uint8_t* out = result.Row(r);
        for (int x = 0; x < w; ++x, in += 3, out += 3) {
          if (draws.Next() % spacing <= 1)
            StoreColor(out, color);
          else
            std::memcpy(out, in, 3);
        }
      }
    });
    crt::Sequence after(seeded);
    after.Skip(static_cast<std::uint64_t>(from.height) * w);
    crt::SetState(after.State());
  });
}

Result FxSolarize(const DrawingContext& target, const DrawingContext& source, int invertHigh,
                  int* outLines) {
  ChannelTable table;
  for (int v = 0; v < 256; ++v) {
    const bool invert = invertHigh != 0 ? v >= 128 : v < 128;
    table[v] = static_cast<std::uint8_t>(invert ? 255 - v : v);
  }
  return ApplyTable(target, source, outLines, table);
}

Result FxFogEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                   int* outLines) {
  ChannelTable table;
  for (int v = 0; v < 256; ++v) {
    int w;
    if (v >= 128) {
      w = ClampWideByte(static_cast<long long>(v) - amount);
      if (w <= 127) w = 127;
    } else {
      w = ClampWideByte(static_cast<long long>(v) + amount);
      if (w >= 128) w = 127;
    }
    table[v] = static_cast<std::uint8_t>(w);
  }
  return ApplyTable(target, source, outLines, table);
}

}  // namespace rfx
