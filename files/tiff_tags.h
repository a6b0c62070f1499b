// SPDX-License-Identifier: MIT
// The numbers of the TIFF tags and field types our TIFF code reads and
// writes.
#pragma once

#include <cstdint>

namespace rfx::tiff {

// Unscoped and 16 bits wide, so a tag read from a directory entry compares with these without a
// cast.
enum Tag : std::uint16_t {
  kWidth = 256,
  kHeight = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kImageDescription = 270,
  kMake = 271,
  kModel = 272,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfig = 284,
  kResolutionUnit = 296,
  kSoftware = 305,
  kDateTime = 306,
  kArtist = 315,
  kPredictor = 317,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kExtraSamples = 338,
  kSampleFormat = 339,
  kXmp = 700,
  kCopyright = 33432,
  kIptc = 33723,
  kExifDirectory = 34665,
  kIccProfile = 34675,
  kGpsDirectory = 34853,
  kInteroperabilityDirectory = 40965,
};

// A type added here needs its size in TypeBytes too: Reader::Directory skips fields whose size
// comes back 0.
enum Type : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  // Numerator, then denominator: 8 bytes a value, but byte order is reversed four bytes at a time.
  kRational = 5,
  kSignedByte = 6,
  kUndefined = 7,
  kSignedShort = 8,
  kSignedLong = 9,
  kSignedRational = 10,
  kFloat = 11,
  kDouble = 12,
  // A 32-bit offset; PointToCopies accepts this or kLong for a directory pointer.
  kDirectory = 13,
};

}  // namespace rfx::tiff
