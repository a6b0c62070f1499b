// SPDX-License-Identifier: MIT
#include "app/files/picture_io.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "app/files/bmp.h"
#include "app/files/metafile.h"
#include "app/files/qt_codecs.h"
#include "app/files/reasons.h"
#include "app/files/tga.h"
#include "app/files/tiff.h"
#include "app/files/whole_file.h"

namespace rfx {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// What follows the last dot of the file's name: "png" for "a/b.c/d.png",
// nothing for "a/b.c/d".
std::string Suffix(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// The Qt codecs: linked into the window and the tests; rasterfx-cli, which
// does not link them, loads them from beside itself on first use.

extern "C" __attribute__((weak)) const QtCodecs* rfx_qt_codecs();

namespace {

const QtCodecs* LinkedQtCodecs() { return rfx_qt_codecs ? rfx_qt_codecs() : nullptr; }

std::atomic<bool> quietWarnings{false};
std::atomic<const QtCodecs*> loadedCodecs{nullptr};

struct LoadedCodecs {
  const QtCodecs* codecs = nullptr;
  std::string error;
};

// The module beside the program (in its build folder), or where it is
// installed relative to the program's folder. Only these two places are
// tried, whatever the environment says.
LoadedCodecs LoadCodecsModule() {
  LoadedCodecs loaded;
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) {
    loaded.error = "cannot find the program's folder";
    return loaded;
  }
  self.resize(static_cast<std::size_t>(n));
  const std::string folder = self.substr(0, self.find_last_of('/') + 1);
  for (const std::string& path :
       {folder + kQtCodecsModule, folder + RFX_CODECS_FROM_BINDIR "/" + kQtCodecsModule}) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      loaded.error = ::dlerror();
      return loaded;
    }
    using Entry = const QtCodecs* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "rfx_qt_codecs"));
    if (!entry) {
      loaded.error = path + " has no codecs";
      return loaded;
    }
    loaded.codecs = entry();
    return loaded;
  }
  loaded.error = std::string(kQtCodecsModule) + " not found beside the program";
  return loaded;
}

}  // namespace

const QtCodecs* GetQtCodecs(std::string* why) {
  if (const QtCodecs* linked = LinkedQtCodecs()) return linked;
  static const LoadedCodecs loaded = [] {
    LoadedCodecs result = LoadCodecsModule();
    if (result.codecs && quietWarnings) result.codecs->quietWarnings();
    loadedCodecs = result.codecs;
    return result;
  }();
  if (!loaded.codecs) SetWhy(why, "cannot load Qt's image codecs: " + loaded.error);
  return loaded.codecs;
}

void QuietQtWarnings() {
  quietWarnings = true;
  if (const QtCodecs* linked = LinkedQtCodecs()) linked->quietWarnings();
  if (const QtCodecs* loaded = loadedCodecs) loaded->quietWarnings();
}

// ---------------------------------------------------------------------------
// Loading: a picture file's bytes go to the first format of the table that
// recognises them.

namespace {

// The bytes of a picture file: an open file, or a block of memory.
struct Source {
  std::string path;    // the name it was opened by, empty for bytes in memory
  std::string suffix;  // the extension of that name
  int fd = -1;         // the open file, or -1
  std::span<const std::uint8_t> memory;
  std::int64_t size = 0;
  std::array<std::uint8_t, 64> headStore{};
  std::span<const std::uint8_t> head;  // the first bytes, up to 64
};

// The whole file in memory: bytes in memory as they are, a file read once.
std::optional<std::span<const std::uint8_t>> WholeFile(const Source& source, PixelBytes& store) {
  if (source.fd < 0) return source.memory;
  store.resize(static_cast<std::size_t>(source.size));
  std::size_t done = 0;
  while (done < store.size()) {
    const ssize_t n =
        pread(source.fd, store.data() + done, store.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return std::span<const std::uint8_t>(store.data(), store.size());
}

bool IsMetafile(const Source& source) { return DetectMetafile(source.head) != MetafileKind::None; }

std::optional<Picture> ReadMetafile(const Source& source, std::string* why) {
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return std::nullopt;
  return codecs->readMetafile(source.fd >= 0 ? source.path : std::string(), source.memory,
                              DetectMetafile(source.head), kMaxPicturePixels, why);
}

// Qt's BMP reader turns a file cut short into a picture with black rows.
bool IsTruncatedBmp(const Source& source) { return BmpIsTruncated(source.head, source.size); }

std::optional<Picture> RefuseTruncatedBmp(const Source&, std::string* why) {
  SetWhy(why, "truncated BMP file");
  return std::nullopt;
}

bool IsDirectBmp(const Source& source) { return ParseDirectBmp(source.head).has_value(); }

std::optional<Picture> ReadDirectBmp(const Source& source, std::string* why) {
  const BmpLayout layout = *ParseDirectBmp(source.head);
  if (source.fd >= 0) return ReadBmp(source.fd, source.size, layout, kMaxPicturePixels, why);
  return DecodeBmp(source.memory, layout, kMaxPicturePixels, why);
}

std::optional<TiffLayout> DirectTiffLayout(const Source& source) {
  if (!LooksLikeTiff(source.head)) return std::nullopt;
  return source.fd >= 0 ? ParseDirectTiff(source.fd, source.size) : ParseDirectTiff(source.memory);
}

bool IsDirectTiff(const Source& source) { return DirectTiffLayout(source).has_value(); }

std::optional<Picture> ReadDirectTiff(const Source& source, std::string* why) {
  const TiffLayout layout = *DirectTiffLayout(source);
  if (source.fd >= 0) return ReadTiff(source.fd, source.size, layout, kMaxPicturePixels, why);
  return DecodeTiff(source.memory, layout, kMaxPicturePixels, why);
}

bool IsNamedTga(const Source& source) { return Lower(source.suffix) == "tga"; }

bool LooksLikeTgaSource(const Source& source) { return LooksLikeTga(source.head); }

std::optional<Picture> ReadTga(const Source& source, std::string* why) {
  // Three bytes a pixel plus headers: a file past this cannot be a picture
  // the loader would accept.
  if (source.size > 5 * kMaxPicturePixels) {
    SetWhy(why, "file too large");
    return std::nullopt;
  }
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes = WholeFile(source, store);
  if (!bytes) {
    SetWhy(why, "cannot read the file");
    return std::nullopt;
  }
  return DecodeTga(*bytes, kMaxPicturePixels, why);
}

bool AnyFile(const Source&) { return true; }

std::optional<Picture> ReadWithQt(const Source& source, std::string* why) {
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return std::nullopt;
  return codecs->read(source.fd, source.memory, kMaxPicturePixels, why);
}

struct PictureFormat {
  const char* name;
  bool (*recognises)(const Source&);
  std::optional<Picture> (*read)(const Source&, std::string* why);
  // When reading fails, later formats that recognise the file may try.
  bool othersMayTry;
};

// Tried in order: the first format that recognises the file reads it.
const PictureFormat kPictureFormats[] = {
    {"Windows metafile, enhanced metafile", IsMetafile, ReadMetafile, false},
    {"BMP cut short", IsTruncatedBmp, RefuseTruncatedBmp, false},
    {"BMP, uncompressed 24-bit", IsDirectBmp, ReadDirectBmp, false},
    {"TIFF, uncompressed 8-bit RGB or grey", IsDirectTiff, ReadDirectTiff, false},
    {"TGA, by its name", IsNamedTga, ReadTga, false},
    {"Qt's image readers", AnyFile, ReadWithQt, true},
    // TGA has no signature: a TGA file under another name is recognised only
    // when nothing else could read it.
    {"TGA, by its content", LooksLikeTgaSource, ReadTga, false},
};

std::optional<Picture> LoadSource(Source& source, std::string* why) {
  if (source.fd < 0) {
    const std::size_t n = std::min(source.memory.size(), source.headStore.size());
    std::copy_n(source.memory.begin(), n, source.headStore.begin());
    source.head = {source.headStore.data(), n};
  }
  if (source.head.empty()) {
    SetWhy(why, "empty file");
    return std::nullopt;
  }
  std::string reason;
  for (const PictureFormat& format : kPictureFormats) {
    if (!format.recognises(source)) continue;
    std::optional<Picture> picture = format.read(source, &reason);
    if (picture || !format.othersMayTry) {
      if (!picture) SetWhy(why, reason.empty() ? "cannot decode" : reason);
      return picture;
    }
  }
  SetWhy(why, reason.empty() ? "cannot decode" : reason);
  return std::nullopt;
}

// Closes the file when loading is done.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why) {
  Source source;
  source.path = path;
  source.suffix = Suffix(path);
  struct stat info;
  if (path.starts_with(':') && ::stat(path.c_str(), &info) != 0) {
    // A picture built into the program.
    std::vector<std::uint8_t> bytes;
    const QtCodecs* codecs = LinkedQtCodecs();
    if (!codecs || !codecs->readResource(path, &bytes)) {
      SetWhy(why, "no such file");
      return std::nullopt;
    }
    source.memory = bytes;
    source.size = static_cast<std::int64_t>(bytes.size());
    return LoadSource(source, why);
  }
  if (::stat(path.c_str(), &info) != 0) {
    SetWhy(why, "no such file");
    return std::nullopt;
  }
  // Not blocking on a pipe that was put in the file's place.
  source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const FileCloser closer{source.fd};
  if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetWhy(why, "not a readable file");
    return std::nullopt;
  }
  source.size = info.st_size;
  const ssize_t n = ::pread(source.fd, source.headStore.data(), source.headStore.size(), 0);
  if (n < 0) {
    SetWhy(why, "not a readable file");
    return std::nullopt;
  }
  source.head = {source.headStore.data(), static_cast<std::size_t>(n)};
  return LoadSource(source, why);
}

std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes, std::string* why) {
  Source source;
  source.memory = bytes;
  source.size = static_cast<std::int64_t>(bytes.size());
  return LoadSource(source, why);
}

// ---------------------------------------------------------------------------
// Saving.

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
  }
  return "bmp";
}

std::optional<FileFormat> FileFormatFromName(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "bmp") return FileFormat::Bmp;
  if (lower == "png") return FileFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return FileFormat::Jpeg;
  if (lower == "tif" || lower == "tiff") return FileFormat::Tiff;
  if (lower == "webp") return FileFormat::Webp;
  return std::nullopt;
}

std::optional<FileFormat> FileFormatOfPath(std::string_view path) {
  const std::string suffix = Suffix(path);
  if (suffix.empty()) return FileFormat::Bmp;
  return FileFormatFromName(suffix);
}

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
  const std::string writerName = format ? FileFormatExtension(*format) : Lower(Suffix(path));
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
