// SPDX-License-Identifier: MIT
// The writers: our own for BMP and uncompressed TIFF, the field's libraries
// for the formats they encode, Qt's for the other formats.
#include "files/save_picture.h"

#include <vector>

#include "files/bmp.h"
#include "files/codec.h"
#include "files/codec_module.h"
#include "files/colour.h"
#include "files/exif.h"
#include "files/extension.h"
#include "files/reasons.h"
#include "files/tiff.h"
#include "files/whole_file.h"

namespace rfx {

namespace {

using Encoder = bool (*)(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&,
                         std::string*);

// The encoder of a format that one of the field's libraries writes, or none.
Encoder EncoderOf(FileFormat format, const EncodeOptions& options) {
  switch (format) {
    case FileFormat::Jpeg:
      return EncodeJpeg;
    case FileFormat::Tiff:
      // Our own writer takes uncompressed pictures with no more than a
      // resolution; a profile, EXIF, XMP or IPTC goes through libtiff.
      if (options.tiffCompression != TiffCompression::None) return EncodeLibTiff;
      if (const PictureMetadata* metadata = options.metadata)
        return metadata->icc.empty() && metadata->exif.empty() && metadata->xmp.empty() &&
                       metadata->iptc.empty()
                   ? nullptr
                   : EncodeLibTiff;
      return nullptr;
    case FileFormat::Png:
      return EncodePng;
    case FileFormat::Webp:
      return EncodeWebp;
    case FileFormat::Avif:
      return EncodeAvif;
    case FileFormat::Jxl:
      return EncodeJxl;
    default:
      return nullptr;
  }
}

// What of the metadata a file of the picture is to hold: EXIF as a valid
// block that tells the picture's own size and has no thumbnail of the
// picture as it was, and a profile of the picture's colour model (PNG
// finds whether its picture is grey, and fits the profile itself).
PictureMetadata ForOutput(const PictureMetadata& metadata, const Picture& picture,
                          FileFormat format) {
  PictureMetadata fitted = metadata;
  fitted.exif = ExifForOutput(metadata.exif, picture.Width(), picture.Height());
  if (format != FileFormat::Png) fitted.icc = ProfileForModel(metadata.icc, false);
  return fitted;
}

// Writes with our own writer, a library's encoder, or the Qt writer of that
// name.
bool WriteFormat(int fd, const Picture& picture, std::optional<FileFormat> format,
                 const std::string& writerName, const EncodeOptions& given, std::string* why) {
  EncodeOptions options = given;
  PictureMetadata fitted;
  if (format && given.metadata) {
    fitted = ForOutput(*given.metadata, picture, *format);
    options.metadata = &fitted;
  }
  if (format) {
    if (const Encoder encode = EncoderOf(*format, options)) {
      std::vector<std::uint8_t> bytes;
      if (!encode(picture, options, bytes, why)) return false;
      return WriteAll(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size(), why);
    }
    if (format == FileFormat::Bmp) return WriteBmp(fd, picture, why);
    if (format == FileFormat::Tiff) {
      const PictureMetadata* metadata = options.metadata;
      return WriteTiff(fd, picture, why, metadata ? metadata->xDpi : 0,
                       metadata ? metadata->yDpi : 0);
    }
  }
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return false;
  std::string reason;
  if (codecs->write(fd, picture, writerName.c_str(), &reason)) return true;
  SetWhy(why, reason.empty() ? "write failed" : reason);
  return false;
}

}  // namespace

bool SavePictureFile(const std::string& path, const Picture& picture, std::string* why,
                     std::optional<FileFormat> format, const EncodeOptions& options) {
  // An extension that is none of ours goes to the Qt writer of that name.
  if (!format) format = FileFormatOfPath(path);
  const std::string writerName = format ? FileFormatExtension(*format) : ExtensionOf(path);
  return WriteFileWhole(
      path,
      [&](int fd, std::string* reason) {
        return WriteFormat(fd, picture, format, writerName, options, reason);
      },
      why);
}

bool WritePictureToFd(int fd, const Picture& picture, FileFormat format, std::string* why,
                      const EncodeOptions& options) {
  return WriteFormat(fd, picture, format, FileFormatExtension(format), options, why);
}

bool SaveBmpFile(const std::string& path, const Picture& picture, std::string* why) {
  return SavePictureFile(path, picture, why, FileFormat::Bmp);
}

}  // namespace rfx
