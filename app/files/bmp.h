// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"

namespace rfx {

// File header and BITMAPINFOHEADER: the bytes before the pixels of the files
// we write.
inline constexpr int kBmpHeaderBytes = 54;

// An uncompressed 24-bit BMP holds its pixels in RowBuffer layout: rows of
// RowStride bytes, blue, green, red, bottom row first unless topDown.
struct BmpLayout {
  int width = 0;
  int height = 0;  // rows, whichever way they run
  bool topDown = false;
  std::int64_t pixelOffset = 0;
};

// The layout of a BMP whose rows can be read straight into a picture: 24 bits
// a pixel, no compression, one plane, an info header of 40, 108 or 124 bytes.
// None for every other file (other BMP kinds go to a general decoder).
std::optional<BmpLayout> ParseDirectBmp(std::span<const std::uint8_t> head);

// True for an uncompressed BMP that holds fewer rows than its header promises.
bool BmpIsTruncated(std::span<const std::uint8_t> head, std::int64_t fileSize);

// For a run-length BMP (RLE8, RLE4) whose pixels could not all be drawn by
// the bytes it has, the reason ("BMP data too short for W x H"); none for
// every other file. A run of 2 bytes draws at most 255 pixels, and even
// with the escapes that skip pixels a file needs one byte for every
// kRleBmpPixelsPerByte pixels it claims.
inline constexpr std::int64_t kRleBmpPixelsPerByte = 4096;
std::optional<std::string> BmpRleTooShort(std::span<const std::uint8_t> head,
                                          std::int64_t fileSize);

// Reads the rows of a direct BMP into a new picture, from an open file (of
// fileSize bytes) or from the whole file in memory. None, with the reason in
// why, for a picture of more than maxPixels or rows the file does not hold.
std::optional<Picture> ReadBmp(int fd, std::int64_t fileSize, const BmpLayout& layout,
                               std::int64_t maxPixels, std::string* why = nullptr);
std::optional<Picture> DecodeBmp(std::span<const std::uint8_t> file, const BmpLayout& layout,
                                 std::int64_t maxPixels, std::string* why = nullptr);

// The 54 header bytes of the BMP file of picture.
std::array<std::uint8_t, kBmpHeaderBytes> BmpHeader(const Picture& picture);

// Writes picture to fd as an uncompressed 24-bit BMP: the header, then the
// RowBuffer as it stands. False, with the system's reason in why, on failure.
bool WriteBmp(int fd, const Picture& picture, std::string* why = nullptr);

}  // namespace rfx
