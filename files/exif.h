// SPDX-License-Identifier: MIT
// EXIF blocks as every container leaves them, made one kind of block (a
// TIFF structure from its byte-order mark on), and fitted to the picture
// they go out with.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rfx {

// The TIFF structure of an EXIF block as a file held it: bare, or after
// the "Exif\0\0" of JPEG (some writers of the newer formats put that there
// too, once or more). Empty when what follows is no TIFF header with a
// first directory inside the block.
std::vector<std::uint8_t> ExifStructureOf(std::span<const std::uint8_t> block);

// The block as it is to be written with a picture of width x height:
// ExifStructureOf, its sizes (PixelXDimension and PixelYDimension, and
// ImageWidth and ImageLength where present) the picture's, and its second
// directory, the thumbnail of the picture as it was, left out (its bytes
// cut off where they end the block). Everything else, maker notes
// included, stays where it was.
std::vector<std::uint8_t> ExifForOutput(std::span<const std::uint8_t> block, int width, int height);

}  // namespace rfx
