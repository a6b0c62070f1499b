// SPDX-License-Identifier: MIT
// The formats pictures are written in, and their names.
#pragma once

#include <optional>
#include <string_view>

namespace rfx {

// The formats pictures are written in.
enum class FileFormat { Bmp, Png, Jpeg, Tiff, Webp };

// The usual file extension of a format ("jpg", "tif", ...), which Qt's
// writers also take as the format's name.
const char* FileFormatExtension(FileFormat format);

// "bmp", "png", "jpg"/"jpeg", "tif"/"tiff", "webp", case-insensitive; none
// otherwise.
std::optional<FileFormat> FileFormatFromName(std::string_view name);

// The format a path's extension names: BMP for a name without extension;
// none for an unknown extension.
std::optional<FileFormat> FileFormatOfPath(std::string_view path);

}  // namespace rfx
