// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "core/context.h"
#include "core/picture.h"

namespace rfx {

// One new value for each old value of a channel.
using ChannelTable = std::array<std::uint8_t, 256>;

// floor(x + 0.5): 2.5 -> 3, -0.5 -> 0, -1.5 -> -1.
inline int RoundHalfUp(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// A real number to an int by truncation toward zero, as a cast does; values
// past the int range saturate and NaN gives 0 instead of undefined behaviour.
inline int TruncateToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(x);
}

// A real sample position to a pixel index in 0 .. count-1, for count >= 1:
// truncated toward zero as a cast does and kept inside the range; NaN gives
// 0. Clamping before truncating, as here, and truncating before clamping give
// the same index for every position.
inline int TruncateToIndex(double position, int count) {
  if (position < 0.0) position = 0.0;
  if (position >= count) position = count - 1;
  return TruncateToInt(position);
}

// The low 16 bits of an int read as a signed value: 0x12345 -> 0x2345,
// 0x18000 -> -32768, -1 -> -1.
inline int Low16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// Low16 with negative values replaced by 0.
inline int NonNegativeLow16(int value) {
  const int low = Low16(value);
  return low < 0 ? 0 : low;
}

inline int ClampByte(int v) { return v > 255 ? 255 : (v < 0 ? 0 : v); }

// The smaller of offset and count - 1 - index: a forward neighbour that never
// passes the last row or column.
inline int ClampForwardOffset(int index, int offset, int count) {
  return index + offset <= count - 1 ? offset : count - 1 - index;
}

// Weights b by w/256 and a by (255 - w)/256; the shift (not a division by
// 255) is deliberate, and the ends return an input unchanged.
inline int MixByte(int a, int b, int w) {
  if (w == 0) return a;
  if (w == 255) return b;
  return (b * w + (255 - w) * a) >> 8;
}

// 0xFF for the values of one channel inside centre - halfWidth .. centre +
// halfWidth, each end truncated toward zero and kept inside 0..255, else 0.
// Truncating both ends toward zero makes the band one step wider below the
// centre than above it whenever halfWidth has a fraction.
ChannelTable ChannelBandMask(int centre, double halfWidth);

// Maps every pixel of buffer in place through the three tables, leaving the
// bytes past the pixels alone. Returns the bytes walked, stride x height.
int ApplyChannelTables(const ChannelTable& tableR, const ChannelTable& tableG,
                       const ChannelTable& tableB, RowBuffer& buffer);

// The frame of an effect that is nothing but three channel tables: every
// pixel of the source through the tables into the target, as
// ApplyChannelTables would do in place.
inline Result MapChannelTables(const DrawingContext& target, const DrawingContext& source,
                               int* outLines, const ChannelTable& tableR,
                               const ChannelTable& tableG, const ChannelTable& tableB) {
  return MapPixels(target, source, outLines, [&](const std::uint8_t* in, std::uint8_t* out) {
    out[0] = tableB[in[0]];
    out[1] = tableG[in[1]];
    out[2] = tableR[in[2]];
  });
}

// Writes a packed colour into a pixel, blue first.
inline void StoreColor(std::uint8_t* bgr, PackedColor color) {
  bgr[0] = static_cast<std::uint8_t>(BlueOf(color));
  bgr[1] = static_cast<std::uint8_t>(GreenOf(color));
  bgr[2] = static_cast<std::uint8_t>(RedOf(color));
}

// Copies width pixels from `from` to `to`, exchanging the first and third
// byte of each: red-green-blue to blue-green-red and back. The two must not
// overlap.
void SwapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, int width);

// Division by a divisor that stays the same for many quotients, as one
// multiply and a shift instead of a division. With m = floor(2^32 / d) + 1,
// m d = 2^32 + e for some 0 < e <= d, so x m / 2^32 exceeds x / d by
// x e / (d 2^32), which is below 1 / d whenever x d < 2^32: too little to
// reach the next whole number. Exact for every x with x d < 2^32.
class Reciprocal {
 public:
  Reciprocal() = default;
  explicit Reciprocal(std::uint32_t divisor)
      : multiplier_((std::uint64_t{1} << 32) / divisor + 1) {}
  std::uint32_t Divide(std::uint32_t x) const {
    return static_cast<std::uint32_t>((x * multiplier_) >> 32);
  }

 private:
  std::uint64_t multiplier_ = 0;
};

// Grey level used by the effects unless they give weights.
inline int GreyOf(const std::uint8_t* bgr) { return (bgr[0] + bgr[1] + bgr[2]) / 3; }

}  // namespace rfx
