// SPDX-License-Identifier: MIT
// Reading picture files: our own readers for uncompressed BMP and TIFF and
// for TGA, Qt's codecs for the rest (app/files/codec_module.h), tried in the
// order of the loader's table of formats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"

namespace rfx {

// Largest picture the loader accepts, in pixels: 3 bytes each, so about
// 300 MB of RowBuffer. Files that claim more give none.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;

// Decodes a picture file and draws it at its own size over black into a
// 24-bit picture. None when the file cannot be decoded or is too large.
// On failure, why (when given) receives a short reason.
std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why = nullptr);

// Decodes a picture held in memory, recognised by content exactly as files
// are (metafiles go to the converters through a private temporary file).
std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes,
                                        std::string* why = nullptr);

}  // namespace rfx
