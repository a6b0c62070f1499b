// SPDX-License-Identifier: MIT
#include "files/orientation.h"

#include <algorithm>
#include <cstddef>

namespace rfx {

namespace {

// Finds the orientation entry in the first directory of an EXIF block, and uses that one search
// both to read the value and to overwrite it in place, in the block's own byte order. Turning the
// picture is separate: orientations 2 to 4 swap pixels within the existing buffer, 5 to 8 copy
// into a new one with width and height exchanged. Turning the pixels leaves the tag as it was.
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

// Where the orientation tag's value is in the block, or none.
std::ptrdiff_t OrientationValueAt(std::span<const std::uint8_t> exif, bool& bigEndian) {
  if (exif.size() < 8) return -1;
  if (exif[0] == 'I' && exif[1] == 'I')
    bigEndian = false;
  else if (exif[0] == 'M' && exif[1] == 'M')
    bigEndian = true;
  else
    return -1;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return bigEndian ? (exif[at] << 8 | exif[at + 1]) : (exif[at + 1] << 8 | exif[at]);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return bigEndian ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at));
  };
  if (u16(2) != 42) return -1;
  const std::uint32_t directory = u32(4);
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (directory > exif.size() || exif.size() - directory < 2) return -1;
  const std::uint32_t entries = u16(directory);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + static_cast<std::size_t>(i) * 12;
    if (entry + 12 > exif.size()) return -1;
    // A single 16-bit value sits in the entry itself, at its byte 8. The bounds check above covers
    // all 12 bytes, so callers may use the two bytes there unchecked.
    if (u16(entry) == kOrientationTag && u16(entry + 2) == kShortType && u32(entry + 4) == 1)
      return static_cast<std::ptrdiff_t>(entry + 8);
  }
  return -1;
}

// Pixel (x, y), y counted from the top, of a picture of the given height.
std::uint8_t* TopDown(RowBuffer& pixels, int x, int y) {
  return pixels.At(x, pixels.height - 1 - y);
}
const std::uint8_t* TopDown(const RowBuffer& pixels, int x, int y) {
  return pixels.At(x, pixels.height - 1 - y);
}

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> exif) {
  bool bigEndian = false;
  const std::ptrdiff_t at = OrientationValueAt(exif, bigEndian);
  if (at < 0) return 1;
  const int value = bigEndian ? (exif[at] << 8 | exif[at + 1]) : (exif[at + 1] << 8 | exif[at]);
  return value >= 1 && value <= 8 ? value : 1;
}

void SetExifOrientation(std::vector<std::uint8_t>& exif, int value) {
  bool bigEndian = false;
  const std::ptrdiff_t at = OrientationValueAt(exif, bigEndian);
  if (at < 0) return;
  // Value 1 becomes the bytes 0, 1 in a big-endian block and 1, 0 in a little-endian one.
  exif[at + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
  exif[at + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(value);
}

void OrientUpright(Picture& picture, int orientation) {
  if (orientation < 2 || orientation > 8 || picture.pixels.Empty()) return;
  RowBuffer& pixels = picture.pixels;
  const int w = pixels.width, h = pixels.height;
  // Orientation 3 runs this block and the next, as a half turn is both flips together. An odd
  // middle row stays put.
  if (orientation == 3 || orientation == 4) {
    // Rows change places: bottom for top.
    for (int r = 0; r < h / 2; ++r)
      std::swap_ranges(pixels.Row(r), pixels.Row(r) + 3 * w, pixels.Row(h - 1 - r));
  }
  if (orientation == 2 || orientation == 3) {
    for (int r = 0; r < h; ++r) {
      std::uint8_t* row = pixels.Row(r);
      for (int x = 0; x < w / 2; ++x)
        std::swap_ranges(row + 3 * x, row + 3 * x + 3, row + 3 * (w - 1 - x));
    }
  }
  if (orientation <= 4) return;
  // The other four exchange width and height: (x, y) of the upright picture,
  // from the top, comes from (sx, sy) of the stored one.
  const RowBuffer& stored = pixels;
  RowBuffer upright = RowBuffer::ForOverwrite(h, w);
  for (int y = 0; y < w; ++y) {
    for (int x = 0; x < h; ++x) {
      int sx = 0, sy = 0;
      switch (orientation) {
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          // With w = 3 and h = 2, the upright top left (0, 0) comes from (0, 1), the stored bottom
          // left: a clockwise quarter turn.
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        default:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      std::copy_n(TopDown(stored, sx, sy), 3, TopDown(upright, x, y));
    }
  }
  // Only now may the buffer be replaced, since stored refers to it throughout the loop.
  pixels = std::move(upright);
}

}  // namespace rfx
