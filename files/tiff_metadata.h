// SPDX-License-Identifier: MIT
// What a TIFF file holds besides its pixels, read from its first directory,
// and an EXIF block added to a TIFF file we wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "files/codec.h"

namespace rfx {

// Reads size bytes at offset of a file into out; false past its end or on a
// read error.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, std::uint8_t* out)>;

// The ICC profile, XMP, IPTC, resolution and orientation of a classic TIFF
// file's first directory, and its EXIF: the descriptive tags of that directory (make,
// model, date, artist, copyright, ...) with its Exif and GPS directories,
// as an EXIF block of its own. Whatever cannot be read is left out.
PictureMetadata ReadTiffMetadata(std::uint64_t fileSize, const ReadAt& read);
PictureMetadata ReadTiffMetadata(std::span<const std::uint8_t> file);
PictureMetadata ReadTiffMetadata(const OpenFile& file);

// Adds an EXIF block and IPTC records to a classic TIFF file of one
// directory: the block's descriptive tags that the file's directory lacks,
// its Exif and GPS directories, and the records (tag 33723, as LONGs), are
// copied to the end of the file and a new directory, the old one's entries
// with these, takes the old one's place. False, with the file as it was,
// when the file or a block given is not such a TIFF structure.
bool AddExifToTiff(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> exif,
                   std::span<const std::uint8_t> iptc = {});

}  // namespace rfx
