// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"

class QImage;

namespace rfx {

// Largest picture the loader accepts, in pixels: 3 bytes each, so about
// 300 MB of RowBuffer. Files that claim more give none.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;

// Decodes a picture file and draws it at its own size over black into a
// 24-bit picture. None when the file cannot be decoded or is too large.
// On failure, why (when given) receives a short reason.
std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why = nullptr);

// A decoded picture drawn over black into a 24-bit picture, and back.
Picture PictureFromQImage(const QImage& image);
QImage ImageFromPicture(const Picture& picture);

// Scales to 300 x 300 by area averaging, ignoring the aspect ratio. A
// picture already 300 x 300, or none, is left as it is.
void ScaleTo300(std::optional<Picture>& picture);
Picture ScaleArea(const Picture& picture, int width, int height);

// The picture as an uncompressed 24-bit BMP file, bottom row first.
std::vector<std::uint8_t> EncodeBmp(const Picture& picture);

// Writes the picture to path: BMP for a ".bmp" name or a name without an
// extension, otherwise the format the extension names (png, jpg, tif, ...).
// The file appears only when it was written whole. Returns false (with a
// reason in why) on failure.
bool SavePictureFile(const std::string& path, const Picture& picture, std::string* why = nullptr);

// Writes the picture as BMP to path exactly as given, whatever its extension,
// creating or replacing the file. Returns false (with a reason in why) on
// failure.
bool SaveBmpFile(const std::string& path, const Picture& picture, std::string* why = nullptr);

// The picture formats the writers offer.
enum class FileFormat { Bmp, Png, Jpeg, Tiff, Webp };
// "bmp", "png", "jpg"/"jpeg", "tif"/"tiff", "webp", in any case.
std::optional<FileFormat> FileFormatFromName(std::string_view name);
// The format a file name's extension names: BMP for no extension, none for
// an unknown one.
std::optional<FileFormat> FileFormatOfPath(std::string_view path);

// Decodes a picture held in memory, recognised by its content as files are.
std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes,
                                        std::string* why = nullptr);

// Writes the picture in format to an open descriptor (a pipe, standard
// output). Returns false (with a reason in why) on failure.
bool WritePictureToFd(int fd, const Picture& picture, FileFormat format,
                      std::string* why = nullptr);

}  // namespace rfx
