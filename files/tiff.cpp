// SPDX-License-Identifier: MIT
#include "files/tiff.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/pixel.h"
#include "files/file_pieces.h"
#include "files/reasons.h"
#include "files/tiff_tags.h"

namespace rfx {

namespace {

// Reads and writes the plain kind of TIFF: uncompressed, 8 bits a sample, in strips. Parse turns
// the directory into a layout and gives nothing for a file outside that kind; Read then takes this
// layout, checks the strips against the file size and fills the picture. Both work through FileAt,
// so a descriptor and a block of memory share one code path. WriteTiff works out every offset
// first, then sends the header block and the rows in file order. File rows run from the top in
// red, green, blue, while picture rows run from the bottom in blue, green, red, so both directions
// flip and swap.
std::uint32_t Get(const std::uint8_t* d, int bytes, bool bigEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    value |= static_cast<std::uint32_t>(d[i]) << shift;
  }
  return value;
}

// Low byte first, which has to agree with the "II" mark WriteTiff puts in the header.
void Put(std::uint8_t* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

using namespace tiff;

// Bounds the directory buffer in Parse to 4096 x 12 = 49152 bytes.
constexpr int kMaxEntries = 4096;

// Reads n bytes at offset of a file, or of the whole file in memory.
struct FileAt {
  // Negative means that the bytes come from memory instead.
  int fd = -1;
  std::span<const std::uint8_t> memory;
  // The limit for reads of either kind; for memory it must equal the span's size.
  std::int64_t size = 0;

  bool Read(std::int64_t offset, void* to, std::size_t n) const {
    // Compares n with what is left rather than adding it to offset, so a huge value cannot
    // overflow.
    if (offset < 0 || offset > size || static_cast<std::uint64_t>(size - offset) < n) return false;
    if (fd < 0) {
      // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
      if (n > 0) std::memcpy(to, memory.data() + offset, n);
      return true;
    }
    std::vector<iovec> piece = {{to, n}};
    return ReadPieces(fd, offset, piece);
  }
  // Fills the places from consecutive bytes at offset.
  bool Fill(std::int64_t offset, std::vector<iovec>& places) const {
    // A descriptor's range is not compared with size here; the strip check in the picture reader
    // has done that beforehand.
    if (fd >= 0) return ReadPieces(fd, offset, places);
    for (const iovec& place : places) {
      if (!Read(offset, place.iov_base, place.iov_len)) return false;
      offset += static_cast<std::int64_t>(place.iov_len);
    }
    return true;
  }
};

// The 16- or 32-bit values of an entry, none when the entry holds another
// type or its values lie past the end of the file.
std::optional<std::vector<std::uint32_t>> ReadValues(const FileAt& file, const TiffValues& values,
                                                     bool bigEndian) {
  if (values.type != kShort && values.type != kLong) return std::nullopt;
  const int size = values.type == kShort ? 2 : 4;
  // In 64 bits, since a count near 2^32 times 4 does not fit in 32.
  const std::int64_t bytes = static_cast<std::int64_t>(values.count) * size;
  // Checked before allocating: the count is the file's word.
  if (values.at < 0 || values.at > file.size || file.size - values.at < bytes) return std::nullopt;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
  if (!file.Read(values.at, raw.data(), raw.size())) return std::nullopt;
  std::vector<std::uint32_t> out(values.count);
  // Each value is widened to 32 bits, so callers need not know which of the two types the file
  // used.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Get(&raw[i * size], size, bigEndian);
  return out;
}

// Gives none for a damaged file and for a valid one with a feature the direct reader lacks; the
// two are not told apart. Strip tables are located here but not loaded.
std::optional<TiffLayout> Parse(const FileAt& file) {
  std::uint8_t header[8];
  if (!file.Read(0, header, sizeof header) || !LooksLikeTiff(header)) return std::nullopt;
  TiffLayout layout;
  const bool be = layout.bigEndian = header[0] == 'M';
  const std::int64_t directory = Get(header + 4, 4, be);
  std::uint8_t countBytes[2];
  // The header takes the first 8 bytes, so a directory cannot start inside it.
  if (directory < 8 || !file.Read(directory, countBytes, 2)) return std::nullopt;
  const int count = static_cast<int>(Get(countBytes, 2, be));
  if (count == 0 || count > kMaxEntries) return std::nullopt;
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(count) * 12);
  if (!file.Read(directory + 2, entries.data(), entries.size())) return std::nullopt;

  // The defaults of the tags a file may leave out; BitsPerSample's is 1.
  std::uint32_t width = 0, height = 0, compression = 1, photometric = UINT32_MAX, samples = 1;
  // A missing RowsPerStrip means that all rows are in one strip; the largest value is cut to the
  // height below.
  std::uint32_t rowsPerStrip = UINT32_MAX, planar = 1, orientation = 1, fillOrder = 1;
  std::uint32_t predictor = 1;
  // bitsAre8 starts false because a missing BitsPerSample means 1 bit. Photometric has no default
  // either: its UINT32_MAX start value fails the test below.
  bool bitsAre8 = false, sampleFormatIsUnsigned = true, hasOffsets = false, hasBytes = false;
  // The tags that hold one number of the layout.
  const std::pair<Tag, std::uint32_t*> numbers[] = {{kWidth, &width},
                                                    {kHeight, &height},
                                                    {kCompression, &compression},
                                                    {kPhotometric, &photometric},
                                                    {kFillOrder, &fillOrder},
                                                    {kOrientation, &orientation},
                                                    {kSamplesPerPixel, &samples},
                                                    {kRowsPerStrip, &rowsPerStrip},
                                                    {kPlanarConfig, &planar},
                                                    {kPredictor, &predictor}};
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = &entries[static_cast<std::size_t>(i) * 12];
    const int tag = static_cast<int>(Get(entry, 2, be));
    TiffValues values{static_cast<int>(Get(entry + 2, 2, be)), Get(entry + 4, 4, be), 0};
    // Types other than the 16-bit one are counted as 4 bytes wide. That is harmless for the rest,
    // as ReadValues refuses them and unlisted tags are skipped.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(values.count) * (values.type == kShort ? 2 : 4);
    // Values of up to 4 bytes sit in the entry itself, longer ones at the offset stored there.
    // With the directory at 8, entry 2 has its value at 8 + 2 + 24 + 8 = 42. Keeping a file
    // position in both cases lets ReadValues treat them alike.
    values.at = bytes <= 4 ? directory + 2 + 12 * i + 8 : Get(entry + 8, 4, be);
    // A tag whose value decides the layout, but is no 16- or 32-bit number,
    // leaves the file to the general decoder.
    auto valuesOf = [&]() {
      // A count of 0 would leave front() nothing to return, and the cap of 16 avoids loading a
      // long list for a tag that needs few values.
      return values.count > 0 && values.count <= 16 ? ReadValues(file, values, be) : std::nullopt;
    };
    const auto number = std::find_if(std::begin(numbers), std::end(numbers),
                                     [&](const auto& n) { return n.first == tag; });
    if (number != std::end(numbers)) {
      const auto read = valuesOf();
      if (!read) return std::nullopt;
      *number->second = read->front();
    } else if (tag == kBitsPerSample || tag == kSampleFormat) {
      // One value for every sample, or one for all.
      const std::uint32_t wanted = tag == kBitsPerSample ? 8 : 1;
      const auto read = valuesOf();
      // A missing or unreadable value counts as a mismatch, so the file is refused after the loop.
      const bool ok = read && std::all_of(read->begin(), read->end(),
                                          [&](std::uint32_t v) { return v == wanted; });
      (tag == kBitsPerSample ? bitsAre8 : sampleFormatIsUnsigned) = ok;
    } else if (tag == kStripOffsets || tag == kStripByteCounts) {
      (tag == kStripOffsets ? layout.stripOffsets : layout.stripBytes) = values;
      (tag == kStripOffsets ? hasOffsets : hasBytes) = true;
    } else if (tag == kTileWidth || tag == kTileLength || tag == kTileOffsets ||
               tag == kTileByteCounts || tag == kExtraSamples) {
      // Tiles and extra samples such as alpha have no place in the strip reader.
      return std::nullopt;
    }
  }

  // The layout keeps both sizes as int.
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) return std::nullopt;
  if (compression != 1 || !bitsAre8 || !sampleFormatIsUnsigned || predictor != 1)
    return std::nullopt;
  if (orientation != 1 || fillOrder != 1) return std::nullopt;
  // Three samples must be RGB stored pixel by pixel; otherwise there must be one sample with 0 as
  // black. The planar setting is not tested for one sample, as a single plane reads the same
  // either way.
  if (samples == 3 ? photometric != 2 || planar != 1 : samples != 1 || photometric != 1)
    return std::nullopt;
  if (!hasOffsets || !hasBytes || rowsPerStrip == 0) return std::nullopt;
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  layout.samples = static_cast<int>(samples);
  layout.rowsPerStrip = static_cast<int>(std::min(rowsPerStrip, height));
  // Rounds up without overflow: 100 rows at 30 a strip give 99 / 30 + 1 = 4.
  const std::uint32_t strips = (height - 1) / layout.rowsPerStrip + 1;
  for (const TiffValues* values : {&layout.stripOffsets, &layout.stripBytes}) {
    if (values->type != kShort && values->type != kLong) return std::nullopt;
    // More entries than strips are accepted; the reader takes only the first ones.
    if (values->count < strips) return std::nullopt;
  }
  return layout;
}

// Dots per inch as a TIFF rational: whole numbers as they are, others to
// four decimals; 96 for none.
std::pair<std::uint32_t, std::uint32_t> DpiRational(double dpi) {
  // Written as !(dpi > 0) so that NaN lands here too. The upper limit keeps dpi * 10000 within
  // 1e9, which fits 32 bits.
  if (!(dpi > 0) || dpi > 1e5) return {96, 1};
  std::uint32_t numerator = static_cast<std::uint32_t>(std::lround(dpi * 10000));
  std::uint32_t denominator = 10000;
  // 72.5 becomes 725000 / 10000, and dividing both by 5000 gives 145 / 2.
  const std::uint32_t common = std::gcd(numerator, denominator);
  if (common > 0) numerator /= common, denominator /= common;
  return {numerator, denominator};
}

void SwapRedBlue(std::uint8_t* row, int width) {
  for (int x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
}

// Bytes of the file handled at a time: rows read, then turned into the
// picture's layout while they are still in the cache.
constexpr std::size_t kBatchBytes = 256 * 1024;

std::optional<Picture> Read(const FileAt& file, const TiffLayout& layout, std::int64_t maxPixels,
                            std::string* why) {
  const std::int64_t w = layout.width, h = layout.height;
  // The layout comes from the caller, so what the divisions and row sizes below depend on is
  // tested again.
  if (w <= 0 || h <= 0 || layout.rowsPerStrip <= 0 ||
      (layout.samples != 1 && layout.samples != 3)) {
    SetWhy(why, "not a TIFF file");
    return std::nullopt;
  }
  if (w * h > maxPixels) {
    SetWhy(why, TooLargeReason(w, h));
    return std::nullopt;
  }
  const int rps = layout.rowsPerStrip;
  const std::int64_t strips = (h - 1) / rps + 1;
  TiffValues offsetValues = layout.stripOffsets, byteValues = layout.stripBytes;
  if (offsetValues.count < strips || byteValues.count < strips) {
    SetWhy(why, "truncated TIFF file");
    return std::nullopt;
  }
  // Cuts off surplus entries, so that only the values needed are allocated and read.
  offsetValues.count = byteValues.count = static_cast<std::uint32_t>(strips);
  const auto offsets = ReadValues(file, offsetValues, layout.bigEndian);
  const auto sizes = ReadValues(file, byteValues, layout.bigEndian);
  const std::int64_t rowBytes = w * layout.samples;
  bool whole = offsets && sizes;
  for (std::int64_t s = 0; whole && s < strips; ++s) {
    // The last strip may be shorter: with 100 rows at 30 a strip, strip 3 needs only 10 rows.
    const std::int64_t need = std::min<std::int64_t>(rps, h - s * rps) * rowBytes;
    // Each strip must both declare enough bytes and have them before the end of the file. An
    // offset past the end makes the difference negative and fails as well. All this comes before
    // the picture is allocated.
    whole = (*sizes)[s] >= need && file.size - (*offsets)[s] >= need;
  }
  if (!whole) {
    SetWhy(why, "truncated TIFF file");
    return std::nullopt;
  }

  // Left unfilled because each row is either read below or the whole picture is dropped.
  Picture picture = Picture::ForOverwrite(layout.width, layout.height);
  RowBuffer& pixels = picture.pixels;
  // Rows of 3000 bytes give 262144 / 3000 = 87 a batch, and a row longer than the batch size still
  // gives 1. A colour batch has one iovec per row, so 1024 bounds that list too.
  const int batch = static_cast<int>(std::clamp<std::int64_t>(kBatchBytes / rowBytes, 1, 1024));
  std::vector<std::uint8_t> grey(layout.samples == 1 ? static_cast<std::size_t>(batch * rowBytes)
                                                     : 0);
  std::vector<iovec> places;
  // File row y (from the top) is picture row h - 1 - y.
  for (int y = 0; whole && y < pixels.height;) {
    const std::int64_t strip = y / rps;
    // A batch stops at the end of its strip because the next strip may lie anywhere in the file.
    // With 30 rows a strip and a batch of 87, y = 30 ends at 60.
    const int end = static_cast<int>(std::min<std::int64_t>({y + batch, (strip + 1) * rps, h}));
    const std::int64_t offset = (*offsets)[strip] + (y - strip * rps) * rowBytes;
    places.clear();
    if (layout.samples == 3) {
      // Colour rows are read straight into the picture, the places listed in descending row order
      // to turn it over without a second buffer.
      for (int k = y; k < end; ++k)
        places.push_back({pixels.Row(pixels.height - 1 - k), static_cast<std::size_t>(rowBytes)});
      whole = file.Fill(offset, places);
      for (int k = y; whole && k < end; ++k)
        SwapRedBlue(pixels.Row(pixels.height - 1 - k), pixels.width);
    } else {
      // Grey has one byte a pixel where the picture has three, so it goes through a buffer and is
      // widened from there.
      places.push_back({grey.data(), static_cast<std::size_t>((end - y) * rowBytes)});
      whole = file.Fill(offset, places);
      for (int k = y; whole && k < end; ++k) {
        const std::uint8_t* from = grey.data() + (k - y) * rowBytes;
        std::uint8_t* to = pixels.Row(pixels.height - 1 - k);
        for (int x = 0; x < pixels.width; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
      }
    }
    y = end;
  }
  if (!whole) {
    SetWhy(why, "truncated TIFF file");
    return std::nullopt;
  }
  return picture;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n, std::string* why) {
  // iovec has no const form; the cast only satisfies its type, as the data is a source here.
  std::vector<iovec> piece = {{const_cast<std::uint8_t*>(data), n}};
  if (WritePieces(fd, piece)) return true;
  SetWhy(why, std::strerror(errno));
  return false;
}

// Rows of a strip of the files we write: about 64 KiB, as readers expect.
constexpr std::int64_t kStripBytes = 64 * 1024;

}  // namespace

bool LooksLikeTiff(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return false;
  // 42 is stored in the file's own byte order, so the mark and the number must agree.
  return (head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42);
}

std::optional<TiffLayout> ParseDirectTiff(int fd, std::int64_t fileSize) {
  return Parse(FileAt{fd, {}, fileSize});
}

// The -1 makes FileAt take its bytes from the span.
std::optional<TiffLayout> ParseDirectTiff(std::span<const std::uint8_t> file) {
  return Parse(FileAt{-1, file, static_cast<std::int64_t>(file.size())});
}

// layout should be what ParseDirectTiff gave for this same file, since its strip tables are
// positions in it.
std::optional<Picture> ReadTiff(int fd, std::int64_t fileSize, const TiffLayout& layout,
                                std::int64_t maxPixels, std::string* why) {
  return Read(FileAt{fd, {}, fileSize}, layout, maxPixels, why);
}

std::optional<Picture> DecodeTiff(std::span<const std::uint8_t> file, const TiffLayout& layout,
                                  std::int64_t maxPixels, std::string* why) {
  return Read(FileAt{-1, file, static_cast<std::int64_t>(file.size())}, layout, maxPixels, why);
}

bool WriteTiff(int fd, const Picture& picture, std::string* why, double xDpi, double yDpi) {
  const RowBuffer& pixels = picture.pixels;
  const std::int64_t w = pixels.width, h = pixels.height, rowBytes = 3 * w;
  // Must precede the sums below: a zero width would divide by zero, and a zero height would give
  // clamp an upper bound below its lower one.
  if (pixels.Empty()) {
    SetWhy(why, "empty picture");
    return false;
  }
  // A width of 1000 makes 3000 bytes a row and 65536 / 3000 = 21 rows a strip, so 100 rows need 5
  // strips.
  const std::int64_t rps = std::clamp<std::int64_t>(kStripBytes / rowBytes, 1, h);
  const std::int64_t strips = (h - 1) / rps + 1;
  // Header, directory, the values too long for their entries, pixels.
  constexpr int kEntries = 13;
  // 8 + 2 + 156 + 4 = 170, which puts the bit depths at 170, the resolutions at 178 and 186 and
  // the strip tables at 194.
  const std::int64_t directoryEnd = 8 + 2 + 12 * kEntries + 4;
  const std::int64_t bitsAt = directoryEnd, xResAt = bitsAt + 8, yResAt = xResAt + 8;
  const std::int64_t offsetsAt = yResAt + 8;
  // A single strip needs no tables, as its offset and size fit in their entries. Five strips take
  // 20 bytes for each table, so the pixels start at 234.
  const std::int64_t bytesAt = offsetsAt + (strips > 1 ? 4 * strips : 0);
  const std::int64_t pixelsAt = bytesAt + (strips > 1 ? 4 * strips : 0);
  // Offsets in the file are 32 bits wide, so its total length has to fit as well.
  if (pixelsAt + rowBytes * h > UINT32_MAX) {
    SetWhy(why, "picture too large for a TIFF file");
    return false;
  }
  // Starts zeroed, which covers the two spare bytes after the bit depths and the unused half of a
  // short value.
  std::vector<std::uint8_t> head(static_cast<std::size_t>(pixelsAt));
  std::uint8_t* out = head.data();
  out[0] = out[1] = 'I';
  Put(out + 2, 42, 2);
  Put(out + 4, 8, 4);
  Put(out + 8, kEntries, 2);
  std::uint8_t* entry = out + 10;
  // Appends one 12-byte entry. The number of calls must equal kEntries, and TIFF wants the tags in
  // ascending order, so a new tag means changing the count and choosing its place.
  auto add = [&](Tag tag, Type type, std::int64_t count, std::int64_t value) {
    Put(entry, tag, 2);
    Put(entry + 2, type, 2);
    Put(entry + 4, static_cast<std::uint32_t>(count), 4);
    Put(entry + 8, static_cast<std::uint32_t>(value), type == kShort && count == 1 ? 2 : 4);
    entry += 12;
  };
  const bool oneStrip = strips == 1;
  add(kWidth, kLong, 1, w);
  add(kHeight, kLong, 1, h);
  // Three shorts take 6 bytes, more than the 4 in an entry, so the entry holds their offset.
  add(kBitsPerSample, kShort, 3, bitsAt);
  add(kCompression, kShort, 1, 1);
  add(kPhotometric, kShort, 1, 2);
  add(kStripOffsets, kLong, strips, oneStrip ? pixelsAt : offsetsAt);
  add(kSamplesPerPixel, kShort, 1, 3);
  add(kRowsPerStrip, kLong, 1, rps);
  add(kStripByteCounts, kLong, strips, oneStrip ? rowBytes * h : bytesAt);
  add(kXResolution, kRational, 1, xResAt);
  add(kYResolution, kRational, 1, yResAt);
  add(kPlanarConfig, kShort, 1, 1);
  add(kResolutionUnit, kShort, 1, 2);  // inches
  Put(entry, 0, 4);                    // no further directory
  for (int i = 0; i < 3; ++i) Put(out + bitsAt + 2 * i, 8, 2);
  // One resolution given stands for both.
  if (!(xDpi > 0)) xDpi = yDpi;
  if (!(yDpi > 0)) yDpi = xDpi;
  for (auto [at, dpi] : {std::pair{xResAt, xDpi}, std::pair{yResAt, yDpi}}) {
    const auto [numerator, denominator] = DpiRational(dpi);
    Put(out + at, numerator, 4);
    Put(out + at + 4, denominator, 4);
  }
  if (!oneStrip) {
    // For the 1000 x 100 picture, strip 4 starts at 234 + 4 x 63000 = 252234 and holds the last 16
    // rows, 48000 bytes.
    for (std::int64_t s = 0; s < strips; ++s) {
      Put(out + offsetsAt + 4 * s, static_cast<std::uint32_t>(pixelsAt + s * rps * rowBytes), 4);
      Put(out + bytesAt + 4 * s, static_cast<std::uint32_t>(std::min(rps, h - s * rps) * rowBytes),
          4);
    }
  }
  if (!WriteAll(fd, head.data(), head.size(), why)) return false;

  // Rows top first, red, green, blue, a batch at a time.
  const int batch = static_cast<int>(std::clamp<std::int64_t>(kBatchBytes / rowBytes, 1, h));
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(batch * rowBytes));
  for (int y = 0; y < pixels.height;) {
    const int end = std::min(y + batch, pixels.height);
    std::uint8_t* to = rows.data();
    for (int k = y; k < end; ++k, to += rowBytes)
      SwapRedAndBlue(pixels.Row(pixels.height - 1 - k), to, pixels.width);
    // to stops after the last row converted, so a short final batch writes only its own rows. A
    // failure here leaves the bytes already written in fd.
    if (!WriteAll(fd, rows.data(), static_cast<std::size_t>(to - rows.data()), why)) return false;
    y = end;
  }
  return true;
}

}  // namespace rfx
