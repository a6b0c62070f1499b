// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"
#include "files/codec.h"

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

// A file that starts as every BMP does ("BM"); the BMP reader takes it.
bool LooksLikeBmp(std::span<const std::uint8_t> head);

// A run-length BMP (RLE8, RLE4) draws at most 255 pixels with a run of 2
// bytes, and even with the escapes that skip pixels a file needs one byte
// for every kBmpPixelsPerByte pixels it claims. A file cut short is held to
// the same bound when it is read leniently: fewer bytes than that are refused
// before the picture is allocated.
inline constexpr std::int64_t kBmpPixelsPerByte = 4096;

// Decodes a BMP of any kind: OS/2 core, info, V2 to V5 headers; 1, 2, 4, 8,
// 16, 24 or 32 bits a pixel; palettes, bit fields (with alpha, drawn over
// black), RLE8, RLE4, either row order. Channels narrower or wider than 8
// bits are scaled onto 0..255 (value * 255 / largest, rounded). A file cut
// short or run-length data that goes wrong is refused with the reason, or
// with options.lenient taken as far as it decodes (the rest black), the
// reason then in the warning.
std::optional<Decoded> DecodeBmpFile(FileBytes file, const DecodeOptions& options,
                                     std::string* why = nullptr);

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
