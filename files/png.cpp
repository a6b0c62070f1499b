// SPDX-License-Identifier: MIT
// PNG: read with libspng, written by our own writer. The writer filters and
// deflates bands of rows in parallel with libdeflate and joins them into one
// zlib stream: each band but the last has its final block turned into an
// ordinary one and an empty stored block appended, which ends it on a byte
// boundary, so the bands' raw deflate data simply follow one another, and the
// stream's Adler-32 is combined from the bands'.
#include <libdeflate.h>
#include <spng.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/pixel.h"
#include "files/codec.h"
#include "files/colour.h"
#include "files/orientation.h"
#include "files/reasons.h"

namespace rfx {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// ---------------------------------------------------------------------------
// Reading

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

// Largest chunk kept beside the image data (an ICC profile, EXIF), and all
// of them together.
constexpr std::size_t kChunkLimit = 16 << 20;
constexpr std::size_t kChunkCacheLimit = 48 << 20;
// Deflate gives at most about 1032 bytes for one of its own.
constexpr std::int64_t kMostInflation = 1032;

// A big-endian 32-bit number, as PNG writes them.
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// False when the file's chunks reach IEND without an IDAT: the library
// tells a file without image data from one cut short only by its error.
bool HasImageData(FileBytes file) {
  for (std::size_t at = 8; file.size() >= 8 && at <= file.size() - 8;) {
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) return true;
    if (std::memcmp(&file[at + 4], "IEND", 4) == 0) return false;
    at += std::size_t{12} + Get32(&file[at]);
  }
  return true;
}

std::string ReasonOf(int error) {
  switch (error) {
    case SPNG_IO_EOF:
    case SPNG_EOF:
    case SPNG_EIDAT_TOO_SHORT:
      return "PNG data end too early";
    default:
      return std::string("PNG data corrupt: ") + spng_strerror(error);
  }
}

// Bytes of the filtered rows of a file not interlaced: the least its image
// data inflates to.
std::int64_t FilteredBytes(const spng_ihdr& ihdr) {
  int channels = 1;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR:
      channels = 3;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      channels = 2;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      channels = 4;
      break;
    default:
      break;
  }
  const std::int64_t rowBits = std::int64_t{ihdr.width} * channels * ihdr.bit_depth;
  return std::int64_t{ihdr.height} * (1 + (rowBits + 7) / 8);
}

std::uint8_t Over(unsigned c, unsigned a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

std::uint8_t To8(std::uint32_t v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); }

// One decoded pixel of the row buffer into blue-green-red.
void PutRgba8(const std::uint8_t* s, std::uint8_t* d) {
  d[0] = Over(s[2], s[3]);
  d[1] = Over(s[1], s[3]);
  d[2] = Over(s[0], s[3]);
}
void PutRgb8(const std::uint8_t* s, std::uint8_t* d) {
  d[0] = s[2];
  d[1] = s[1];
  d[2] = s[0];
}
// 16-bit samples are composited at 16 bits, then reduced.
void PutRgba16(const std::uint8_t* bytes, std::uint8_t* d) {
  std::uint16_t s[4];
  std::memcpy(s, bytes, sizeof s);
  const std::uint32_t a = s[3];
  for (int c = 0; c < 3; ++c) d[2 - c] = To8((s[c] * a + 32767) / 65535);
}

// The predictor of filter type 4.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

#if defined(__SSE2__)
// The Paeth predictor of eight samples at once, held in 16-bit lanes: a
// where pa <= pb and pa <= pc; else b where pb <= pc; else c.
inline __m128i PaethPredict16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const __m128i bMinusC = _mm_sub_epi16(b, c), aMinusC = _mm_sub_epi16(a, c);
  const __m128i pa = magnitude(bMinusC), pb = magnitude(aMinusC);
  const __m128i pc = magnitude(_mm_add_epi16(aMinusC, bMinusC));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
  const __m128i bc = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, b));
  return _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
}
#endif

// Paeth unfiltering of a row of 3-byte pixels after its first pixel. Each
// pixel depends on the one before it, so the three channels go together in
// one vector's lanes where the machine has them.
void PaethRow3(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
#if defined(__SSE2__)
  auto load3 = [](const std::uint8_t* p) {
    return _mm_cvtsi32_si128(static_cast<int>(p[0] | p[1] << 8 | p[2] << 16));
  };
  const __m128i zero = _mm_setzero_si128();
  __m128i a = _mm_unpacklo_epi8(load3(row), zero);
  __m128i c = _mm_unpacklo_epi8(load3(prev), zero);
  for (std::size_t i = 3; i + 3 <= n; i += 3) {
    const __m128i b = _mm_unpacklo_epi8(load3(prev + i), zero);
    const __m128i x = _mm_unpacklo_epi8(load3(row + i), zero);
    a = _mm_and_si128(_mm_add_epi16(x, PaethPredict16(a, b, c)), _mm_set1_epi16(0xFF));
    const std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
    row[i] = static_cast<std::uint8_t>(out);
    row[i + 1] = static_cast<std::uint8_t>(out >> 8);
    row[i + 2] = static_cast<std::uint8_t>(out >> 16);
    c = b;
  }
#else
  for (std::size_t i = 3; i < n; ++i)
    row[i] = static_cast<std::uint8_t>(row[i] + Paeth(row[i - 3], prev[i], prev[i - 3]));
#endif
}

// The common photograph, 8-bit red-green-blue without interlacing, is read
// by our own code: its image data inflated at once by libdeflate and its
// rows unfiltered straight into the picture. Anything out of the ordinary
// (EXIF or a critical chunk after the image data, a damaged or cut stream,
// an unknown filter) is left to the library, which reads the file again
// from the start and gives its reasons.

// The image data of a file whose IDAT chunks are followed by IEND and
// chunks we do not read (text, times), every chunk whole and the CRCs of
// the critical ones right: one span when it is in one chunk, else gathered
// into joined. False for any other file.
bool GatherImageData(FileBytes file, std::vector<std::uint8_t>& joined, const std::uint8_t*& data,
                     std::size_t& size) {
  std::size_t at = 8;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  bool ended = false;
  while (!ended) {
    if (file.size() < 12 || at > file.size() - 12) return false;
    const std::size_t length = Get32(&file[at]);
    if (length > file.size() - 12 - at) return false;
    const std::uint8_t* type = &file[at + 4];
    const bool idat = std::memcmp(type, "IDAT", 4) == 0;
    if (idat || !spans.empty()) {
      const bool crcRight = libdeflate_crc32(0, type, 4 + length) == Get32(&file[at + 8 + length]);
      const bool ancillary = (type[0] & 0x20) != 0;
      if (idat) {
        spans.emplace_back(at + 8, length);
      } else if (std::memcmp(type, "IEND", 4) == 0) {
        ended = true;
      } else if (!ancillary || std::memcmp(type, "eXIf", 4) == 0) {
        return false;
      }
      // Text and times after the image data are not read: one damaged on
      // the way is dropped, as the library drops it.
      if (!crcRight && !ancillary) return false;
    }
    at += 12 + length;
  }
  if (spans.size() == 1) {
    data = &file[spans[0].first];
    size = spans[0].second;
    return true;
  }
  std::size_t total = 0;
  for (const auto& span : spans) total += span.second;
  joined.resize(total);
  std::size_t to = 0;
  for (const auto& span : spans) {
    std::memcpy(&joined[to], &file[span.first], span.second);
    to += span.second;
  }
  data = joined.data();
  size = total;
  return true;
}

// Unfilters one row of 3-byte pixels in place (prev: the row above,
// already unfiltered, or null for the first row). The filters work channel
// by channel, so rows held blue-green-red unfilter as they would
// red-green-blue.
bool Unfilter3(int type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = 3; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - 3]);
      return true;
    case 2:
      if (prev)
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      return true;
    case 3:
      if (!prev) {
        for (std::size_t i = 3; i < n; ++i)
          row[i] = static_cast<std::uint8_t>(row[i] + (row[i - 3] >> 1));
        return true;
      }
      for (std::size_t i = 0; i < 3 && i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
      for (std::size_t i = 3; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - 3] + prev[i]) >> 1));
      return true;
    case 4:
      // Without a row above, Paeth takes the left neighbour, as Sub does.
      if (!prev) return Unfilter3(1, row, prev, n);
      for (std::size_t i = 0; i < 3 && i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      PaethRow3(row, prev, n);
      return true;
    default:
      return false;
  }
}

// Decodes an 8-bit red-green-blue file without interlacing into picture;
// false (picture unspecified) for one the library must read.
bool DecodeRgb8Directly(FileBytes file, Picture& picture) {
  std::vector<std::uint8_t> joined;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  if (!GatherImageData(file, joined, data, size)) return false;
  RowBuffer& pixels = picture.pixels;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(pixels.width);
  const std::size_t filteredBytes = (rowBytes + 1) * pixels.height;
  PixelBytes filtered;
  filtered.resize(filteredBytes);
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  std::size_t used = 0, made = 0;
  if (!inflater ||
      libdeflate_zlib_decompress_ex(inflater.get(), data, size, filtered.data(), filteredBytes,
                                    &used, &made) != LIBDEFLATE_SUCCESS ||
      used != size || made != filteredBytes)
    return false;
  const std::uint8_t* prev = nullptr;
  for (int y = 0; y < pixels.height; ++y) {
    const std::uint8_t* in = &filtered[y * (rowBytes + 1)];
    std::uint8_t* row = pixels.Row(pixels.height - 1 - y);
    SwapRedAndBlue(in + 1, row, pixels.width);
    if (!Unfilter3(in[0], row, prev, rowBytes)) return false;
    prev = row;
  }
  return true;
}

// Adam7: the first column and the column step of each pass.
constexpr int kPassX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};

// The XMP packet of an iTXt chunk "XML:com.adobe.xmp" (keyword, 0,
// compression flag and method, language and translated keyword each ended
// by 0, then the text, deflated when flagged), wherever it lies; empty when
// there is none, or none whole.
std::vector<std::uint8_t> XmpOf(FileBytes file) {
  static constexpr char kKeyword[] = "XML:com.adobe.xmp";  // with its 0
  for (std::size_t at = 8; file.size() >= 12 && at <= file.size() - 12;) {
    const std::size_t length = Get32(&file[at]);
    if (length > file.size() - 12 - at || std::memcmp(&file[at + 4], "IEND", 4) == 0) break;
    const std::uint8_t* data = &file[at + 8];
    at += 12 + length;
    if (std::memcmp(data - 4, "iTXt", 4) != 0 || length < sizeof kKeyword + 2 ||
        std::memcmp(data, kKeyword, sizeof kKeyword) != 0)
      continue;
    const std::uint8_t* end = data + length;
    const bool deflated = data[sizeof kKeyword] != 0;
    const std::uint8_t* text = data + sizeof kKeyword + 2;
    for (int field = 0; field < 2 && text; ++field) {
      text = static_cast<const std::uint8_t*>(std::memchr(text, 0, end - text));
      if (text) ++text;
    }
    if (!text) return {};
    if (!deflated) return std::vector<std::uint8_t>(text, end);
    std::vector<std::uint8_t> xmp(std::max<std::size_t>(4096, 4 * (end - text)));
    for (;;) {
      uLongf size = xmp.size();
      const int result = uncompress(xmp.data(), &size, text, static_cast<uLong>(end - text));
      if (result == Z_OK) {
        xmp.resize(size);
        return xmp;
      }
      if (result != Z_BUF_ERROR || xmp.size() >= kChunkLimit) return {};
      xmp.resize(2 * xmp.size());
    }
  }
  return {};
}

void ReadMetadata(spng_ctx* ctx, FileBytes file, PictureMetadata& metadata) {
  metadata.xmp = XmpOf(file);
  spng_iccp iccp{};
  if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile && iccp.profile_len > 0) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(iccp.profile);
    metadata.icc.assign(p, p + iccp.profile_len);
  }
  spng_exif exif{};
  if (spng_get_exif(ctx, &exif) == 0 && exif.data && exif.length > 0) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(exif.data);
    metadata.exif.assign(p, p + exif.length);
    metadata.orientation = ExifOrientation(metadata.exif);
  }
  spng_phys phys{};
  if (spng_get_phys(ctx, &phys) == 0 && phys.unit_specifier == 1) {
    metadata.xDpi = phys.ppu_x * 0.0254;
    metadata.yDpi = phys.ppu_y * 0.0254;
  }
}

// ---------------------------------------------------------------------------
// Writing

void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  Put32(b, v);
  out.insert(out.end(), b, b + 4);
}

std::uint32_t ChunkCrc(const char* type, const std::uint8_t* data, std::size_t size) {
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // No data: zlib's crc32 of a null pointer is its starting value, not the
  // sum so far.
  return static_cast<std::uint32_t>(size > 0 ? crc32_z(crc, data, size) : crc);
}

void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data) {
  Append32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Append32(out, ChunkCrc(type, data.data(), data.size()));
}

// A filtered byte's size, read as signed.
int Magnitude(std::uint8_t v) { return std::abs(static_cast<std::int8_t>(v)); }

// The ways a band's rows may be filtered: each row with the filter whose
// bytes sum the least in size read as signed (what libpng and ImageMagick
// choose), or read as unsigned; every row with Sub. Each wins on some
// pictures: Sub on smooth or enlarged ones, by far. The writer tries them on
// every band and keeps the one that deflates smallest.
enum Strategy { kLeastSigned, kLeastUnsigned, kSubOnly, kStrategies };

// Filters one row of samples, pixelBytes a pixel (prev: the row above, or
// zeros) into outs[s] for each strategy s whose out is not null: its filter
// type, then its bytes. Without adaptive, filter None into outs[0].
class RowFilter {
 public:
  RowFilter(std::size_t rowBytes, std::size_t pixelBytes)
      : rowBytes_(rowBytes), pixelBytes_(pixelBytes) {
    for (auto& t : trial_) t.resize(rowBytes);
  }

  void Filter(const std::uint8_t* row, const std::uint8_t* prev, bool adaptive,
              std::uint8_t* const outs[kStrategies]) {
    if (!adaptive) {
      outs[0][0] = 0;
      std::memcpy(outs[0] + 1, row, rowBytes_);
      return;
    }
    const std::size_t n = rowBytes_;
    std::uint8_t* sub = trial_[0].data();
    std::uint8_t* up = trial_[1].data();
    std::uint8_t* avg = trial_[2].data();
    std::uint8_t* paeth = trial_[3].data();
    // One pass tries every filter and sums its bytes; the first pixel has no
    // left neighbour.
    std::uint64_t sums[5] = {}, plainSums[5] = {};
    auto trial = [&](std::size_t i, int a, int b, int c) {
      const int x = row[i];
      sub[i] = static_cast<std::uint8_t>(x - a);
      up[i] = static_cast<std::uint8_t>(x - b);
      avg[i] = static_cast<std::uint8_t>(x - ((a + b) >> 1));
      paeth[i] = static_cast<std::uint8_t>(x - Paeth(a, b, c));
      const std::uint8_t* bytes[5] = {row, sub, up, avg, paeth};
      for (int k = 0; k < 5; ++k) {
        sums[k] += Magnitude(bytes[k][i]);
        plainSums[k] += bytes[k][i];
      }
    };
    const std::size_t bpp = pixelBytes_;
    for (std::size_t i = 0; i < std::min(bpp, n); ++i) trial(i, 0, prev[i], 0);
    std::size_t i = bpp;
#if defined(__SSE2__)
    // Sixteen bytes at a time, the predictions in 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    __m128i wide[5] = {zero, zero, zero, zero, zero};
    __m128i plainWide[5] = {zero, zero, zero, zero, zero};
    // A byte read as signed, its size: the smaller of v and 256 - v.
    auto sumOf = [&](int k, __m128i v) {
      wide[k] = _mm_add_epi64(wide[k], _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
      plainWide[k] = _mm_add_epi64(plainWide[k], _mm_sad_epu8(v, zero));
    };
    auto load = [](const std::uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; i + 16 <= n; i += 16) {
      const __m128i x = load(row + i), a = load(row + i - bpp);
      const __m128i b = load(prev + i), c = load(prev + i - bpp);
      const __m128i s = _mm_sub_epi8(x, a), u = _mm_sub_epi8(x, b);
      // The rounded-up average less the bit it rounded up by.
      const __m128i mean =
          _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
      const __m128i v = _mm_sub_epi8(x, mean);
      const __m128i predicted =
          _mm_packus_epi16(PaethPredict16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                          _mm_unpacklo_epi8(c, zero)),
                           PaethPredict16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                          _mm_unpackhi_epi8(c, zero)));
      const __m128i p = _mm_sub_epi8(x, predicted);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sub + i), s);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(up + i), u);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(avg + i), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(paeth + i), p);
      sumOf(0, x);
      sumOf(1, s);
      sumOf(2, u);
      sumOf(3, v);
      sumOf(4, p);
    }
    for (int k = 0; k < 5; ++k) {
      std::uint64_t halves[2];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), wide[k]);
      sums[k] += halves[0] + halves[1];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), plainWide[k]);
      plainSums[k] += halves[0] + halves[1];
    }
#endif
    for (; i < n; ++i) trial(i, row[i - bpp], prev[i], prev[i - bpp]);
    const std::uint8_t* choices[5] = {row, sub, up, avg, paeth};
    const int best[kStrategies] = {
        static_cast<int>(std::min_element(sums, sums + 5) - sums),
        static_cast<int>(std::min_element(plainSums, plainSums + 5) - plainSums), 1};
    for (int k = 0; k < kStrategies; ++k) {
      if (!outs[k]) continue;
      outs[k][0] = static_cast<std::uint8_t>(best[k]);
      std::memcpy(outs[k] + 1, choices[best[k]], n);
    }
  }

 private:
  std::size_t rowBytes_;
  std::size_t pixelBytes_;
  std::array<std::vector<std::uint8_t>, 4> trial_;
};

// Picture row r (from the bottom) as the file's samples: red-green-blue
// bytes, or one grey byte a pixel for a grey picture.
void SampleRow(const RowBuffer& pixels, int r, bool grey, std::uint8_t* out) {
  const std::uint8_t* s = pixels.Row(r);
  if (grey) {
    for (int x = 0; x < pixels.width; ++x) out[x] = s[3 * x];
    return;
  }
  SwapRedAndBlue(s, out, pixels.width);
}

// Whether every pixel is grey (blue, green and red alike): such a picture
// is written as a grey PNG, a third of the samples, read back the same.
bool IsGrey(const RowBuffer& pixels) {
  return tbb::parallel_reduce(
      tbb::blocked_range<int>(0, pixels.height), true,
      [&](const tbb::blocked_range<int>& rows, bool grey) {
        for (int r = rows.begin(); grey && r < rows.end(); ++r) {
          const std::uint8_t* p = pixels.Row(r);
          for (int x = 0; x < pixels.width; ++x, p += 3) grey &= p[0] == p[1] && p[1] == p[2];
        }
        return grey;
      },
      [](bool a, bool b) { return a && b; });
}

// Filtered bytes a band aims at; the number of rows it holds depends only on
// the picture's width. Bands are deflated on their own, so each starts
// without the window of the one before and pays a few hundred bytes for it.
constexpr std::size_t kBandBytes = 1024 * 1024;
// Our levels 0 to 9 as libdeflate's 0 to 12. From our 2 up each band's
// strategies are tried first (kTrialLevel on a part of the band): with them
// libdeflate's 5 writes enlarged photographs some 6% smaller than zlib's 7
// with libpng's filters, in a quarter of the time of libdeflate's 7; its 10
// and up parse near-optimally, five times slower again but some 10% smaller.
constexpr int kDeflateLevel[10] = {0, 1, 2, 3, 4, 4, 5, 7, 9, 10};
constexpr int kTrialLevel = 1;
// The part of a band its trials deflate: its first rows, a quarter of it,
// choose as the whole band would in nearly every band.
constexpr int kTrialPart = 4;

struct Band {
  PixelBytes data;          // the band's raw deflate data
  std::uint32_t adler = 1;  // of its filtered bytes
  std::size_t filteredBytes = 0;
  bool ok = true;
};

// Filters file rows [first, end) (file row y is picture row height - 1 - y)
// into outs[s] for each strategy s that has room (a size other than 0).
void FilterRows(const RowBuffer& pixels, int first, int end, bool grey, bool adaptive,
                RowFilter& filter, std::array<PixelBytes, kStrategies>& outs) {
  const std::size_t rowBytes = static_cast<std::size_t>(grey ? 1 : 3) * pixels.width;
  std::vector<std::uint8_t> prev(rowBytes, 0), row(rowBytes);
  if (first > 0) SampleRow(pixels, pixels.height - first, grey, prev.data());
  for (int y = first; y < end; ++y) {
    SampleRow(pixels, pixels.height - 1 - y, grey, row.data());
    std::uint8_t* at[kStrategies];
    for (int k = 0; k < kStrategies; ++k)
      at[k] = outs[k].empty() ? nullptr : outs[k].data() + (y - first) * (rowBytes + 1);
    filter.Filter(row.data(), prev.data(), adaptive, at);
    std::swap(prev, row);
  }
}

// Walks a raw deflate stream block by block: where its last block starts,
// in bits from its first byte, and how many bits of its last byte are left
// unused.
bool FindLastBlock(const std::uint8_t* data, std::size_t size, std::size_t& lastBlockBit,
                   int& unusedBits) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  PixelBytes scratch(256 * 1024);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  lastBlockBit = 0;
  unusedBits = -1;
  bool ended = false;
  for (;;) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    const int status = inflate(&z, Z_BLOCK);
    if (status == Z_STREAM_END) {
      ended = z.avail_in == 0;
      break;
    }
    if (status != Z_OK) break;
    // Between two blocks, the next one's header starts here; after the last
    // one, the bits left in the last byte are its padding.
    if (z.data_type & 128) {
      const int bits = z.data_type & 7;
      if (z.data_type & 64)
        unusedBits = bits;
      else
        lastBlockBit = 8 * static_cast<std::size_t>(z.total_in) - bits;
    }
  }
  inflateEnd(&z);
  return ended && unusedBits >= 0;
}

// Deflates file rows [first, end) as one raw deflate stream. Unless it is the
// last band, its last block is then made an ordinary one and an empty stored
// block follows it, so that the stream stops on a byte boundary with the
// next band's blocks to come.
void DeflateBand(const RowBuffer& pixels, int first, int end, bool grey, bool last, int level,
                 Band& band) {
  const std::size_t pixelBytes = grey ? 1 : 3;
  const std::size_t filteredRow = pixelBytes * pixels.width + 1;
  RowFilter filter(filteredRow - 1, pixelBytes);
  const bool trials = level >= 2;
  std::array<PixelBytes, kStrategies> filtered;
  for (int k = 0; k < (trials ? kStrategies : 1); ++k)
    filtered[k].resize((end - first) * filteredRow);
  FilterRows(pixels, first, end, grey, level > 0, filter, filtered);

  using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;
  int chosen = 0;
  if (trials) {
    Compressor trial(libdeflate_alloc_compressor(kTrialLevel), libdeflate_free_compressor);
    if (!trial) {
      band.ok = false;
      return;
    }
    const std::size_t part = std::max<std::size_t>(1, (end - first) / kTrialPart) * filteredRow;
    band.data.resize(libdeflate_deflate_compress_bound(trial.get(), part));
    std::size_t least = SIZE_MAX;
    for (int k = 0; k < kStrategies; ++k) {
      const std::size_t size = libdeflate_deflate_compress(trial.get(), filtered[k].data(), part,
                                                           band.data.data(), band.data.size());
      if (size < least) {
        least = size;
        chosen = k;
      }
    }
  }
  const PixelBytes& kept = filtered[chosen];
  band.filteredBytes = kept.size();
  band.adler = libdeflate_adler32(1, kept.data(), kept.size());

  Compressor compressor(libdeflate_alloc_compressor(kDeflateLevel[level]),
                        libdeflate_free_compressor);
  if (!compressor) {
    band.ok = false;
    return;
  }
  // Room for the worst case and the empty stored block.
  band.data.resize(libdeflate_deflate_compress_bound(compressor.get(), kept.size()) + 5);
  const std::size_t size = libdeflate_deflate_compress(compressor.get(), kept.data(), kept.size(),
                                                       band.data.data(), band.data.size());
  band.data.resize(size);
  if (size == 0) {
    band.ok = false;
    return;
  }
  if (last) return;
  std::size_t lastBlockBit = 0;
  int unusedBits = 0;
  if (!FindLastBlock(band.data.data(), size, lastBlockBit, unusedBits)) {
    band.ok = false;
    return;
  }
  band.data[lastBlockBit / 8] &= static_cast<std::uint8_t>(~(1u << (lastBlockBit % 8)));
  // The stored block's three header bits, all zero, go into the last byte's
  // unused bits if they fit there, else into a byte of their own; then its
  // length, 0, and the length's complement.
  band.data.back() &= static_cast<std::uint8_t>(0xFF >> unusedBits);
  if (unusedBits < 3) band.data.push_back(0);
  band.data.insert(band.data.end(), {0x00, 0x00, 0xFF, 0xFF});
}

// The zlib stream into IDAT chunks of at most kIdatBytes: a reader that takes
// a chunk at a time still gets the rows of a file cut short.
constexpr std::size_t kIdatBytes = 64 * 1024;

class IdatWriter {
 public:
  explicit IdatWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Append(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      if (start_ == kNone) {
        start_ = out_.size();
        out_.insert(out_.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
      }
      const std::size_t held = out_.size() - start_ - 8;
      const std::size_t n = std::min(size, kIdatBytes - held);
      out_.insert(out_.end(), data, data + n);
      data += n;
      size -= n;
      if (held + n == kIdatBytes) Close();
    }
  }
  void Close() {
    if (start_ == kNone) return;
    const std::size_t size = out_.size() - start_ - 8;
    Put32(&out_[start_], static_cast<std::uint32_t>(size));
    const std::uint32_t crc = ChunkCrc("IDAT", &out_[start_ + 8], size);
    Append32(out_, crc);
    start_ = kNone;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::uint8_t>& out_;
  std::size_t start_ = kNone;
};

}  // namespace

bool LooksLikePng(FileBytes head) {
  return head.size() >= sizeof kSignature && std::equal(kSignature, kSignature + 8, head.begin());
}

std::optional<Decoded> DecodePng(FileBytes file, const DecodeOptions& options, std::string* why) {
  Context ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) {
    SetWhy(why, "out of memory");
    return std::nullopt;
  }
  spng_ctx* c = ctx.get();
  spng_set_png_buffer(c, file.data(), file.size());
  // The picture's rows must stay within an int's reach.
  constexpr std::uint32_t kMostSide = INT_MAX / 4;
  spng_set_image_limits(c, kMostSide, kMostSide);
  spng_set_chunk_limits(c, kChunkLimit, kChunkCacheLimit);
  // A damaged critical chunk stops the decoding, a damaged ancillary one is
  // left out.
  spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);

  spng_ihdr ihdr{};
  if (const int error = spng_get_ihdr(c, &ihdr)) {
    SetWhy(why, LooksLikePng(file) ? ReasonOf(error) : "not a PNG file");
    return std::nullopt;
  }
  const std::int64_t w = ihdr.width, h = ihdr.height;
  if (w * h > options.maxPixels) {
    SetWhy(why, TooLargeReason(w, h));
    return std::nullopt;
  }
  if (!HasImageData(file)) {
    SetWhy(why, "PNG data missing");
    return std::nullopt;
  }
  // A few bytes claiming a large picture: refused before anything is
  // allocated for it, lenient or not.
  if (FilteredBytes(ihdr) > static_cast<std::int64_t>(file.size()) * kMostInflation) {
    SetWhy(why, "PNG data end too early");
    return std::nullopt;
  }

  const bool sixteen = ihdr.bit_depth == 16;
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(c, &trns) == 0;
  const bool alpha = hasTrns || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  const int format = sixteen ? SPNG_FMT_RGBA16 : alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  const int pixelBytes = sixteen ? 8 : alpha ? 4 : 3;
  // Passes of an interlaced file leave a cut one's pixels unset here and
  // there; the other files' rows come whole, in order.
  Decoded decoded;
  decoded.picture = interlaced ? Picture(static_cast<int>(w), static_cast<int>(h))
                               : Picture::ForOverwrite(static_cast<int>(w), static_cast<int>(h));
  // So far the library has read the chunks before the image data only: it
  // takes over from there when our own reading gives up.
  if (format == SPNG_FMT_RGB8 && !interlaced && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR &&
      DecodeRgb8Directly(file, decoded.picture)) {
    ReadMetadata(c, file, decoded.metadata);
    return decoded;
  }
  if (const int error =
          spng_decode_image(c, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
    SetWhy(why, ReasonOf(error));
    return std::nullopt;
  }

  RowBuffer& pixels = decoded.picture.pixels;
  // 8-bit red-green-blue rows go straight into the picture; the others
  // through one row in the library's format.
  const bool direct = format == SPNG_FMT_RGB8 && !interlaced;
  void (*put)(const std::uint8_t*, std::uint8_t*) = sixteen ? PutRgba16
                                                    : alpha ? PutRgba8
                                                            : PutRgb8;
  const std::size_t rowBytes = static_cast<std::size_t>(pixelBytes) * w;
  std::vector<std::uint8_t> row(direct ? 0 : rowBytes);
  int error = 0;
  int rowsDone = 0;
  for (;;) {
    spng_row_info info{};
    if ((error = spng_get_row_info(c, &info)) != 0) break;
    std::uint8_t* to = pixels.Row(pixels.height - 1 - static_cast<int>(info.row_num));
    if (direct) {
      error = spng_decode_row(c, to, rowBytes);
      if (error != 0 && error != SPNG_EOI) break;
      for (std::int64_t x = 0; x < w; ++x) std::swap(to[3 * x], to[3 * x + 2]);
    } else {
      error = spng_decode_row(c, row.data(), rowBytes);
      if (error != 0 && error != SPNG_EOI) break;
      const int pass = interlaced ? info.pass : 6;
      for (std::int64_t x = kPassX[pass]; x < w; x += kPassStepX[pass])
        put(&row[x * pixelBytes], to + 3 * x);
    }
    ++rowsDone;
    if (error == SPNG_EOI) break;
  }
  // The chunks after the image data, up to the end.
  if (error == SPNG_EOI) error = spng_decode_chunks(c);
  if (error != 0 && error != SPNG_EOI) {
    const std::string reason = ReasonOf(error);
    if (!options.lenient) {
      SetWhy(why, reason);
      return std::nullopt;
    }
    decoded.warning = reason;
    if (!interlaced)
      for (int y = rowsDone; y < h; ++y) std::memset(pixels.Row(pixels.height - 1 - y), 0, 3 * w);
  }
  ReadMetadata(c, file, decoded.metadata);
  return decoded;
}

bool EncodePng(const Picture& picture, const EncodeOptions& options, std::vector<std::uint8_t>& out,
               std::string* why) {
  const RowBuffer& pixels = picture.pixels;
  out.clear();
  if (pixels.Empty()) {
    SetWhy(why, "empty picture");
    return false;
  }
  const int level = std::clamp(options.pngCompression, 0, 9);
  const bool grey = options.pngGreyWhenGrey && IsGrey(pixels);
  const std::size_t filteredRow = static_cast<std::size_t>(grey ? 1 : 3) * pixels.width + 1;
  const int bandRows =
      static_cast<int>(std::clamp<std::size_t>(kBandBytes / filteredRow, 1, pixels.height));
  const int bandCount = (pixels.height + bandRows - 1) / bandRows;
  std::vector<Band> bands(bandCount);
  tbb::parallel_for(0, bandCount, [&](int b) {
    const int first = b * bandRows;
    const int end = std::min(pixels.height, first + bandRows);
    DeflateBand(pixels, first, end, grey, b == bandCount - 1, level, bands[b]);
  });
  std::uint32_t adler = 1;
  std::size_t total = 0;
  for (const Band& band : bands) {
    if (!band.ok) {
      SetWhy(why, "PNG compression failed");
      return false;
    }
    adler = static_cast<std::uint32_t>(adler32_combine(adler, band.adler, band.filteredBytes));
    total += band.data.size();
  }

  const PictureMetadata* metadata = options.metadata;
  // A grey file holds a grey profile, a colour one an RGB profile.
  const std::vector<std::uint8_t> icc =
      metadata ? ProfileForModel(metadata->icc, grey) : std::vector<std::uint8_t>();
  out.reserve(total + total / kIdatBytes * 12 + 128 +
              (metadata ? icc.size() + metadata->exif.size() + metadata->xmp.size() : 0));
  out.assign(kSignature, kSignature + 8);
  std::vector<std::uint8_t> ihdr(13, 0);
  Put32(&ihdr[0], static_cast<std::uint32_t>(pixels.width));
  Put32(&ihdr[4], static_cast<std::uint32_t>(pixels.height));
  ihdr[8] = 8;             // bits per sample
  ihdr[9] = grey ? 0 : 2;  // grey, or red, green, blue
  AppendChunk(out, "IHDR", ihdr);
  if (!icc.empty()) {
    const char name[] = "ICC profile";
    std::vector<std::uint8_t> iccp(name, name + sizeof name);  // with its 0
    iccp.push_back(0);                                         // deflate
    uLongf size = compressBound(icc.size());
    const std::size_t at = iccp.size();
    iccp.resize(at + size);
    if (compress2(&iccp[at], &size, icc.data(), icc.size(), 9) != Z_OK) {
      SetWhy(why, "PNG compression failed");
      return false;
    }
    iccp.resize(at + size);
    AppendChunk(out, "iCCP", iccp);
  }
  // The picture's resolution, or 96 dpi as our other writers give.
  const bool hasDpi = metadata && metadata->xDpi > 0 && metadata->yDpi > 0;
  std::vector<std::uint8_t> phys(9, 0);
  Put32(&phys[0], static_cast<std::uint32_t>(std::lround((hasDpi ? metadata->xDpi : 96) / 0.0254)));
  Put32(&phys[4], static_cast<std::uint32_t>(std::lround((hasDpi ? metadata->yDpi : 96) / 0.0254)));
  phys[8] = 1;  // metres
  AppendChunk(out, "pHYs", phys);
  if (metadata && !metadata->exif.empty()) AppendChunk(out, "eXIf", metadata->exif);
  if (metadata && !metadata->xmp.empty()) {
    // Keyword, no compression, no language, no translated keyword.
    static constexpr char kXmpHead[] = "XML:com.adobe.xmp\0\0\0\0\0";
    std::vector<std::uint8_t> itxt(kXmpHead, kXmpHead + sizeof kXmpHead - 1);
    itxt.insert(itxt.end(), metadata->xmp.begin(), metadata->xmp.end());
    AppendChunk(out, "iTXt", itxt);
  }

  // The zlib header (deflate, 32 KB window, no dictionary, the level's
  // hint), the bands, the Adler-32 of the whole data.
  const std::uint8_t hint = level == 0 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  std::uint8_t header[2] = {0x78, static_cast<std::uint8_t>(hint << 6)};
  header[1] += static_cast<std::uint8_t>((31 - (header[0] * 256 + header[1]) % 31) % 31);
  std::uint8_t trailer[4];
  Put32(trailer, adler);
  IdatWriter idat(out);
  idat.Append(header, 2);
  for (const Band& band : bands) idat.Append(band.data.data(), band.data.size());
  idat.Append(trailer, 4);
  idat.Close();
  AppendChunk(out, "IEND", {});
  return true;
}

}  // namespace rfx
