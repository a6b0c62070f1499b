// SPDX-License-Identifier: MIT
// Writing pictures: our own writers for BMP and uncompressed TIFF, the
// field's libraries (files/codec.h) for the formats they encode, Qt's
// codecs for the other formats Qt writes (files/codec_module.h).
#pragma once

#include <optional>
#include <string>

#include "core/picture.h"
#include "files/codec.h"
#include "files/save_format.h"

namespace rfx {

// Writes the picture to path in the given format, or, without one, in the
// format its extension names (BMP for a name without extension; another
// extension Qt can write, such as ppm, in that format). The file appears only
// when it was written whole (see WriteFileWhole). Returns false (with a
// reason in why) on failure.
// options set quality, compression and the metadata written.
bool SavePictureFile(const std::string& path, const Picture& picture, std::string* why = nullptr,
                     std::optional<FileFormat> format = std::nullopt,
                     const EncodeOptions& options = {});

// Writes the picture in the given format to an open file descriptor
// (standard output); the same bytes as SavePictureFile.
bool WritePictureToFd(int fd, const Picture& picture, FileFormat format, std::string* why = nullptr,
                      const EncodeOptions& options = {});

// Writes the picture as BMP to path exactly as given, whatever its extension,
// creating or replacing the file. Returns false (with a reason in why) on
// failure.
bool SaveBmpFile(const std::string& path, const Picture& picture, std::string* why = nullptr);

}  // namespace rfx
