// SPDX-License-Identifier: MIT
// EXIF orientation: reading it from and resetting it in an EXIF block, and
// turning a picture upright as photo viewers show it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/picture.h"

namespace rfx {

// The orientation tag (0x0112) of the first directory of an EXIF block (a
// TIFF structure from its byte-order mark on): 1 to 8, or 1 when the block
// has no valid tag.
int ExifOrientation(std::span<const std::uint8_t> exif);

// Sets the orientation tag of an EXIF block, where it has one, to value.
void SetExifOrientation(std::vector<std::uint8_t>& exif, int value);

// The picture as it is meant to be seen when its pixels are stored with
// the given orientation: 2 mirrored, 3 turned half round, 4 flipped, 5
// transposed, 6 turned a quarter clockwise, 7 transversed, 8 turned a
// quarter anticlockwise. 1 and values outside 1 to 8 leave it as it is.
void OrientUpright(Picture& picture, int orientation);

}  // namespace rfx
