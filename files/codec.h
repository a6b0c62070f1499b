// SPDX-License-Identifier: MIT
// What the codecs built on the field's libraries (JPEG, PNG, WebP, GIF,
// TIFF, HEIF, AVIF, JPEG XL) share: what a file holds beside its pixels, how
// a file is decoded and how a picture is encoded. Every codec decodes bytes
// in memory into a 24-bit picture as stored (no orientation applied, except
// where its library must apply it itself, which it then says) and encodes a
// picture into bytes in memory. No library writes to standard error: its
// messages become the reason of a failure, or nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/picture.h"
#include "core/pixel_limit.h"

namespace rfx {

using FileBytes = std::span<const std::uint8_t>;

// What a picture file holds beside its pixels, kept on the way through.
struct PictureMetadata {
  // The ICC profile as stored; empty when the file has none.
  std::vector<std::uint8_t> icc;
  // EXIF as a TIFF structure (from its "II"/"MM" header on, without the
  // "Exif\0\0" of JPEG); empty when the file has none.
  std::vector<std::uint8_t> exif;
  // XMP: the XML packet as stored; empty when the file has none.
  std::vector<std::uint8_t> xmp;
  // IPTC: the IIM records (those of JPEG's Photoshop resource 0x0404 and
  // TIFF's tag 33723); empty when the file has none.
  std::vector<std::uint8_t> iptc;
  // Pixels per inch, across and down; 0 when the file does not say.
  double xDpi = 0;
  double yDpi = 0;
  // EXIF orientation (1 to 8) of the pixels as decoded: 1 when they are
  // upright, or when the file does not say.
  int orientation = 1;

  bool HasAny() const {
    return !icc.empty() || !exif.empty() || !xmp.empty() || !iptc.empty() || xDpi > 0 || yDpi > 0;
  }
};

struct DecodeOptions {
  // Take what decodes of a file cut short or damaged (Decoded::warning then
  // says what was wrong) instead of refusing it.
  bool lenient = false;
  // Codecs whose library applies the file's orientation itself (HEIF, JPEG
  // XL) do so only when asked; the others always decode as stored.
  bool autorotate = true;
  // Largest picture accepted, in pixels: by default what this machine's
  // memory holds.
  std::int64_t maxPixels = MemoryPixelLimit();
};

struct Decoded {
  Picture picture;
  PictureMetadata metadata;
  // Lenient decoding of a damaged file: what was wrong, in a few words
  // ("JPEG data end too early"); empty when the file was whole.
  std::string warning;
  // What the user should know of how the picture was read, whole or not
  // ("CMYK without a profile: ..."); empty when nothing.
  std::string notice;
};

// How a JPEG file samples its chroma against its luma: ByQuality is 4:4:4
// from quality 90 up, 4:2:0 below.
enum class JpegSubsampling { ByQuality, S420, S422, S444 };

// A file open for reading, of size bytes, read where a codec needs it
// (with pread: the descriptor's position is not used) instead of whole.
struct OpenFile {
  int fd = -1;
  std::int64_t size = 0;
};

// The most bytes a file may hold for a picture of the given pixels:
// uncompressed at the deepest samples its format has (16-bit RGBA, or a
// JPEG's worst coding), four times over for what comes beside (frames of an
// animation, previews), and 64 MB of metadata or an appended video. Past
// this a file is refused from its header rather than read.
inline std::int64_t MostFileBytes(std::int64_t pixels) {
  return (std::int64_t{64} << 20) + 32 * std::min(pixels, kMostPixelsEver);
}

// How a TIFF file's strips are compressed.
enum class TiffCompression { None, Deflate, Lzw };

struct EncodeOptions {
  // 1 to 100 for JPEG, WebP, AVIF and JPEG XL; 0 is the format's default
  // (JPEG 90 and up without chroma subsampling, below 90 with 4:2:0).
  int quality = 0;
  JpegSubsampling jpegSubsampling = JpegSubsampling::ByQuality;
  // WebP (and JPEG XL): lossless instead of quality.
  bool lossless = false;
  // PNG's zlib level, 0 to 9.
  int pngCompression = 6;
  // PNG: a picture whose every pixel is grey is written as a grey PNG;
  // false keeps three channels.
  bool pngGreyWhenGrey = true;
  TiffCompression tiffCompression = TiffCompression::None;
  // Written into the file, as it is, where its format can hold it; none:
  // nothing. (The loader resets the EXIF orientation of a picture it turned
  // upright.)
  const PictureMetadata* metadata = nullptr;
};

// The codecs, one a library. LooksLikeX: the first bytes of a file (up to
// 64) are of its format. DecodeX: a whole file held in memory; none, with a
// reason, when it cannot. EncodeX: the picture into out (replacing what it
// held); false, with a reason, when it cannot.

// JPEG through libjpeg-turbo: decoded straight into the picture's rows,
// blue-green-red, from memory or from an open file a piece at a time;
// written at the chosen quality.
bool LooksLikeJpeg(FileBytes head);
std::optional<Decoded> DecodeJpeg(FileBytes file, const DecodeOptions& options, std::string* why);
std::optional<Decoded> DecodeJpeg(const OpenFile& file, const DecodeOptions& options,
                                  std::string* why);
bool EncodeJpeg(const Picture& picture, const EncodeOptions& options,
                std::vector<std::uint8_t>& out, std::string* why);

// PNG: read with libspng, the stored samples as they are (no gamma
// correction); written by our own writer, its rows compressed in parallel
// bands into one zlib stream.
bool LooksLikePng(FileBytes head);
std::optional<Decoded> DecodePng(FileBytes file, const DecodeOptions& options, std::string* why);
bool EncodePng(const Picture& picture, const EncodeOptions& options, std::vector<std::uint8_t>& out,
               std::string* why);

// WebP through libwebp: lossy, lossless, alpha; metadata through its mux
// and demux.
bool LooksLikeWebp(FileBytes head);
std::optional<Decoded> DecodeWebp(FileBytes file, const DecodeOptions& options, std::string* why);
bool EncodeWebp(const Picture& picture, const EncodeOptions& options,
                std::vector<std::uint8_t>& out, std::string* why);

// GIF through giflib: the first frame on its logical screen.
bool LooksLikeGif(FileBytes head);
std::optional<Decoded> DecodeGif(FileBytes file, const DecodeOptions& options, std::string* why);

// TIFF through libtiff: every kind our own reader (files/tiff.h) leaves
// aside (LZW, deflate, JPEG, tiles, 16-bit, palette, CMYK), and writing
// with compression or metadata.
bool LooksLikeLibTiff(FileBytes head);
std::optional<Decoded> DecodeLibTiff(FileBytes file, const DecodeOptions& options,
                                     std::string* why);
std::optional<Decoded> DecodeLibTiff(const OpenFile& file, const DecodeOptions& options,
                                     std::string* why);
bool EncodeLibTiff(const Picture& picture, const EncodeOptions& options,
                   std::vector<std::uint8_t>& out, std::string* why);

// HEIF and HEIC through libheif: the primary image.
bool LooksLikeHeif(FileBytes head);
std::optional<Decoded> DecodeHeif(FileBytes file, const DecodeOptions& options, std::string* why);

// AVIF through libavif: from memory, or from an open file a piece at a
// time, the pieces the library asks for.
bool LooksLikeAvif(FileBytes head);
std::optional<Decoded> DecodeAvif(FileBytes file, const DecodeOptions& options, std::string* why);
std::optional<Decoded> DecodeAvif(const OpenFile& file, const DecodeOptions& options,
                                  std::string* why);
bool EncodeAvif(const Picture& picture, const EncodeOptions& options,
                std::vector<std::uint8_t>& out, std::string* why);

// JPEG XL through libjxl: a bare codestream or a container, from memory or
// from an open file a piece at a time.
bool LooksLikeJxl(FileBytes head);
std::optional<Decoded> DecodeJxl(FileBytes file, const DecodeOptions& options, std::string* why);
std::optional<Decoded> DecodeJxl(const OpenFile& file, const DecodeOptions& options,
                                 std::string* why);
bool EncodeJxl(const Picture& picture, const EncodeOptions& options, std::vector<std::uint8_t>& out,
               std::string* why);

// What the start of a JPEG XL codestream says of its picture: its size as
// shown upright, and whether it is an animation.
struct JxlHeader {
  std::int64_t width = 0, height = 0;
  bool animated = false;
};
// The header of a bare codestream (its signature on) from its first bytes;
// none, with a reason, when they are damaged or end before it does.
std::optional<JxlHeader> ReadJxlHeader(FileBytes start, std::string* why);

}  // namespace rfx
