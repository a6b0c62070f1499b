// SPDX-License-Identifier: MIT
// EXIF orientation: the tag read from and set in an EXIF block, and pictures
// turned upright by where each orientation says the stored rows and columns
// belong.
#include "files/orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_util.h"

namespace rfx {
namespace {

// A TIFF structure with one directory: an unrelated tag, then Orientation.
std::vector<std::uint8_t> Exif(bool bigEndian, int orientation) {
  std::vector<std::uint8_t> bytes;
  auto u16 = [&](int v) {
    if (bigEndian) {
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      bytes.push_back(static_cast<std::uint8_t>(v));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(v));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  };
  auto u32 = [&](int v) {
    if (bigEndian) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  };
  bytes = {static_cast<std::uint8_t>(bigEndian ? 'M' : 'I'),
           static_cast<std::uint8_t>(bigEndian ? 'M' : 'I')};
  u16(42);
  u32(8);
  u16(2);
  u16(0x010F), u16(2), u32(4), u32(0x00414243);  // Make, inline ASCII
  u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
  u32(0);
  return bytes;
}

TEST(Orientation, ReadAndSetInEitherByteOrder) {
  for (const bool bigEndian : {false, true}) {
    for (int value = 1; value <= 8; ++value) {
      std::vector<std::uint8_t> exif = Exif(bigEndian, value);
      EXPECT_EQ(ExifOrientation(exif), value) << bigEndian;
      SetExifOrientation(exif, 1);
      EXPECT_EQ(ExifOrientation(exif), 1);
      EXPECT_EQ(exif, Exif(bigEndian, 1));
    }
  }
  // Out of range, cut short, no TIFF header, nothing: 1, and setting does
  // nothing.
  std::vector<std::uint8_t> cut = Exif(true, 6);
  cut.resize(cut.size() - 10);
  const std::vector<std::uint8_t> bad[] = {
      Exif(false, 9), Exif(false, 0), cut, {'X', 'X', 0, 42, 0, 0, 0, 8}, {}};
  for (std::vector<std::uint8_t> exif : bad) {
    EXPECT_EQ(ExifOrientation(exif), 1);
    const std::vector<std::uint8_t> before = exif;
    SetExifOrientation(exif, 2);
    if (exif != before) {
      EXPECT_EQ(ExifOrientation(exif), 2);
    }
  }
}

TEST(Orientation, TurnsUprightWhereTheStoredRowsAndColumnsBelong) {
  // Where stored row 0 and column 0 belong when seen, for 1 to 8.
  enum Side { Top, Bottom, Left, Right };
  const struct {
    Side row0, column0;
  } kSides[] = {{Top, Left}, {Top, Right}, {Bottom, Right}, {Bottom, Left},
                {Left, Top}, {Right, Top}, {Right, Bottom}, {Left, Bottom}};
  const int w = 5, h = 3;
  Picture stored(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* at = stored.pixels.At(x, h - 1 - y);
      at[0] = static_cast<std::uint8_t>(x);
      at[1] = static_cast<std::uint8_t>(y);
      at[2] = 7;
    }
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const auto [row0, column0] = kSides[orientation - 1];
    Picture seen = stored;
    OrientUpright(seen, orientation);
    const bool across = row0 == Top || row0 == Bottom;
    ASSERT_EQ(seen.Width(), across ? w : h) << orientation;
    ASSERT_EQ(seen.Height(), across ? h : w) << orientation;
    for (int sy = 0; sy < h; ++sy) {
      for (int sx = 0; sx < w; ++sx) {
        // Stored rows run from row0's side, stored columns from column0's.
        int x = 0, y = 0;
        if (across) {
          y = row0 == Top ? sy : h - 1 - sy;
          x = column0 == Left ? sx : w - 1 - sx;
        } else {
          x = row0 == Left ? sy : h - 1 - sy;
          y = column0 == Top ? sx : w - 1 - sx;
        }
        EXPECT_EQ(test::PixelAt(seen, x, y), (test::Bgr{sx, sy, 7}))
            << orientation << ": " << sx << "," << sy;
      }
    }
    // Padding stays zero for the new width.
    for (int r = 0; r < seen.Height(); ++r)
      for (int i = 3 * seen.Width(); i < seen.pixels.stride; ++i)
        EXPECT_EQ(seen.pixels.Row(r)[i], 0);
  }
}

}  // namespace
}  // namespace rfx
