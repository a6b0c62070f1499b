// SPDX-License-Identifier: MIT
#include "effects/metallic/metallic.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/pixel.h"

namespace rfx {

namespace {

// One linear colour segment of a lookup table, ends included.
struct ColorRamp {
  int startIndex, endIndex;
  int startRed, startGreen, startBlue;
  int endRed, endGreen, endBlue;
};

// Writes ramp into the three tables. The inner points divide by 256, not
// 255, so they sit slightly below the straight line; an end whose position
// comes out just under 255 takes one less than its colour.
void FillColorRamp(const ColorRamp& ramp, ChannelTable& red, ChannelTable& green,
                   ChannelTable& blue) {
  if (ramp.endIndex <= ramp.startIndex) return;
  const double k = 255.0 / (ramp.endIndex - ramp.startIndex);
  auto value = [](double f, int from, int to) {
    if (f == 0.0) return from;
    if (f == 255.0) return to;
    return static_cast<int>((to * f + from * (255 - f)) * 0.00390625);
  };
  for (int i = ramp.startIndex; i <= ramp.endIndex; ++i) {
    const double f = (i - ramp.startIndex) * k;
    red[i] = static_cast<std::uint8_t>(value(f, ramp.startRed, ramp.endRed));
    green[i] = static_cast<std::uint8_t>(value(f, ramp.startGreen, ramp.endGreen));
    blue[i] = static_cast<std::uint8_t>(value(f, ramp.startBlue, ramp.endBlue));
  }
}

// Entry i moves to (|shift| + i) mod 256: negative shifts turn the same way as
// positive ones. |shift| is reduced first so that no shift overflows.
void RotateTable(ChannelTable& table, int shift) {
  const ChannelTable old = table;
  const int turn = static_cast<int>(std::llabs(static_cast<long long>(shift)) % 256);
  for (int i = 0; i < 256; ++i) table[(turn + i) % 256] = old[i];
}

// Three ramps, each starting on the last index of the one before.
void ApplyPalette(RowBuffer& rows, const ColorRamp (&ramps)[3]) {
  ChannelTable red{}, green{}, blue{};
  for (const ColorRamp& ramp : ramps) FillColorRamp(ramp, red, green, blue);
  ApplyChannelTables(red, green, blue, rows);
}

}  // namespace

void ApplyMetallicBands(RowBuffer& rows, int bands, int shift) {
  if (bands < 1) return;
  const int a = 255 / bands;
  ChannelTable table{};
  // With more than 255 bands every ramp is empty and only the last band's
  // setting of entry 255 survives, so the earlier bands are skipped.
  for (int i = a == 0 ? bands - 1 : 0; i < bands; ++i) {
    const int end = (i + 1) * a;
    if (i % 2 == 0) {
      table[255] = 255;
      FillColorRamp({i * a + 1, end, 0, 0, 0, 255, 255, 255}, table, table, table);
    } else {
      // Starts on the rising band's last index and overwrites it with white.
      table[255] = 0;
      FillColorRamp({i * a, end, 255, 255, 255, 0, 0, 0}, table, table, table);
    }
  }
  RotateTable(table, shift);
  ApplyChannelTables(table, table, table, rows);
}

void ApplyGoldPalette(RowBuffer& rows) {
  ApplyPalette(rows, {{0, 55, 0, 0, 0, 190, 55, 0},
                      {55, 155, 190, 55, 0, 255, 190, 50},
                      {155, 255, 255, 190, 50, 255, 255, 255}});
}

void ApplyIcePalette(RowBuffer& rows) {
  ApplyPalette(rows, {{0, 55, 0, 0, 0, 0, 65, 205},
                      {55, 155, 0, 65, 205, 65, 205, 255},
                      {155, 255, 65, 205, 255, 255, 255, 255}});
}

Result FxMetallic(const DrawingContext& target, const DrawingContext& source, int bands, int shift,
                  int look, int* outLines) {
  // An odd count takes the next even one. INT_MAX has none; any even count
  // above 255 gives the same all-black curve, so the one below stands in.
  if (bands % 2 != 0) bands = bands == INT_MAX ? bands - 1 : bands + 1;
  // After the grey step every colour depends on the grey level alone, so the
  // curve and palette run once over the 256 levels and each pixel takes its
  // colour from there.
  RowBuffer levels(256, 1);
  for (int v = 0; v < 256; ++v) {
    std::uint8_t* at = levels.At(v, 0);
    at[0] = at[1] = at[2] = static_cast<std::uint8_t>(v);
  }
  ApplyMetallicBands(levels, bands, shift);
  if (look == 2) ApplyGoldPalette(levels);
  if (look == 3) ApplyIcePalette(levels);
  return MapPixels(target, source, outLines, [&](const std::uint8_t* in, std::uint8_t* out) {
    const std::uint8_t* colour = levels.At(GreyOf(in), 0);
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
  });
}

}  // namespace rfx
