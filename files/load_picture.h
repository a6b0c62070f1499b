// SPDX-License-Identifier: MIT
// Reading picture files: our own readers for uncompressed BMP and TIFF and
// for TGA, the field's libraries for JPEG, PNG, WebP, GIF, other TIFF kinds,
// HEIF, AVIF and JPEG XL (files/codec.h), and Qt's codecs for the rest
// (files/codec_module.h), tried in the order of the loader's table of
// formats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"
#include "core/pixel_limit.h"
#include "files/codec.h"

namespace rfx {

// How a picture file is read.
struct LoadOptions {
  // Take what decodes of a file cut short or damaged, with a warning,
  // instead of refusing it.
  bool lenient = false;
  // Turn the picture upright as its EXIF orientation says (and reset the
  // orientation kept in its metadata to 1); otherwise keep it as stored.
  bool autorotate = true;
  // Largest picture accepted, in pixels; 0: what this machine's memory
  // holds (MemoryPixelLimit). A file that claims more is refused from its
  // header, with the figures.
  std::int64_t limitPixels = 0;
};

// A picture read from a file, with what the file holds beside its pixels.
struct LoadedPicture {
  Picture picture;
  PictureMetadata metadata;
  // Lenient reading of a damaged file: what was wrong; empty otherwise.
  std::string warning;
  // How the picture was read, where the user should know (Decoded::notice).
  std::string notice;
};

// Decodes a picture file and draws it at its own size over black into a
// 24-bit picture. None when the file cannot be decoded, is damaged (unless
// lenient) or is too large; why (when given) then receives a short reason.
// A file is never read further than its format can use for the picture its
// header claims: one larger than that is refused before it is read.
std::optional<LoadedPicture> LoadPicture(const std::string& path, const LoadOptions& options,
                                         std::string* why = nullptr);

// Decodes a picture held in memory, recognised by content exactly as files
// are (metafiles go to the converters through a private temporary file).
std::optional<LoadedPicture> LoadPictureFromBytes(std::span<const std::uint8_t> bytes,
                                                  const LoadOptions& options,
                                                  std::string* why = nullptr);

// The picture alone, read with the default options.
std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why = nullptr);
std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes,
                                        std::string* why = nullptr);

}  // namespace rfx
