// SPDX-License-Identifier: MIT
#include "files/bmp.h"

#include <sys/uio.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/file_pieces.h"
#include "files/reasons.h"

namespace rfx {

namespace {

// Reads and writes BMP files. Plain 24-bit files that ParseDirectBmp accepts are copied by
// ReadRows, from a descriptor for ReadBmp or from memory for DecodeBmp. DecodeBmpFile takes the
// other kinds too: ParseBmp checks the header and builds the palette, then RowDecoder draws
// uncompressed rows in parallel or DecodeRunLength follows the run-length codes in order. Pictures
// keep the bottom row first, as BMP normally does, so only top-down files have their rows turned
// round. The little-endian readers check no bounds; their callers must check the size first.
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

int U16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | (d[at + 1] << 8); }

// Lowest byte first: 54 in 4 bytes becomes 54, 0, 0, 0. bytes may be at most 4, since a shift by
// 32 or more is undefined.
void PutLE(std::uint8_t* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rows of a top-down file are placed a batch at a time.
constexpr int kRowBatch = 1024;

// The size and completeness checks, then the rows read by fill(offset,
// places) into a new picture whose row padding is 0 whatever the file held.
template <class Fill>
std::optional<Picture> ReadRows(std::int64_t fileSize, const BmpLayout& layout,
                                std::int64_t maxPixels, std::string* why, Fill fill) {
  const std::int64_t w = layout.width, h = layout.height;
  if (w <= 0 || h <= 0) {
    SetWhy(why, "not a BMP file");
    return std::nullopt;
  }
  // ParseDirectBmp gives sides below 2^31, so their product fits in 64 bits.
  if (w * h > maxPixels) {
    SetWhy(why, TooLargeReason(w, h));
    return std::nullopt;
  }
  const std::int64_t stride = RowStride(static_cast<int>(w));
  // Checked before the picture is allocated, so a short file claiming a huge size costs no memory.
  // The padding of the last row must be there too.
  if (layout.pixelOffset < 0 || fileSize - layout.pixelOffset < stride * h) {
    SetWhy(why, "truncated BMP file");
    return std::nullopt;
  }
  Picture picture = Picture::ForOverwrite(static_cast<int>(w), static_cast<int>(h));
  RowBuffer& pixels = picture.pixels;
  // File row i is picture row i, or row h - 1 - i when the file stores the
  // top row first.
  std::vector<iovec> places;
  bool whole = true;
  if (!layout.topDown) {
    // The picture holds its rows in the file's order, padding included, so one read fills the
    // whole buffer.
    places = {{pixels.bytes.data(), pixels.bytes.size()}};
    whole = fill(layout.pixelOffset, places);
  } else {
    // Each batch is one stretch of the file scattered over rows in falling order. With 2000 rows,
    // file rows 0 to 1023 go to picture rows 1999 to 976, then 1024 to 1999 go to 975 to 0. A
    // failed batch ends the loop.
    for (int i = 0; whole && i < pixels.height; i += kRowBatch) {
      places.clear();
      for (int k = i; k < std::min(i + kRowBatch, pixels.height); ++k)
        places.push_back({pixels.Row(pixels.height - 1 - k), static_cast<std::size_t>(stride)});
      whole = fill(layout.pixelOffset + i * stride, places);
    }
  }
  if (!whole) {
    SetWhy(why, "truncated BMP file");
    return std::nullopt;
  }
  // The copy brought the file's padding bytes along; WriteBmp writes the buffer whole, so they
  // would otherwise reach its output.
  const int pixelBytes = 3 * pixels.width, padding = pixels.stride - pixelBytes;
  if (padding > 0)
    for (int r = 0; r < pixels.height; ++r)
      std::memset(pixels.Row(r) + pixelBytes, 0, static_cast<std::size_t>(padding));
  return picture;
}

}  // namespace

// Accepts only files whose rows ReadRows can copy unchanged: one plane, 24 bits, no compression.
// An empty result does not mean a bad file, only one that needs DecodeBmpFile or is no BMP.
std::optional<BmpLayout> ParseDirectBmp(std::span<const std::uint8_t> head) {
  if (head.size() < kBmpHeaderBytes || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  const std::uint32_t infoSize = U32(head, 14);
  if (infoSize != 40 && infoSize != 108 && infoSize != 124) return std::nullopt;
  const auto width = static_cast<std::int32_t>(U32(head, 18));
  const auto height = static_cast<std::int32_t>(U32(head, 22));
  // A negative height means the top row is stored first. INT32_MIN is refused because std::abs of
  // it would overflow.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  if (U16(head, 26) != 1 || U16(head, 28) != 24 || U32(head, 30) != 0) return std::nullopt;
  const std::int64_t offset = U32(head, 10);
  // This also refuses an offset of 0, which ParseBmp instead takes to mean that the pixels follow
  // the header and palette.
  if (offset < 14 + static_cast<std::int64_t>(infoSize)) return std::nullopt;
  return BmpLayout{width, std::abs(height), height < 0, offset};
}

// Compares the size the header claims with the length of the file, without reading pixels. False
// can also mean that it cannot tell: no BMP, a header under 40 bytes, or compressed data whose
// length does not follow from the size.
bool BmpIsTruncated(std::span<const std::uint8_t> head, std::int64_t fileSize) {
  if (head.size() < 34 || head[0] != 'B' || head[1] != 'M') return false;
  if (U32(head, 14) < 40) return false;
  // Widened to 64 bits before std::abs, so even INT32_MIN has a positive counterpart.
  const std::int64_t width = static_cast<std::int32_t>(U32(head, 18));
  const std::int64_t height = static_cast<std::int32_t>(U32(head, 22));
  const int bits = U16(head, 28);
  const std::uint32_t compression = U32(head, 30);
  if (compression != 0 && compression != 3) return false;
  // Rows are padded to whole 4-byte units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
  // units, 32 bytes.
  const std::int64_t stride = (std::abs(width) * bits + 31) / 32 * 4;
  const std::int64_t pixelBytes = fileSize - static_cast<std::int64_t>(U32(head, 10));
  // Rows that fit, counted by division: the product could pass 64 bits.
  if (pixelBytes < 0) return true;
  // With 32-byte rows and 3000 bytes of pixels, 93 whole rows fit, so a height of 100 is
  // truncated. A stride of 0, from no width or no bits, must not be divided by.
  return stride > 0 && std::abs(height) > pixelBytes / stride;
}

std::optional<Picture> ReadBmp(int fd, std::int64_t fileSize, const BmpLayout& layout,
                               std::int64_t maxPixels, std::string* why) {
  return ReadRows(fileSize, layout, maxPixels, why,
                  [fd](std::int64_t offset, std::vector<iovec>& places) {
                    // ReadRows fills the list afresh for each call, so a change made to it here
                    // does not carry over to the next batch.
                    return ReadPieces(fd, offset, places);
                  });
}

std::optional<Picture> DecodeBmp(std::span<const std::uint8_t> file, const BmpLayout& layout,
                                 std::int64_t maxPixels, std::string* why) {
  return ReadRows(static_cast<std::int64_t>(file.size()), layout, maxPixels, why,
                  [file](std::int64_t offset, const std::vector<iovec>& places) {
                    // Needs no bounds check of its own: ReadRows has already made sure that all
                    // rows lie within the file.
                    const std::uint8_t* from = file.data() + offset;
                    for (const iovec& place : places) {
                      std::memcpy(place.iov_base, from, place.iov_len);
                      from += place.iov_len;
                    }
                    return true;
                  });
}

// ---------------------------------------------------------------------------
// Every other BMP kind

namespace {

// BMP's compression field.
enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One channel of a bit-field pixel: its bits, and the 8-bit value of each
// of their values (value * 255 / largest, rounded) where there are few
// enough of them for a table.
class Channel {
 public:
  Channel() = default;
  explicit Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    // The mask 0x07E0 gives shift 5 and largest 63, so the value 32 becomes (32 * 255 + 31) / 63 =
    // 130.
    shift_ = std::countr_zero(mask);
    largest_ = mask >> shift_;
    // A wider mask would need a huge table, so its values are scaled pixel by pixel in Of.
    if (largest_ <= 0xFFFF) {
      table_.resize(largest_ + 1);
      for (std::uint32_t v = 0; v <= largest_; ++v) table_[v] = Scale(v);
    }
  }
  bool Present() const { return mask_ != 0; }
  // 0 for a channel the file does not have.
  std::uint8_t Of(std::uint32_t pixel) const {
    // Never above largest_, even when the mask has gaps, so the table lookup stays in range.
    const std::uint32_t v = (pixel & mask_) >> shift_;
    // An empty table means either no mask or a wide one. The first must not reach Scale, which
    // would divide by 0.
    return table_.empty() ? (mask_ == 0 ? 0 : Scale(v)) : table_[v];
  }

 private:
  std::uint8_t Scale(std::uint32_t v) const {
    // The product is taken in 64 bits because a 32-bit value times 255 can pass 32; adding half
    // the divisor rounds to nearest.
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + largest_ / 2) / largest_);
  }
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  std::uint32_t largest_ = 0;
  std::vector<std::uint8_t> table_;
};

using Bgr = std::array<std::uint8_t, 3>;

// What ParseBmp hands to the decoders: both sides are positive, the sign of the height lives in
// topDown, and bits and compression are a pair they can draw.
struct BmpFile {
  std::int64_t width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t masks[4] = {};  // red, green, blue, alpha
  std::vector<Bgr> palette;     // every index of the bit depth: black past the file's
  std::size_t paletteSize = 0;  // the colours the file gives
  std::int64_t pixelOffset = 0;
};

std::string Corrupt(const std::string& what) { return "BMP header corrupt: " + what; }

// The header, the colour masks and the palette; the reason when the file
// cannot be a picture this reader draws.
std::optional<BmpFile> ParseBmp(FileBytes d, std::string& why) {
  // Bytes 14 to 17 hold the info header's size, which decides how the rest is read.
  if (d.size() < 18) {
    why = "truncated BMP file";
    return std::nullopt;
  }
  const std::uint32_t infoSize = U32(d, 14);
  // OS/2's second header (64 bytes) starts as the info header does and
  // means the same by compressions 0 to 2.
  const bool known = infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 ||
                     infoSize == 64 || infoSize == 108 || infoSize == 124;
  if (!known) {
    why = "unknown BMP header of " + std::to_string(infoSize) + " bytes";
    return std::nullopt;
  }
  if (d.size() < 14 + infoSize) {
    why = "truncated BMP file";
    return std::nullopt;
  }
  BmpFile f;
  int planes;
  std::size_t paletteAt = 14 + infoSize;
  std::size_t entryBytes = 4;
  std::uint32_t colorsUsed = 0;
  // The oldest header has unsigned 16-bit sides, 3-byte palette entries and no compression field,
  // so compression stays kRgb and the rows are bottom first.
  if (infoSize == 12) {
    f.width = U16(d, 18);
    f.height = U16(d, 20);
    planes = U16(d, 22);
    f.bits = U16(d, 24);
    entryBytes = 3;
  } else {
    f.width = static_cast<std::int32_t>(U32(d, 18));
    f.height = static_cast<std::int32_t>(U32(d, 22));
    planes = U16(d, 26);
    f.bits = U16(d, 28);
    f.compression = U32(d, 30);
    colorsUsed = U32(d, 46);
  }
  if (f.height < 0) {
    f.topDown = true;
    // In 64 bits, so negating the lowest 32-bit value cannot overflow.
    f.height = -f.height;
  }
  if (f.width <= 0 || f.height == 0) {
    why = Corrupt("size " + std::to_string(f.width) + " x " + std::to_string(f.height));
    return std::nullopt;
  }
  if (planes != 1) {
    why = Corrupt(std::to_string(planes) + " planes");
    return std::nullopt;
  }
  const int b = f.bits;
  const std::uint32_t c = f.compression;
  if (c == 4 || c == 5) {
    why = "BMP holding a JPEG or PNG picture not supported";
    return std::nullopt;
  }
  // Only pairs with a decoder pass, which lets the code below and the decoders assume them.
  // Headers of 12 and 64 bytes are kept from the bit fields, as they have no masks at byte 54.
  const bool fits =
      (c == kRgb && (b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32)) ||
      (c == kRle8 && b == 8) || (c == kRle4 && b == 4) ||
      ((c == kBitFields || c == kAlphaBitFields) && (b == 16 || b == 32) && infoSize != 12 &&
       infoSize != 64);
  if (!fits) {
    why = "BMP of " + std::to_string(b) + " bits a pixel with compression " + std::to_string(c) +
          " not supported";
    return std::nullopt;
  }
  if (c == kBitFields || c == kAlphaBitFields) {
    // After an info header of 40 bytes, or inside the later ones.
    const int count = c == kAlphaBitFields || infoSize >= 56 ? 4 : 3;
    // After a 40-byte header the masks push the palette back by 12 or 16 bytes. They start at byte
    // 54 either way, so one loop reads them in both layouts.
    if (infoSize == 40) paletteAt += 4 * count;
    if (d.size() < 54 + 4 * static_cast<std::size_t>(count)) {
      why = "truncated BMP file";
      return std::nullopt;
    }
    for (int k = 0; k < count; ++k) f.masks[k] = U32(d, 54 + 4 * k);
    if (f.masks[0] == 0 && f.masks[1] == 0 && f.masks[2] == 0) {
      why = Corrupt("no colour masks");
      return std::nullopt;
    }
  } else if (b == 16) {
    // 16-bit pixels without masks are 5 bits each of red, green and blue, the top bit unused.
    // 32-bit ones need no masks here: RowDecoder copies their bytes.
    f.masks[0] = 0x7C00;
    f.masks[1] = 0x03E0;
    f.masks[2] = 0x001F;
  }
  // The pixels follow the palette unless the header says where they are.
  f.pixelOffset = U32(d, 10);
  std::size_t entries = 0;
  if (b <= 8) {
    // A count of 0, or one beyond what the bits can index, means a full palette: 256 entries for 8
    // bits.
    entries = colorsUsed > 0 && colorsUsed < (1u << b) ? colorsUsed : 1u << b;
    // For a 40-byte header and 16 colours of 4 bytes the pixels start at 54 + 64 = 118.
    // Conversely, an offset of 118 with 256 colours claimed leaves (118 - 54) / 4 = 16 entries.
    if (f.pixelOffset == 0)
      f.pixelOffset = static_cast<std::int64_t>(paletteAt + entries * entryBytes);
    // A palette that overlaps the pixels ends where they start.
    if (static_cast<std::size_t>(f.pixelOffset) < paletteAt + entries * entryBytes)
      entries = static_cast<std::size_t>(std::max<std::int64_t>(
                    f.pixelOffset - static_cast<std::int64_t>(paletteAt), 0)) /
                entryBytes;
    // Checked after the count has been cut, so only entries that will be read need to be there.
    if (d.size() < paletteAt + entries * entryBytes) {
      why = "truncated BMP file";
      return std::nullopt;
    }
    f.palette.resize(entries);
    for (std::size_t i = 0; i < entries; ++i)
      std::memcpy(f.palette[i].data(), &d[paletteAt + i * entryBytes], 3);
    // Indexes past the palette are drawn black (and said: see PastPalette).
    f.paletteSize = entries;
    // With 2^bits entries, each index a pixel can hold is in range, and the decoders look colours
    // up without a check. paletteSize keeps the file's own count for the warning.
    f.palette.resize(std::size_t{1} << b, Bgr{});
  } else if (f.pixelOffset == 0) {
    f.pixelOffset = static_cast<std::int64_t>(paletteAt);
  }
  // An offset of 0 has been replaced by now, so this concerns only offsets the file gave.
  if (f.pixelOffset < 14 + static_cast<std::int64_t>(infoSize)) {
    why = Corrupt("pixels inside the header");
    return std::nullopt;
  }
  return f;
}

// Writes count pixels of one uncompressed row into to.
class RowDecoder {
 public:
  // Keeps a reference to f, which must outlive the decoder. The masks come red first but pixels
  // are written blue first, hence the reversed order. plain32_ marks pixels whose first three
  // bytes are already blue, green and red.
  explicit RowDecoder(const BmpFile& f)
      : f_(f),
        channels_{Channel(f.masks[2]), Channel(f.masks[1]), Channel(f.masks[0]),
                  Channel(f.masks[3])},
        plain32_(f.bits == 32 && ((f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 &&
                                   f.masks[2] == 0xFF && f.masks[3] == 0) ||
                                  f.compression == kRgb)) {}

  // Const and called from several threads at once, each on its own row. count may be less than the
  // width, for a row cut short.
  void Decode(const std::uint8_t* from, std::uint8_t* to, std::int64_t count) const {
    const int b = f_.bits;
    if (b == 24) {
      std::memcpy(to, from, 3 * static_cast<std::size_t>(count));
    } else if (plain32_) {
      // Blue, green, red and a byte no one reads.
      for (std::int64_t x = 0; x < count; ++x, from += 4, to += 3) std::memcpy(to, from, 3);
    } else if (b <= 8) {
      // The leftmost pixel sits in the highest bits: at 4 bits a pixel, x = 0 takes shift 4 and x
      // = 1 shift 0.
      const int perByte = 8 / b, mask = (1 << b) - 1;
      int highest = 0;
      for (std::int64_t x = 0; x < count; ++x) {
        const int shift = 8 - b * (1 + static_cast<int>(x % perByte));
        const int index = (from[x / perByte] >> shift) & mask;
        highest = std::max(highest, index);
        std::memcpy(to + 3 * x, f_.palette[index].data(), 3);
      }
      // Tested once per call through the highest index, not per pixel. Relaxed order is enough for
      // a flag that is read after the parallel loop has ended.
      if (static_cast<std::size_t>(highest) >= f_.paletteSize)
        pastPalette_.store(true, std::memory_order_relaxed);
    } else {
      const bool alpha = channels_[3].Present();
      for (std::int64_t x = 0; x < count; ++x, to += 3) {
        const std::uint32_t p = b == 16
                                    ? static_cast<std::uint32_t>(U16(FileBytes(from + 2 * x, 2), 0))
                                    : U32(FileBytes(from + 4 * x, 4), 0);
        for (int k = 0; k < 3; ++k) to[k] = channels_[k].Of(p);
        if (alpha) {
          const unsigned a = channels_[3].Of(p);
          // Lays the colour over black, rounding: 200 at alpha 128 gives (25600 + 127) / 255 =
          // 100.
          for (int k = 0; k < 3; ++k) to[k] = static_cast<std::uint8_t>((to[k] * a + 127) / 255);
        }
      }
    }
  }

  // Whether a pixel decoded so far took an index past the file's palette.
  bool PastPalette() const { return pastPalette_.load(std::memory_order_relaxed); }

 private:
  const BmpFile& f_;
  Channel channels_[4];  // blue, green, red, alpha
  bool plain32_;
  mutable std::atomic<bool> pastPalette_{false};
};

// The reason run-length data went wrong, or empty when it drew the picture
// (skipped pixels stay as they are: black); pastPalette tells of an index
// past the file's palette.
std::string DecodeRunLength(FileBytes d, const BmpFile& f, Picture& picture, bool& pastPalette) {
  const std::int64_t w = f.width, h = f.height;
  const bool four = f.compression == kRle4;
  // May lie past the end of the file; the first check in the loop then reports truncation before
  // any byte is read.
  std::size_t at = static_cast<std::size_t>(f.pixelOffset);
  std::int64_t x = 0, y = 0;  // y: file rows done, from the first stored
  // Valid only while y < h, so both places that draw test y first.
  auto row = [&] { return picture.pixels.Row(static_cast<int>(f.topDown ? h - 1 - y : y)); };
  const std::string corrupt = "BMP run-length data corrupt: ";
  for (;;) {
    if (at + 2 > d.size())
      // Every pixel drawn is a whole picture even without the closing escape.
      return y >= h || (y == h - 1 && x == w) ? std::string() : "truncated BMP file";
    const int n = d[at], v = d[at + 1];
    at += 2;
    // A count above 0 repeats one byte's colour. At 4 bits the two halves alternate: count 3 with
    // 0x4A draws 4, 10, 4. Runs may not wrap into the next row.
    if (n > 0) {
      if (y >= h || x + n > w) return corrupt + "a run past the end of a row";
      std::uint8_t* to = row() + 3 * x;
      for (int i = 0; i < n; ++i, to += 3) {
        const int index = four ? (i % 2 == 0 ? v >> 4 : v & 15) : v;
        pastPalette |= static_cast<std::size_t>(index) >= f.paletteSize;
        std::memcpy(to, f.palette[index].data(), 3);
      }
      x += n;
      continue;
    }
    switch (v) {
      case 0:  // end of the row
        // y may reach h, after the last row's end mark, but a further row end is an error.
        if (y >= h) return corrupt + "rows past the last one";
        x = 0;
        ++y;
        break;
      case 1:  // end of the picture
        // The picture may end early; what was not drawn stays black.
        return {};
      case 2: {  // a move right and up
        if (at + 2 > d.size()) return "truncated BMP file";
        x += d[at];
        y += d[at + 1];
        at += 2;
        // Tested after each move, so x and y cannot grow out of bounds. Standing at y == h is
        // allowed only at the start of a row, where nothing more can be drawn.
        if (x > w || y > h || (y == h && x > 0)) return corrupt + "a move past the picture";
        break;
      }
      default: {  // v pixels as they are, padded to an even number of bytes
        // Two pixels share a byte at 4 bits: 5 pixels take 3 bytes, and the pad makes 4.
        const std::size_t bytes = four ? (v + 1) / 2 : v;
        if (y >= h || x + v > w) return corrupt + "a run past the end of a row";
        if (at + bytes > d.size()) return "truncated BMP file";
        std::uint8_t* to = row() + 3 * x;
        for (int i = 0; i < v; ++i, to += 3) {
          const int index =
              four ? (i % 2 == 0 ? d[at + i / 2] >> 4 : d[at + i / 2] & 15) : d[at + i];
          pastPalette |= static_cast<std::size_t>(index) >= f.paletteSize;
          std::memcpy(to, f.palette[index].data(), 3);
        }
        x += v;
        // The pad byte is not required to exist; if the data end before it, the check at the top
        // of the loop ends the decoding.
        at += bytes + (bytes & 1);
        break;
      }
    }
  }
}

}  // namespace

bool LooksLikeBmp(std::span<const std::uint8_t> head) {
  return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

std::optional<Decoded> DecodeBmpFile(FileBytes file, const DecodeOptions& options,
                                     std::string* why) {
  std::string reason;
  const std::optional<BmpFile> parsed = ParseBmp(file, reason);
  if (!parsed) {
    SetWhy(why, reason);
    return std::nullopt;
  }
  const BmpFile& f = *parsed;
  const std::int64_t w = f.width, h = f.height;
  // Compared by division, so the product is never formed; ParseBmp has made sure that w is not 0.
  if (w > options.maxPixels || h > options.maxPixels / w) {
    SetWhy(why, TooLargeReason(w, h));
    return std::nullopt;
  }
  const bool runLength = f.compression == kRle8 || f.compression == kRle4;
  const std::int64_t dataBytes =
      std::max<std::int64_t>(static_cast<std::int64_t>(file.size()) - f.pixelOffset, 0);
  const std::int64_t stride = (w * f.bits + 31) / 32 * 4;
  // How many rows run-length data hold is known only by decoding them, so all are assumed here and
  // DecodeRunLength finds any shortage.
  const std::int64_t rowsHeld = runLength ? h : std::min(h, dataBytes / stride);
  // Checked before the picture is allocated: bytes that could not draw it.
  const bool tooShort = h > dataBytes * kBmpPixelsPerByte / w;
  // Strict reading of uncompressed data is left to the next check, which asks for every row.
  if ((runLength || options.lenient) && tooShort) {
    SetWhy(why, "BMP data too short for " + std::to_string(w) + " x " + std::to_string(h));
    return std::nullopt;
  }
  if (rowsHeld < h && !options.lenient) {
    SetWhy(why, "truncated BMP file");
    return std::nullopt;
  }
  // Strict reading refuses before decoding; lenient reading draws the picture and gives the same
  // reason as a warning.
  if (runLength && f.topDown && !options.lenient) {
    // Run-length pictures are stored bottom row first, always.
    SetWhy(why, Corrupt("run-length rows stored top first"));
    return std::nullopt;
  }

  Decoded decoded;
  Picture& picture = decoded.picture;
  bool pastPalette = false;
  if (runLength) {
    picture = Picture(static_cast<int>(w), static_cast<int>(h));
    reason = DecodeRunLength(file, f, picture, pastPalette);
    if (reason.empty() && f.topDown) reason = Corrupt("run-length rows stored top first");
  } else {
    // Each row is written below, either decoded or blackened, so the pixels need no clearing
    // first.
    picture = Picture::ForOverwrite(static_cast<int>(w), static_cast<int>(h));
    const RowDecoder decoder(f);
    auto pictureRow = [&](std::int64_t i) {
      return picture.pixels.Row(static_cast<int>(f.topDown ? h - 1 - i : i));
    };
    const std::uint8_t* pixels = file.data() + f.pixelOffset;
    // Rows do not depend on each other and each is written by one thread, so they can be split
    // freely.
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, rowsHeld, 64),
                      [&](const tbb::blocked_range<std::int64_t>& rows) {
                        for (std::int64_t i = rows.begin(); i < rows.end(); ++i)
                          decoder.Decode(pixels + i * stride, pictureRow(i), w);
                      });
    if (rowsHeld < h) {
      // The pixels of the row cut through, then black.
      const std::size_t rowBytes = 3 * static_cast<std::size_t>(w);
      for (std::int64_t i = rowsHeld; i < h; ++i) std::memset(pictureRow(i), 0, rowBytes);
      // Whole pixels in the bytes left: 7 bytes at 24 bits give 56 / 24 = 2. Capped at w because
      // the leftover can include part of the padding.
      const std::int64_t partial = std::min(w, (dataBytes - rowsHeld * stride) * 8 / f.bits);
      decoder.Decode(pixels + rowsHeld * stride, pictureRow(rowsHeld), partial);
      reason = "truncated BMP file";
    }
    pastPalette = decoder.PastPalette();
  }
  // An earlier reason, such as truncation, is kept in preference to this one.
  if (reason.empty() && pastPalette)
    reason = "BMP pixels index past the palette of " + std::to_string(f.paletteSize) +
             " colours (drawn black)";
  // From here the picture is drawn but flawed: strict callers get only the reason, lenient ones
  // the picture with a warning.
  if (!reason.empty()) {
    if (!options.lenient) {
      SetWhy(why, reason);
      return std::nullopt;
    }
    decoded.warning = reason;
  }
  return decoded;
}

// Writes a 40-byte info header for 24-bit pixels. The positive height says bottom row first, which
// is how the picture holds its rows; fields not set stay 0, among them the compression.
std::array<std::uint8_t, kBmpHeaderBytes> BmpHeader(const Picture& picture) {
  const RowBuffer& pixels = picture.pixels;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(pixels.stride) * pixels.height;
  std::array<std::uint8_t, kBmpHeaderBytes> header{};
  header[0] = 'B';
  header[1] = 'M';
  PutLE(&header[2], kBmpHeaderBytes + imageSize, 4);
  PutLE(&header[10], kBmpHeaderBytes, 4);
  PutLE(&header[14], 40, 4);
  PutLE(&header[18], static_cast<std::uint32_t>(pixels.width), 4);
  PutLE(&header[22], static_cast<std::uint32_t>(pixels.height), 4);
  PutLE(&header[26], 1, 2);
  PutLE(&header[28], 24, 2);
  PutLE(&header[34], imageSize, 4);
  return header;
}

bool WriteBmp(int fd, const Picture& picture, std::string* why) {
  // A local that the pieces point into, so it must live until the write is done.
  const std::array<std::uint8_t, kBmpHeaderBytes> header = BmpHeader(picture);
  const PixelBytes& bytes = picture.pixels.bytes;
  // Header and pixels in one system call, without gathering them first.
  std::vector<iovec> pieces = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                               {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}};
  if (WritePieces(fd, pieces)) return true;
  // errno is read right after the failed write, before another call can change it.
  SetWhy(why, std::strerror(errno));
  return false;
}

}  // namespace rfx
