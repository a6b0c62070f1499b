// SPDX-License-Identifier: MIT
// The writers: our own for BMP and TIFF, Qt's for the other formats.
#include "app/files/save_picture.h"

#include "app/files/bmp.h"
#include "app/files/codec_module.h"
#include "app/files/extension.h"
#include "app/files/reasons.h"
#include "app/files/tiff.h"
#include "app/files/whole_file.h"

namespace rfx {

namespace {

// Writes with our own writer, or with the Qt writer of that name.
bool WriteFormat(int fd, const Picture& picture, std::optional<FileFormat> format,
                 const std::string& writerName, std::string* why) {
  if (format == FileFormat::Bmp) return WriteBmp(fd, picture, why);
  if (format == FileFormat::Tiff) return WriteTiff(fd, picture, why);
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return false;
  std::string reason;
  if (codecs->write(fd, picture, writerName.c_str(), &reason)) return true;
  SetWhy(why, reason.empty() ? "write failed" : reason);
  return false;
}

}  // namespace

bool SavePictureFile(const std::string& path, const Picture& picture, std::string* why,
                     std::optional<FileFormat> format) {
  // An extension that is none of ours goes to the Qt writer of that name.
  if (!format) format = FileFormatOfPath(path);
  const std::string writerName = format ? FileFormatExtension(*format) : ExtensionOf(path);
  return WriteFileWhole(
      path,
      [&](int fd, std::string* reason) {
        return WriteFormat(fd, picture, format, writerName, reason);
      },
      why);
}

bool WritePictureToFd(int fd, const Picture& picture, FileFormat format, std::string* why) {
  return WriteFormat(fd, picture, format, FileFormatExtension(format), why);
}

bool SaveBmpFile(const std::string& path, const Picture& picture, std::string* why) {
  return SavePictureFile(path, picture, why, FileFormat::Bmp);
}

}  // namespace rfx
