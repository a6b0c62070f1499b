// SPDX-License-Identifier: MIT
// The loader: a picture file's bytes go to the first format of the table
// (kPictureFormats) that recognises them.
#include "files/load_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/bmp.h"
#include "files/codec.h"
#include "files/codec_module.h"
#include "files/exif.h"
#include "files/extension.h"
#include "files/file_pieces.h"
#include "files/metafile.h"
#include "files/orientation.h"
#include "files/reasons.h"
#include "files/tga.h"
#include "files/tiff.h"
#include "files/tiff_metadata.h"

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
  bool limitGiven = false;             // the limit of options is the caller's

  std::int64_t Limit() const { return options.maxPixels; }
};

// The first bytes of the file, up to size (all of them for bytes in memory,
// which are there already), read once.
std::optional<std::span<const std::uint8_t>> FirstBytes(const Source& source, std::int64_t size,
                                                        PixelBytes& store) {
  if (source.fd < 0) return source.memory;
  store.resize(static_cast<std::size_t>(std::min(size, source.size)));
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

std::optional<std::span<const std::uint8_t>> WholeFile(const Source& source, PixelBytes& store) {
  return FirstBytes(source, source.size, store);
}

// Numbers of a file's first bytes.
std::uint32_t Big32(const Source& source, std::size_t at) {
  const auto& h = source.head;
  return std::uint32_t{h[at]} << 24 | std::uint32_t{h[at + 1]} << 16 |
         std::uint32_t{h[at + 2]} << 8 | h[at + 3];
}
std::uint32_t Little(const Source& source, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t{source.head[at + i]} << (8 * i);
  return v;
}

// The size of the picture a file's first bytes claim, width and height
// (0 x 0 for a file whose header is not where its format puts it); none
// where the format does not say there.
using Claim = std::optional<std::pair<std::int64_t, std::int64_t>>;

Claim PngClaim(const Source& source) {
  if (source.head.size() < 24 || std::memcmp(&source.head[12], "IHDR", 4) != 0)
    return std::pair<std::int64_t, std::int64_t>{0, 0};
  return std::pair<std::int64_t, std::int64_t>{Big32(source, 16), Big32(source, 20)};
}

Claim GifClaim(const Source& source) {
  if (source.head.size() < 10) return {};
  return std::pair<std::int64_t, std::int64_t>{Little(source, 6, 2), Little(source, 8, 2)};
}

// BMP: the core header's 16-bit sizes, or the later headers' signed 32-bit
// ones (a negative height is a picture stored top row first).
Claim BmpClaim(const Source& source) {
  if (source.head.size() < 26) return std::pair<std::int64_t, std::int64_t>{0, 0};
  if (Little(source, 14, 4) == 12)
    return std::pair<std::int64_t, std::int64_t>{Little(source, 18, 2), Little(source, 20, 2)};
  const auto width = static_cast<std::int32_t>(Little(source, 18, 4));
  const auto height = static_cast<std::int32_t>(Little(source, 22, 4));
  return std::pair<std::int64_t, std::int64_t>{std::abs(std::int64_t{width}),
                                               std::abs(std::int64_t{height})};
}

Claim TgaClaim(const Source& source) {
  if (source.head.size() < 18) return std::pair<std::int64_t, std::int64_t>{0, 0};
  return std::pair<std::int64_t, std::int64_t>{Little(source, 12, 2), Little(source, 14, 2)};
}

// A still WebP's canvas, from its first chunk; none for an animation, whose
// frames may take any room.
Claim WebpClaim(const Source& source) {
  const auto& h = source.head;
  if (h.size() < 30) return {};
  if (std::memcmp(&h[12], "VP8X", 4) == 0) {
    if (h[20] & 0x02) return {};  // animation
    return std::pair<std::int64_t, std::int64_t>{Little(source, 24, 3) + 1,
                                                 Little(source, 27, 3) + 1};
  }
  if (std::memcmp(&h[12], "VP8 ", 4) == 0)
    return std::pair<std::int64_t, std::int64_t>{Little(source, 26, 2) & 0x3FFF,
                                                 Little(source, 28, 2) & 0x3FFF};
  if (std::memcmp(&h[12], "VP8L", 4) == 0) {
    const std::uint32_t bits = Little(source, 21, 4);
    return std::pair<std::int64_t, std::int64_t>{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  return {};
}

Claim NoClaim(const Source&) { return {}; }

// Whether a file can be the picture it claims (or, claiming none, any
// picture within the limit) without more bytes than its format could use
// for it: a sparse or giant file is refused here, before it is read.
bool SizeFits(const Source& source, const Claim& claim, std::string* why) {
  if (claim) {
    const auto [w, h] = *claim;
    if (w > 0 && h > 0 && PixelCount(w, h) > source.Limit()) {
      SetWhy(why, TooLargeForLimit(w, h, source.Limit(), source.limitGiven));
      return false;
    }
    if (source.size <= MostFileBytes(PixelCount(w, h))) return true;
    SetWhy(why, (w > 0 && h > 0 ? "file too large for a picture of " + std::to_string(w) + " x " +
                                      std::to_string(h)
                                : std::string("file too large for a picture of no size")) +
                    " (" + std::to_string(source.size) + " bytes)");
    return false;
  }
  if (source.size <= MostFileBytes(source.Limit())) return true;
  SetWhy(why, "file too large for a picture within the limit of " + std::to_string(source.Limit()) +
                  " pixels (" + std::to_string(source.size) + " bytes)");
  return false;
}

bool IsMetafile(const Source& source) { return DetectMetafile(source.head) != MetafileKind::None; }

std::optional<Picture> ReadMetafilePicture(const Source& source, std::string* why) {
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return std::nullopt;
  return codecs->readMetafile(source.fd >= 0 ? source.path : std::string(), source.memory,
                              DetectMetafile(source.head), source.Limit(), why);
}

// A file cut short goes to the reader of every kind, which can take it
// leniently.
bool IsDirectBmp(const Source& source) {
  return ParseDirectBmp(source.head).has_value() && !BmpIsTruncated(source.head, source.size);
}

std::optional<Picture> ReadDirectBmpPicture(const Source& source, std::string* why) {
  const BmpLayout layout = *ParseDirectBmp(source.head);
  if (source.fd >= 0) return ReadBmp(source.fd, source.size, layout, source.Limit(), why);
  return DecodeBmp(source.memory, layout, source.Limit(), why);
}

std::optional<TiffLayout> DirectTiffLayout(const Source& source) {
  if (!LooksLikeTiff(source.head)) return std::nullopt;
  return source.fd >= 0 ? ParseDirectTiff(source.fd, source.size) : ParseDirectTiff(source.memory);
}

bool IsDirectTiff(const Source& source) { return DirectTiffLayout(source).has_value(); }

std::optional<Picture> ReadDirectTiffPicture(const Source& source, std::string* why) {
  const TiffLayout layout = *DirectTiffLayout(source);
  if (source.fd >= 0) return ReadTiff(source.fd, source.size, layout, source.Limit(), why);
  return DecodeTiff(source.memory, layout, source.Limit(), why);
}

// The direct reader's pixels, with what the file's directory says of them.
std::optional<Decoded> ReadDirectTiffWithMetadata(const Source& source, std::string* why) {
  std::optional<Picture> picture = ReadDirectTiffPicture(source, why);
  if (!picture) return std::nullopt;
  PictureMetadata metadata =
      source.fd >= 0 ? ReadTiffMetadata({source.fd, source.size}) : ReadTiffMetadata(source.memory);
  return Decoded{std::move(*picture), std::move(metadata), {}, {}};
}

bool IsNamedTga(const Source& source) { return source.extension == "tga"; }

bool LooksLikeTgaSource(const Source& source) { return LooksLikeTga(source.head); }

std::optional<Decoded> ReadTgaPicture(const Source& source, std::string* why) {
  if (!SizeFits(source, TgaClaim(source), why)) return std::nullopt;
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes = WholeFile(source, store);
  if (!bytes) {
    SetWhy(why, "cannot read the file");
    return std::nullopt;
  }
  return DecodeTga(*bytes, source.options, why);
}

bool AnyFile(const Source&) { return true; }

std::optional<Picture> ReadWithQtPicture(const Source& source, std::string* why) {
  const QtCodecs* codecs = GetQtCodecs(why);
  if (!codecs) return std::nullopt;
  return codecs->read(source.fd, source.memory, source.Limit(), why);
}

// A reader of ours or Qt's that gives pixels alone.
template <std::optional<Picture> (*Read)(const Source&, std::string*)>
std::optional<Decoded> PixelsOnly(const Source& source, std::string* why) {
  std::optional<Picture> picture = Read(source, why);
  if (!picture) return std::nullopt;
  return Decoded{std::move(*picture), {}, {}, {}};
}

// A codec of files/codec.h: recognised by its first bytes, decoded from
// the whole file in memory.
template <bool (*LooksLike)(FileBytes)>
bool HeadIs(const Source& source) {
  return LooksLike(source.head);
}

// Decoded from the whole file in memory, which must fit the picture its
// first bytes claim.
template <std::optional<Decoded> (*Decode)(FileBytes, const DecodeOptions&, std::string*),
          Claim (*ClaimOf)(const Source&) = NoClaim>
std::optional<Decoded> ReadWhole(const Source& source, std::string* why) {
  if (!SizeFits(source, ClaimOf(source), why)) return std::nullopt;
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes = WholeFile(source, store);
  if (!bytes) {
    SetWhy(why, "cannot read the file");
    return std::nullopt;
  }
  return Decode(*bytes, source.options, why);
}

// GIF: only the first frame is decoded, and the first bytes that can hold
// it are all that is read: the most a frame of the logical screen can take
// (12-bit codes in blocks of 255 bytes, under two bytes a pixel) after 16
// MB of extensions.
std::optional<Decoded> ReadGifStart(const Source& source, std::string* why) {
  const Claim claim = GifClaim(source);
  if (!claim) {
    SetWhy(why, "GIF data end too early");
    return std::nullopt;
  }
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes =
      FirstBytes(source, (std::int64_t{16} << 20) + 2 * claim->first * claim->second, store);
  if (!bytes) {
    SetWhy(why, "cannot read the file");
    return std::nullopt;
  }
  return DecodeGif(*bytes, source.options, why);
}

// Read a piece at a time from the open file, where the codec can; from the
// bytes in memory otherwise.
template <std::optional<Decoded> (*DecodeMemory)(FileBytes, const DecodeOptions&, std::string*),
          std::optional<Decoded> (*DecodeFile)(const OpenFile&, const DecodeOptions&, std::string*)>
std::optional<Decoded> ReadPieceByPiece(const Source& source, std::string* why) {
  if (source.fd >= 0) return DecodeFile({source.fd, source.size}, source.options, why);
  return DecodeMemory(source.memory, source.options, why);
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
    {"BMP, uncompressed 24-bit", IsDirectBmp, PixelsOnly<ReadDirectBmpPicture>, false},
    {"BMP, every other kind", HeadIs<LooksLikeBmp>, ReadWhole<DecodeBmpFile, BmpClaim>, false},
    {"TIFF, uncompressed 8-bit RGB or grey", IsDirectTiff, ReadDirectTiffWithMetadata, false},
    {"JPEG (libjpeg-turbo)", HeadIs<LooksLikeJpeg>, ReadPieceByPiece<DecodeJpeg, DecodeJpeg>,
     false},
    {"PNG (libspng)", HeadIs<LooksLikePng>, ReadWhole<DecodePng, PngClaim>, false},
    {"GIF (giflib)", HeadIs<LooksLikeGif>, ReadGifStart, false},
    {"WebP (libwebp)", HeadIs<LooksLikeWebp>, ReadWhole<DecodeWebp, WebpClaim>, false},
    {"TIFF, every other kind (libtiff)", HeadIs<LooksLikeLibTiff>,
     ReadPieceByPiece<DecodeLibTiff, DecodeLibTiff>, false},
    {"HEIF, HEIC (libheif)", HeadIs<LooksLikeHeif>, ReadWhole<DecodeHeif>, false},
    {"AVIF (libavif)", HeadIs<LooksLikeAvif>, ReadWhole<DecodeAvif>, false},
    {"JPEG XL (libjxl)", HeadIs<LooksLikeJxl>, ReadWhole<DecodeJxl>, false},
    {"TGA, by its name", IsNamedTga, ReadTgaPicture, false},
    {"Qt's image readers: ICO, CUR, PPM, ...", AnyFile, PixelsOnly<ReadWithQtPicture>, true},
    // TGA has no signature: a TGA file under another name is recognised only
    // when nothing else could read it.
    {"TGA, by its content", LooksLikeTgaSource, ReadTgaPicture, false},
};

// The codecs say "picture too large (W x H)": the limit's figures are added.
std::string WithLimit(const Source& source, const std::string& reason) {
  long long w = 0, h = 0;
  char end = 0;
  if (std::sscanf(reason.c_str(), "picture too large (%lld x %lld%c", &w, &h, &end) == 3 &&
      end == ')')
    return TooLargeForLimit(w, h, source.Limit(), source.limitGiven);
  return reason;
}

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
  SetWhy(why, reason.empty() ? "cannot decode" : WithLimit(source, reason));
  return std::nullopt;
}

// Closes the file when loading is done.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

void SetOptions(Source& source, const LoadOptions& options) {
  DecodeOptions& decode = source.options;
  decode.lenient = options.lenient;
  decode.autorotate = options.autorotate;
  decode.maxPixels = PixelLimit(options.limitPixels);
  source.limitGiven = options.limitPixels > 0;
}

}  // namespace

std::optional<LoadedPicture> LoadPicture(const std::string& path, const LoadOptions& options,
                                         std::string* why) {
  Source source;
  SetOptions(source, options);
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
  SetOptions(source, options);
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
