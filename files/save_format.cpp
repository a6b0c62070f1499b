// SPDX-License-Identifier: MIT
#include "files/save_format.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "files/extension.h"

namespace rfx {

// Formats are matched by extension text alone, with BMP as the fallback for a path that has no
// extension. The name lookup takes both spellings of JPEG and TIFF, while the reverse mapping
// gives one spelling per format. SaveFormatOf weighs a path's extension against a chosen format,
// and its two naming modes part ways over dots and unknown extensions.
const char* FileFormatExtension(FileFormat format) {
  switch (format) {
    case FileFormat::Bmp:
      return "bmp";
    case FileFormat::Png:
      return "png";
    case FileFormat::Jpeg:
      return "jpg";
    case FileFormat::Tiff:
      return "tif";
    case FileFormat::Webp:
      return "webp";
    case FileFormat::Avif:
      return "avif";
    case FileFormat::Jxl:
      return "jxl";
  }
  return "bmp";
}

std::optional<FileFormat> FileFormatFromName(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "bmp") return FileFormat::Bmp;
  if (lower == "png") return FileFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return FileFormat::Jpeg;
  if (lower == "tif" || lower == "tiff") return FileFormat::Tiff;
  if (lower == "webp") return FileFormat::Webp;
  if (lower == "avif") return FileFormat::Avif;
  if (lower == "jxl") return FileFormat::Jxl;
  return std::nullopt;
}

std::optional<FileFormat> FileFormatOfPath(std::string_view path) {
  const std::string extension = ExtensionOf(path);
  if (extension.empty()) return FileFormat::Bmp;
  return FileFormatFromName(extension);
}

SaveFormat SaveFormatOf(std::string_view path, std::optional<FileFormat> chosen,
                        SaveNaming naming) {
  const FileFormat unnamed = chosen.value_or(FileFormat::Bmp);
  const std::string extension = ExtensionOf(path);
  std::optional<FileFormat> named;
  switch (naming) {
    case SaveNaming::Window:
      named = FileFormatFromName(extension);
      if (!named) return {unnamed};
      break;
    case SaveNaming::AllExtensions: {
      // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
      // name.
      const std::string_view name = path.substr(path.find_last_of('/') + 1);
      const std::size_t dot = name.find_last_of('.');
      // The last dot of ".." is at index 1, so dot == 0 does not catch it and it needs its own
      // test.
      if (dot == std::string_view::npos || dot == 0 || name == "..") return {unnamed};
      // An extension none of ours claims goes to Qt's writer of that name.
      named = extension.empty() ? FileFormat::Bmp : FileFormatFromName(extension);
      if (!named) return {chosen};
      break;
    }
  }
  // With Jpeg chosen, "a.png" gives Png and true; with Png or nothing chosen, it gives Png and
  // false.
  return {named, chosen && chosen != named};
}

}  // namespace rfx
