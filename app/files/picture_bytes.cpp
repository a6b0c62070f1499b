// SPDX-License-Identifier: MIT
// Pictures from bytes in memory and to a file descriptor: the form standard
// input and output need.
#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/files/picture_io.h"

namespace rfx {

namespace {

// Carries pictures between byte blocks, file descriptors and the file loader. Incoming bytes are
// spooled to a temporary file that LoadPictureFile reads. Outgoing pictures are encoded in memory
// before WriteAll sends them, so a failed Qt encoding leaves the descriptor untouched. WriteAll
// serves both directions.
bool WriteAll(int fd, const char* data, std::size_t size, std::string* why) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // A signal arrived before any byte was taken, so the same block is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (why) *why = std::strerror(errno);
      return false;
    }
    // A pipe may take part of a block: with 4 of 10 bytes written, the next call sends the
    // remaining 6.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

const char* WriterName(FileFormat format) {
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
  }
  return "bmp";
}

}  // namespace

// Expects the name without its dot. Only ASCII letters are folded, so the locale has no influence.
std::optional<FileFormat> FileFormatFromName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "bmp") return FileFormat::Bmp;
  if (lower == "png") return FileFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return FileFormat::Jpeg;
  if (lower == "tif" || lower == "tiff") return FileFormat::Tiff;
  if (lower == "webp") return FileFormat::Webp;
  return std::nullopt;
}

// "out.JPG" gives Jpeg and "out" gives Bmp, but "out." and "out.xyz" give none.
std::optional<FileFormat> FileFormatOfPath(std::string_view path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension.empty()) return FileFormat::Bmp;
  return FileFormatFromName(std::string_view(extension).substr(1));
}

// Decoded through a temporary file, so that bytes are recognised exactly as
// the file loader recognises files.
std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes, std::string* why) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/rasterfx-XXXXXX";
  // Replaces the X's in place, so name then holds the real path that is loaded and unlinked below.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    if (why) *why = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return std::nullopt;
  }
  const bool written = WriteAll(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size(), why);
  ::close(fd);
  std::optional<Picture> picture;
  // After a failed write the load is skipped, why keeps WriteAll's reason, and the file is still
  // removed.
  if (written) picture = LoadPictureFile(name, why);
  ::unlink(name.c_str());
  return picture;
}

bool WritePictureToFd(int fd, const Picture& picture, FileFormat format, std::string* why) {
  if (format == FileFormat::Bmp) {
    const std::vector<std::uint8_t> bytes = EncodeBmp(picture);
    return WriteAll(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size(), why);
  }
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, WriterName(format));
  if (!writer.write(ImageFromPicture(picture))) {
    if (why) *why = writer.errorString().toStdString();
    return false;
  }
  return WriteAll(fd, encoded.constData(), static_cast<std::size_t>(encoded.size()), why);
}

}  // namespace rfx
