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
#include "files/isobmff.h"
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

// The bytes of the file from offset on, up to size of them (fewer where the
// file ends first), read once.
std::optional<std::span<const std::uint8_t>> BytesAt(const Source& source, std::int64_t offset,
                                                     std::int64_t size, PixelBytes& store) {
  offset = std::clamp<std::int64_t>(offset, 0, source.size);
  const auto count =
      static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, source.size - offset));
  if (source.fd < 0) return source.memory.subspan(static_cast<std::size_t>(offset), count);
  store.resize(count);
  std::size_t done = 0;
  while (done < store.size()) {
    const ssize_t n = pread(source.fd, store.data() + done, store.size() - done,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return std::span<const std::uint8_t>(store.data(), store.size());
}

// The first bytes of the file, up to size (all of them for bytes in memory,
// which are there already), read once.
std::optional<std::span<const std::uint8_t>> FirstBytes(const Source& source, std::int64_t size,
                                                        PixelBytes& store) {
  if (source.fd < 0) return source.memory;
  return BytesAt(source, 0, size, store);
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

void SetFileTooLarge(const Source& source, std::int64_t w, std::int64_t h, std::string* why) {
  SetWhy(why, "file too large for a picture of " + std::to_string(w) + " x " + std::to_string(h) +
                  " (" + std::to_string(source.size) + " bytes)");
}

// A box of a HEIF, AVIF or JPEG XL container: its type, where it begins,
// where its contents begin and where it ends (a box that claims to run past
// the file ends with it).
struct Box {
  std::array<char, 4> type;
  std::int64_t start, body, end;
  bool cut;  // the file ends before the box does
  bool Is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

// The box that begins at offset; none where no box can begin there.
std::optional<Box> BoxAt(const Source& source, std::int64_t offset) {
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes = BytesAt(source, offset, 16, store);
  if (!bytes || bytes->size() < 8) return std::nullopt;
  const std::uint8_t* p = bytes->data();
  std::uint64_t size = isobmff::Big32(p);
  std::int64_t header = 8;
  if (size == 1) {
    if (bytes->size() < 16) return std::nullopt;
    size = (std::uint64_t{isobmff::Big32(p + 8)} << 32) | isobmff::Big32(p + 12);
    header = 16;
  } else if (size == 0) {
    size = static_cast<std::uint64_t>(source.size - offset);  // to the end of the file
  }
  if (size < static_cast<std::uint64_t>(header)) return std::nullopt;
  const auto left = static_cast<std::uint64_t>(source.size - offset);
  Box box{{},
          offset,
          offset + header,
          offset + static_cast<std::int64_t>(std::min(size, left)),
          size > left};
  std::memcpy(box.type.data(), p + 4, 4);
  return box;
}

// Calls visit (which returns whether to go on) for each box of the file's
// top level in turn, reading their headers alone; false when the boxes go
// on past the most looked at.
template <class Visit>
bool EachBox(const Source& source, Visit visit) {
  constexpr int kMostBoxes = 4096;
  std::int64_t at = 0;
  for (int i = 0; i < kMostBoxes; ++i) {
    const std::optional<Box> box = at < source.size ? BoxAt(source, at) : std::nullopt;
    if (!box || !visit(*box)) return true;
    at = box->end;
  }
  return at >= source.size;
}

// What the boxes of a container beside its pictures' coded data (metadata,
// and boxes the decoder passes over) may add to what the pictures could
// take: EXIF and XMP are kept up to 64 MB each.
constexpr std::int64_t kMostBytesBeside = 256 << 20;

// Whether the file ends within the box that was the last one read, or
// within the header of the next.
bool CutAfter(const Source& source, const Box& last) {
  return last.cut || (last.end < source.size && source.size - last.end < 8);
}

// HEIF and AVIF: the sizes the image items of the meta box declare, read
// before the file. A file larger than those pictures could take, with its
// metadata items and top-level boxes beside them, is refused, as one whose
// largest image is past the limit. Sequences (a moov box) may have frames
// without end: only the limit bounds them.
bool ItemsFit(const Source& source, const char* format, std::string* why) {
  std::optional<Box> meta;
  bool sequence = false;
  std::int64_t beside = 0;
  Box last{};
  const bool walked = EachBox(source, [&](const Box& box) {
    if (box.Is("meta") && !meta) meta = box;
    if (box.Is("moov")) sequence = true;
    if (!box.Is("meta") && !box.Is("mdat")) beside += box.end - box.start;
    last = box;
    return true;
  });
  if (!meta) {
    if (sequence || !walked) return SizeFits(source, {}, why);
    SetWhy(why, std::string(format) + (CutAfter(source, last) ? " data end too early"
                                                              : " data corrupt: no meta box"));
    return false;
  }
  // The item declarations are a few kilobytes: a meta box past 64 MB is
  // looked at as far as that.
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes = BytesAt(
      source, meta->start, std::min<std::int64_t>(meta->end - meta->start, 64 << 20), store);
  if (!bytes) {
    SetWhy(why, "cannot read the file");
    return false;
  }
  isobmff::Claims claims;
  isobmff::FindClaims(bytes->data(), bytes->size(), 0, claims);
  const auto w = static_cast<std::int64_t>(claims.largest.width);
  const auto h = static_cast<std::int64_t>(claims.largest.height);
  // As the HEIF codec judges it: only what the padding of a coded image
  // cannot explain is too large.
  if (isobmff::Unpadded(claims.largest).Area() > static_cast<std::uint64_t>(source.Limit())) {
    SetWhy(why, TooLargeForLimit(w, h, source.Limit(), source.limitGiven));
    return false;
  }
  if (sequence || claims.total == 0) return SizeFits(source, {}, why);
  isobmff::EachItemLocation(claims.locations, [&](const isobmff::ItemLocation& location) {
    if (location.method == 0 && std::find(claims.metadataItems.begin(), claims.metadataItems.end(),
                                          location.item) != claims.metadataItems.end())
      beside +=
          static_cast<std::int64_t>(std::min<std::uint64_t>(location.length, kMostBytesBeside));
    return beside < kMostBytesBeside;
  });
  const auto total = static_cast<std::int64_t>(std::min<std::uint64_t>(claims.total, INT64_MAX));
  if (source.size <= MostFileBytes(total) + std::min(beside, kMostBytesBeside)) return true;
  SetFileTooLarge(source, w, h, why);
  return false;
}

// JPEG XL: the picture's size from the codestream's header, read before the
// file. The boxes of a container beside the codestream may add to what the
// picture could take; an animation, whose first frame alone is decoded, is
// bounded by the limit alone.
bool CodestreamFits(const Source& source, std::string* why) {
  // The header is some tens of bytes; names of extra channels may make it
  // longer.
  constexpr std::int64_t kHeaderBytes = 64 << 10;
  PixelBytes start;
  std::int64_t beside = 0;
  if (source.head.size() >= 2 && source.head[0] == 0xFF && source.head[1] == 0x0A) {
    PixelBytes store;
    const std::optional<std::span<const std::uint8_t>> bytes =
        BytesAt(source, 0, kHeaderBytes, store);
    if (!bytes) {
      SetWhy(why, "cannot read the file");
      return false;
    }
    start.assign(bytes->begin(), bytes->end());
  } else {
    bool readable = true;
    Box last{};
    EachBox(source, [&](const Box& box) {
      last = box;
      const bool part = box.Is("jxlp");  // a part of the codestream after its index
      if (!part && !box.Is("jxlc")) {
        beside += box.end - box.start;
        return true;
      }
      const std::int64_t from = box.body + (part ? 4 : 0);
      const auto want = kHeaderBytes - static_cast<std::int64_t>(start.size());
      if (want > 0 && from < box.end) {
        PixelBytes piece;
        const std::optional<std::span<const std::uint8_t>> bytes =
            BytesAt(source, from, std::min(want, box.end - from), piece);
        readable = readable && bytes;
        if (bytes) start.insert(start.end(), bytes->begin(), bytes->end());
      }
      return readable;
    });
    if (!readable) {
      SetWhy(why, "cannot read the file");
      return false;
    }
    if (start.empty()) {
      SetWhy(why, CutAfter(source, last) ? "JPEG XL data end too early"
                                         : "JPEG XL data corrupt: no codestream");
      return false;
    }
  }
  std::string reason;
  const std::optional<JxlHeader> header =
      ReadJxlHeader({start.data(), std::min<std::size_t>(start.size(), kHeaderBytes)}, &reason);
  if (!header) {
    // A header longer than the bytes read is not judged here.
    if (static_cast<std::int64_t>(start.size()) >= kHeaderBytes &&
        reason == "JPEG XL data end too early")
      return SizeFits(source, {}, why);
    SetWhy(why, reason);
    return false;
  }
  if (PixelCount(header->width, header->height) > source.Limit()) {
    SetWhy(why, TooLargeForLimit(header->width, header->height, source.Limit(), source.limitGiven));
    return false;
  }
  if (header->animated) return SizeFits(source, {}, why);
  const std::int64_t most =
      MostFileBytes(PixelCount(header->width, header->height)) + std::min(beside, kMostBytesBeside);
  if (source.size <= most) return true;
  SetFileTooLarge(source, header->width, header->height, why);
  return false;
}

bool IsMetafile(const Source& source) { return DetectMetafile(source.head) != MetafileKind::None; }

// A metafile's header says how long it is: past that its records are not
// read, and 64 MB more is refused before a converter goes through it.
bool MetafileFits(const Source& source, std::string* why) {
  const std::optional<std::int64_t> declared = MetafileBytes(source.head);
  if (!declared || source.size <= *declared + (std::int64_t{64} << 20)) return true;
  SetWhy(why, "file too large for the metafile its header describes (" +
                  std::to_string(source.size) + " bytes, the header says " +
                  std::to_string(*declared) + ")");
  return false;
}

std::optional<Picture> ReadMetafilePicture(const Source& source, std::string* why) {
  if (!MetafileFits(source, why)) return std::nullopt;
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

// An icon or cursor: a directory of pictures, of which Qt's reader looks
// at the first 64. Their sizes are in the directory (0 for 256), or in the
// header of a PNG picture.
std::optional<std::int64_t> IconPixels(const Source& source, std::int64_t* largestW,
                                       std::int64_t* largestH) {
  const auto& h = source.head;
  if (h.size() < 22 || Little(source, 0, 2) != 0 ||
      (Little(source, 2, 2) != 1 && Little(source, 2, 2) != 2))
    return std::nullopt;
  const std::uint32_t count = Little(source, 4, 2);
  if (count == 0 || h[9] != 0 || Little(source, 18, 4) < 6 + 16 * count) return std::nullopt;
  PixelBytes directory;
  const std::optional<std::span<const std::uint8_t>> entries =
      BytesAt(source, 6, 16 * std::min<std::int64_t>(count, 64), directory);
  if (!entries) return std::nullopt;
  std::int64_t pixels = 0;
  for (std::size_t at = 0; at + 16 <= entries->size(); at += 16) {
    const std::uint8_t* e = entries->data() + at;
    std::int64_t w = e[0] ? e[0] : 256, ht = e[1] ? e[1] : 256;
    const std::int64_t offset = e[12] | e[13] << 8 | e[14] << 16 | std::int64_t{e[15]} << 24;
    PixelBytes store;
    const std::optional<std::span<const std::uint8_t>> png = BytesAt(source, offset, 24, store);
    if (png && png->size() == 24 && LooksLikePng(*png)) {
      const auto* p = png->data();
      w = isobmff::Big32(p + 16);
      ht = isobmff::Big32(p + 20);
    }
    if (PixelCount(w, ht) > PixelCount(*largestW, *largestH)) *largestW = w, *largestH = ht;
    pixels = std::min(pixels + std::min(PixelCount(w, ht), kMostPixelsEver), kMostPixelsEver);
  }
  return pixels;
}

std::optional<Picture> ReadWithQtPicture(const Source& source, std::string* why) {
  std::int64_t w = 0, h = 0;
  if (const std::optional<std::int64_t> pixels = IconPixels(source, &w, &h);
      pixels && source.size > MostFileBytes(*pixels)) {
    SetFileTooLarge(source, w, h, why);
    return std::nullopt;
  }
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

// Whether the file fits the picture its first bytes claim.
template <Claim (*ClaimOf)(const Source&)>
bool ClaimFits(const Source& source, std::string* why) {
  return SizeFits(source, ClaimOf(source), why);
}

bool HeifFits(const Source& source, std::string* why) { return ItemsFit(source, "HEIF", why); }
bool AvifFits(const Source& source, std::string* why) { return ItemsFit(source, "AVIF", why); }

// Decoded from the whole file in memory, which must fit the picture its
// header claims.
template <std::optional<Decoded> (*Decode)(FileBytes, const DecodeOptions&, std::string*),
          bool (*Fits)(const Source&, std::string*)>
std::optional<Decoded> ReadWhole(const Source& source, std::string* why) {
  if (!Fits(source, why)) return std::nullopt;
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

bool AnySize(const Source&, std::string*) { return true; }

// Read a piece at a time from the open file, where the codec can; from the
// bytes in memory otherwise. The file must fit what its header claims.
template <std::optional<Decoded> (*DecodeMemory)(FileBytes, const DecodeOptions&, std::string*),
          std::optional<Decoded> (*DecodeFile)(const OpenFile&, const DecodeOptions&, std::string*),
          bool (*Fits)(const Source&, std::string*) = AnySize>
std::optional<Decoded> ReadPieceByPiece(const Source& source, std::string* why) {
  if (!Fits(source, why)) return std::nullopt;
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
    {"BMP, every other kind", HeadIs<LooksLikeBmp>, ReadWhole<DecodeBmpFile, ClaimFits<BmpClaim>>,
     false},
    {"TIFF, uncompressed 8-bit RGB or grey", IsDirectTiff, ReadDirectTiffWithMetadata, false},
    {"JPEG (libjpeg-turbo)", HeadIs<LooksLikeJpeg>, ReadPieceByPiece<DecodeJpeg, DecodeJpeg>,
     false},
    {"PNG (libspng)", HeadIs<LooksLikePng>, ReadWhole<DecodePng, ClaimFits<PngClaim>>, false},
    {"GIF (giflib)", HeadIs<LooksLikeGif>, ReadGifStart, false},
    {"WebP (libwebp)", HeadIs<LooksLikeWebp>, ReadWhole<DecodeWebp, ClaimFits<WebpClaim>>, false},
    {"TIFF, every other kind (libtiff)", HeadIs<LooksLikeLibTiff>,
     ReadPieceByPiece<DecodeLibTiff, DecodeLibTiff>, false},
    {"HEIF, HEIC (libheif)", HeadIs<LooksLikeHeif>, ReadWhole<DecodeHeif, HeifFits>, false},
    {"AVIF (libavif)", HeadIs<LooksLikeAvif>, ReadPieceByPiece<DecodeAvif, DecodeAvif, AvifFits>,
     false},
    {"JPEG XL (libjxl)", HeadIs<LooksLikeJxl>,
     ReadPieceByPiece<DecodeJxl, DecodeJxl, CodestreamFits>, false},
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
