// SPDX-License-Identifier: MIT
// The formats pictures are written in, their names, and the one rule that
// decides which of them a picture saved under a name is written in.
#pragma once

#include <optional>
#include <string_view>

namespace rfx {

// The formats pictures are written in.
enum class FileFormat { Bmp, Png, Jpeg, Tiff, Webp, Avif, Jxl };

// The usual file extension of a format ("jpg", "tif", ...), which Qt's
// writers also take as the format's name.
const char* FileFormatExtension(FileFormat format);

// "bmp", "png", "jpg"/"jpeg", "tif"/"tiff", "webp", "avif", "jxl",
// case-insensitive; none otherwise.
std::optional<FileFormat> FileFormatFromName(std::string_view name);

// The format a path's extension names: BMP for a name without extension;
// none for an unknown extension.
std::optional<FileFormat> FileFormatOfPath(std::string_view path);

// Which names decide their own format: the one point where "Save AS.." and
// rasterfx-cli differ.
enum class SaveNaming {
  // "Save AS..": a name whose extension is one of ours, in any case (".png"
  // alone included), is that format; every other name, whatever its
  // extension, is written in the chosen format.
  Window,
  // rasterfx-cli's OUTPUT: an extension of ours (bmp, png, jpg, jpeg, tif,
  // tiff, webp, avif, jxl, in any case) is its format, and a name ending in a dot is
  // BMP; another extension (ppm, ...) is the chosen format, or without one
  // Qt's writer of that name. A name whose only dot is its first character
  // (".png") has no extension, as std::filesystem reads names.
  AllExtensions,
};

// The format of a picture saved under a name.
struct SaveFormat {
  // None: Qt's writer named by the extension (as SavePictureFile does
  // without a format).
  std::optional<FileFormat> format;
  // A format was chosen, and the name's extension names another one; format
  // is then the extension's.
  bool differsFromChosen = false;
};

// The format a picture saved under path is written in: the one its name
// names as naming reads names, otherwise the chosen one; BMP when the name
// names none and none is chosen. A path without extension, such as "-" for
// standard output, takes the chosen format.
SaveFormat SaveFormatOf(std::string_view path, std::optional<FileFormat> chosen, SaveNaming naming);

}  // namespace rfx
