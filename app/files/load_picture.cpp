// SPDX-License-Identifier: MIT
// The loader: a picture file's bytes go to the first format of the table
// (kPictureFormats) that recognises them.
#include "app/files/load_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "app/files/bmp.h"
#include "app/files/codec.h"
#include "app/files/codec_module.h"
#include "app/files/exif.h"
#include "app/files/extension.h"
#include "app/files/file_pieces.h"
#include "app/files/metafile.h"
#include "app/files/orientation.h"
#include "app/files/reasons.h"
#include "app/files/tga.h"
#include "app/files/tiff.h"
#include "app/files/tiff_metadata.h"

namespace rfx {

namespace {

// The bytes of a picture file: an open file, or a block of memory.
struct Source {
  DecodeOptions options;
  std::string path;       // the name it was opened by, empty for bytes in memory
  std::string extension;  // the extension of that name, in lower case
  int fd = -1;            // the open file, or -1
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

std::optional<Picture> ReadMetafilePicture(const Source& source, std::string* why) {
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return std::nullopt;
  return codecs->readMetafile(source.fd >= 0 ? source.path : std::string(), source.memory,
                              DetectMetafile(source.head), kMaxPicturePixels, why);
}

// Qt's BMP reader turns a file cut short into a picture with black rows.
bool IsTruncatedBmp(const Source& source) { return BmpIsTruncated(source.head, source.size); }

std::optional<Picture> RefuseTruncatedBmpPicture(const Source&, std::string* why) {
  SetWhy(why, "truncated BMP file");
  return std::nullopt;
}

// Qt's BMP reader allocates what the header claims before it finds that the
// runs cannot fill it.
bool IsRleBmpTooShort(const Source& source) {
  return BmpRleTooShort(source.head, source.size).has_value();
}

std::optional<Picture> RefuseRleBmpTooShort(const Source& source, std::string* why) {
  SetWhy(why, *BmpRleTooShort(source.head, source.size));
  return std::nullopt;
}

bool IsDirectBmp(const Source& source) { return ParseDirectBmp(source.head).has_value(); }

std::optional<Picture> ReadDirectBmpPicture(const Source& source, std::string* why) {
  const BmpLayout layout = *ParseDirectBmp(source.head);
  if (source.fd >= 0) return ReadBmp(source.fd, source.size, layout, kMaxPicturePixels, why);
  return DecodeBmp(source.memory, layout, kMaxPicturePixels, why);
}

std::optional<TiffLayout> DirectTiffLayout(const Source& source) {
  if (!LooksLikeTiff(source.head)) return std::nullopt;
  return source.fd >= 0 ? ParseDirectTiff(source.fd, source.size) : ParseDirectTiff(source.memory);
}

bool IsDirectTiff(const Source& source) { return DirectTiffLayout(source).has_value(); }

std::optional<Picture> ReadDirectTiffPicture(const Source& source, std::string* why) {
  const TiffLayout layout = *DirectTiffLayout(source);
  if (source.fd >= 0) return ReadTiff(source.fd, source.size, layout, kMaxPicturePixels, why);
  return DecodeTiff(source.memory, layout, kMaxPicturePixels, why);
}

// The direct reader's pixels, with what the file's directory says of them.
std::optional<Decoded> ReadDirectTiffWithMetadata(const Source& source, std::string* why) {
  std::optional<Picture> picture = ReadDirectTiffPicture(source, why);
  if (!picture) return std::nullopt;
  PictureMetadata metadata =
      source.fd >= 0
          ? ReadTiffMetadata(source.size,
                             [fd = source.fd, fileSize = static_cast<std::uint64_t>(source.size)](
                                 std::uint64_t offset, std::size_t size, std::uint8_t* out) {
                               if (offset > fileSize || fileSize - offset < size) return false;
                               std::vector<iovec> piece = {{out, size}};
                               return ReadPieces(fd, static_cast<std::int64_t>(offset), piece);
                             })
          : ReadTiffMetadata(source.memory);
  return Decoded{std::move(*picture), std::move(metadata), {}, {}};
}

bool IsNamedTga(const Source& source) { return source.extension == "tga"; }

bool LooksLikeTgaSource(const Source& source) { return LooksLikeTga(source.head); }

std::optional<Picture> ReadTgaPicture(const Source& source, std::string* why) {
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

std::optional<Picture> ReadWithQtPicture(const Source& source, std::string* why) {
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return std::nullopt;
  return codecs->read(source.fd, source.memory, kMaxPicturePixels, why);
}

// A reader of ours or Qt's that gives pixels alone.
template <std::optional<Picture> (*Read)(const Source&, std::string*)>
std::optional<Decoded> PixelsOnly(const Source& source, std::string* why) {
  std::optional<Picture> picture = Read(source, why);
  if (!picture) return std::nullopt;
  return Decoded{std::move(*picture), {}, {}, {}};
}

// A codec of app/files/codec.h: recognised by its first bytes, decoded from
// the whole file in memory.
template <bool (*LooksLike)(FileBytes)>
bool HeadIs(const Source& source) {
  return LooksLike(source.head);
}

template <std::optional<Decoded> (*Decode)(FileBytes, const DecodeOptions&, std::string*)>
std::optional<Decoded> ReadWhole(const Source& source, std::string* why) {
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes = WholeFile(source, store);
  if (!bytes) {
    SetWhy(why, "cannot read the file");
    return std::nullopt;
  }
  return Decode(*bytes, source.options, why);
}

struct PictureFormat {
  const char* name;
  bool (*recognises)(const Source&);
  std::optional<Decoded> (*read)(const Source&, std::string* why);
  // When reading fails, later formats that recognise the file may try.
  bool othersMayTry;
};

// Tried in order: the first format that recognises the file reads it.
const PictureFormat kPictureFormats[] = {
    {"Windows metafile, enhanced metafile", IsMetafile, PixelsOnly<ReadMetafilePicture>, false},
    {"BMP cut short", IsTruncatedBmp, PixelsOnly<RefuseTruncatedBmpPicture>, false},
    {"BMP, run-length, too short for its size", IsRleBmpTooShort, PixelsOnly<RefuseRleBmpTooShort>,
     false},
    {"BMP, uncompressed 24-bit", IsDirectBmp, PixelsOnly<ReadDirectBmpPicture>, false},
    {"TIFF, uncompressed 8-bit RGB or grey", IsDirectTiff, ReadDirectTiffWithMetadata, false},
    {"JPEG (libjpeg-turbo)", HeadIs<LooksLikeJpeg>, ReadWhole<DecodeJpeg>, false},
    {"PNG (libspng)", HeadIs<LooksLikePng>, ReadWhole<DecodePng>, false},
    {"GIF (giflib)", HeadIs<LooksLikeGif>, ReadWhole<DecodeGif>, false},
    {"WebP (libwebp)", HeadIs<LooksLikeWebp>, ReadWhole<DecodeWebp>, false},
    {"TIFF, every other kind (libtiff)", HeadIs<LooksLikeLibTiff>, ReadWhole<DecodeLibTiff>, false},
    {"HEIF, HEIC (libheif)", HeadIs<LooksLikeHeif>, ReadWhole<DecodeHeif>, false},
    {"AVIF (libavif)", HeadIs<LooksLikeAvif>, ReadWhole<DecodeAvif>, false},
    {"JPEG XL (libjxl)", HeadIs<LooksLikeJxl>, ReadWhole<DecodeJxl>, false},
    {"TGA, by its name", IsNamedTga, PixelsOnly<ReadTgaPicture>, false},
    {"Qt's image readers: ICO, CUR, other BMP kinds, PPM, ...", AnyFile,
     PixelsOnly<ReadWithQtPicture>, true},
    // TGA has no signature: a TGA file under another name is recognised only
    // when nothing else could read it.
    {"TGA, by its content", LooksLikeTgaSource, PixelsOnly<ReadTgaPicture>, false},
};

std::optional<LoadedPicture> LoadSource(Source& source, std::string* why) {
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
    std::optional<Decoded> decoded = format.read(source, &reason);
    if (decoded) {
      LoadedPicture loaded{std::move(decoded->picture), std::move(decoded->metadata),
                           std::move(decoded->warning), std::move(decoded->notice)};
      PictureMetadata& metadata = loaded.metadata;
      if (!metadata.exif.empty()) metadata.exif = ExifStructureOf(metadata.exif);
      // Upright pixels say orientation 1, whatever turned them: the EXIF
      // tag, or HEIF's, AVIF's and JPEG XL's own transformations (beside
      // which their EXIF tag means nothing).
      if (source.options.autorotate) {
        OrientUpright(loaded.picture, metadata.orientation);
        metadata.orientation = 1;
        SetExifOrientation(metadata.exif, 1);
      }
      return loaded;
    }
    if (!format.othersMayTry) break;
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

DecodeOptions DecodeOptionsOf(const LoadOptions& options) {
  DecodeOptions decode;
  decode.lenient = options.lenient;
  decode.autorotate = options.autorotate;
  decode.maxPixels = kMaxPicturePixels;
  return decode;
}

}  // namespace

std::optional<LoadedPicture> LoadPicture(const std::string& path, const LoadOptions& options,
                                         std::string* why) {
  Source source;
  source.options = DecodeOptionsOf(options);
  source.path = path;
  source.extension = ExtensionOf(path);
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
    SetWhy(why, S_ISDIR(info.st_mode) ? "is a folder" : "not a readable file");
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

std::optional<LoadedPicture> LoadPictureFromBytes(std::span<const std::uint8_t> bytes,
                                                  const LoadOptions& options, std::string* why) {
  Source source;
  source.options = DecodeOptionsOf(options);
  source.memory = bytes;
  source.size = static_cast<std::int64_t>(bytes.size());
  return LoadSource(source, why);
}

std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why) {
  std::optional<LoadedPicture> loaded = LoadPicture(path, {}, why);
  if (!loaded) return std::nullopt;
  return std::move(loaded->picture);
}

std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes, std::string* why) {
  std::optional<LoadedPicture> loaded = LoadPictureFromBytes(bytes, {}, why);
  if (!loaded) return std::nullopt;
  return std::move(loaded->picture);
}

}  // namespace rfx
