// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/picture.h"

namespace rfx {

// Largest picture the loader accepts, in pixels: 3 bytes each, so about
// 300 MB of RowBuffer. Files that claim more give none.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;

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

// Decodes a picture file and draws it at its own size over black into a
// 24-bit picture. None when the file cannot be decoded or is too large.
// On failure, why (when given) receives a short reason.
std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why = nullptr);

// Decodes a picture held in memory, recognised by content exactly as files
// are (metafiles go to the converters through a private temporary file).
std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes,
                                        std::string* why = nullptr);

// Writes the picture to path in the given format, or, without one, in the
// format its extension names (BMP for a name without extension; another
// extension Qt can write, such as ppm, in that format). The file appears only
// when it was written whole (see WriteFileWhole). Returns false (with a
// reason in why) on failure.
bool SavePictureFile(const std::string& path, const Picture& picture, std::string* why = nullptr,
                     std::optional<FileFormat> format = std::nullopt);

// Writes the picture in the given format to an open file descriptor
// (standard output); the same bytes as SavePictureFile.
bool WritePictureToFd(int fd, const Picture& picture, FileFormat format,
                      std::string* why = nullptr);

// Writes the picture as BMP to path exactly as given, whatever its extension,
// creating or replacing the file. Returns false (with a reason in why) on
// failure.
bool SaveBmpFile(const std::string& path, const Picture& picture, std::string* why = nullptr);

}  // namespace rfx
