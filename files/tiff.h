// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"

namespace rfx {

// Where the values of a TIFF directory entry lie in the file.
struct TiffValues {
  int type = 0;  // 3 for 16-bit values, 4 for 32-bit ones
  std::uint32_t count = 0;
  std::int64_t at = 0;
};

// An uncompressed 8-bit RGB or grey TIFF: rows top first, in strips.
struct TiffLayout {
  int width = 0;
  int height = 0;
  int samples = 0;  // 3: red, green, blue; 1: grey, 0 black
  bool bigEndian = false;
  int rowsPerStrip = 0;
  TiffValues stripOffsets;
  TiffValues stripBytes;
};

// True when head starts like a classic TIFF file, of either byte order.
bool LooksLikeTiff(std::span<const std::uint8_t> head);

// The layout of a TIFF whose first picture we read ourselves: classic TIFF,
// no compression, 8-bit RGB or grey, one plane, strips, no extra samples,
// top row first. None for every other file (it goes to a general decoder).
std::optional<TiffLayout> ParseDirectTiff(int fd, std::int64_t fileSize);
std::optional<TiffLayout> ParseDirectTiff(std::span<const std::uint8_t> file);

// Reads the strips of a direct TIFF into a new picture, from an open file (of
// fileSize bytes) or from the whole file in memory. None, with the reason in
// why, for a picture of more than maxPixels or strips the file does not hold.
std::optional<Picture> ReadTiff(int fd, std::int64_t fileSize, const TiffLayout& layout,
                                std::int64_t maxPixels, std::string* why = nullptr);
std::optional<Picture> DecodeTiff(std::span<const std::uint8_t> file, const TiffLayout& layout,
                                  std::int64_t maxPixels, std::string* why = nullptr);

// Writes picture to fd, front to back (a pipe will do), as an uncompressed
// little-endian RGB TIFF of the given dots per inch (one of them 0 or less
// takes the other; both, 96). False, with the reason in why, on failure.
bool WriteTiff(int fd, const Picture& picture, std::string* why = nullptr, double xDpi = 96,
               double yDpi = 96);

}  // namespace rfx
