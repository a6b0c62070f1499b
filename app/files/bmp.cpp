// SPDX-License-Identifier: MIT
#include "app/files/bmp.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/files/file_pieces.h"
#include "app/files/reasons.h"

namespace rfx {

namespace {

// Reads and writes uncompressed 24-bit BMP files, whose padded blue, green, red rows match a
// Picture's own memory, so rows move in bulk without conversion. ParseDirectBmp decides from the
// header whether a file can go this way; its BmpLayout then steers ReadBmp for a descriptor or
// DecodeBmp for bytes in memory, both through ReadRows. BmpIsTruncated and BmpRleTooShort compare
// header and file size for other kinds of BMP too. Header numbers are stored lowest byte first.
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

int U16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | (d[at + 1] << 8); }

// The lowest byte goes first: 54 in 4 bytes is 54, 0, 0, 0.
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
  // Tested before the picture is allocated, so a header that claims a huge size costs no memory.
  if (w * h > maxPixels) {
    SetWhy(why, TooLargeReason(w, h));
    return std::nullopt;
  }
  const std::int64_t stride = RowStride(static_cast<int>(w));
  // Rows count with their padding: a width of 5 has 15 pixel bytes in a stride of 16, so 2 rows
  // need 32 bytes after the offset. Extra bytes at the end are accepted. DecodeBmp's fill relies
  // on this test.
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
  // Bottom-up rows lie in the file as in the picture's buffer, so one piece takes them all.
  if (!layout.topDown) {
    places = {{pixels.bytes.data(), pixels.bytes.size()}};
    whole = fill(layout.pixelOffset, places);
  } else {
    // Rows are read in file order into places that run backwards through the picture. A height of
    // 2500 gives batches starting at 0, 1024 and 2048, the last of 452 rows; a failed read ends
    // the loop.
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
  const int pixelBytes = 3 * pixels.width, padding = pixels.stride - pixelBytes;
  if (padding > 0)
    for (int r = 0; r < pixels.height; ++r)
      std::memset(pixels.Row(r) + pixelBytes, 0, static_cast<std::size_t>(padding));
  return picture;
}

}  // namespace

// An empty result means only that the file cannot be read this direct way, not that it is damaged.
std::optional<BmpLayout> ParseDirectBmp(std::span<const std::uint8_t> head) {
  if (head.size() < kBmpHeaderBytes || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  const std::uint32_t infoSize = U32(head, 14);
  if (infoSize != 40 && infoSize != 108 && infoSize != 124) return std::nullopt;
  const auto width = static_cast<std::int32_t>(U32(head, 18));
  const auto height = static_cast<std::int32_t>(U32(head, 22));
  // A negative height marks a top-down file. INT32_MIN is refused because its absolute value does
  // not fit in an int, and std::abs below needs one that does.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  // One plane, 24 bits a pixel and no compression: other kinds would need converting.
  if (U16(head, 26) != 1 || U16(head, 28) != 24 || U32(head, 30) != 0) return std::nullopt;
  const std::int64_t offset = U32(head, 10);
  // The pixels must start after the 14-byte file header and the info header, so at 54 or later
  // when the latter has 40 bytes.
  if (offset < 14 + static_cast<std::int64_t>(infoSize)) return std::nullopt;
  return BmpLayout{width, std::abs(height), height < 0, offset};
}

// False means only that nothing was proved: short heads, older headers and compressed files also
// give it.
bool BmpIsTruncated(std::span<const std::uint8_t> head, std::int64_t fileSize) {
  if (head.size() < 34 || head[0] != 'B' || head[1] != 'M') return false;
  if (U32(head, 14) < 40) return false;
  const std::int64_t width = static_cast<std::int32_t>(U32(head, 18));
  const std::int64_t height = static_cast<std::int32_t>(U32(head, 22));
  const int bits = U16(head, 28);
  const std::uint32_t compression = U32(head, 30);
  // Kinds 0 (plain) and 3 (bit masks) have rows of a fixed length; for the others the size proves
  // nothing here.
  if (compression != 0 && compression != 3) return false;
  // Rounds the row up to whole groups of 32 bits: 5 pixels of 24 bits are 120 bits, (120 + 31) /
  // 32 is 4, so 16 bytes.
  const std::int64_t stride = (std::abs(width) * bits + 31) / 32 * 4;
  const std::int64_t pixelBytes = fileSize - static_cast<std::int64_t>(U32(head, 10));
  // Rows that fit, counted by division: the product could pass 64 bits.
  if (pixelBytes < 0) return true;
  // With 100 bytes and a stride of 16, 6 rows fit, so a height of 7 is truncated. The test of
  // stride guards the division.
  return stride > 0 && std::abs(height) > pixelBytes / stride;
}

// Run-length data has no fixed size, so the pixels claimed are held against the most that the
// bytes present could give.
std::optional<std::string> BmpRleTooShort(std::span<const std::uint8_t> head,
                                          std::int64_t fileSize) {
  if (head.size() < 34 || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  if (U32(head, 14) < 40) return std::nullopt;
  const std::uint32_t compression = U32(head, 30);
  if (compression != 1 && compression != 2) return std::nullopt;
  const std::int64_t width =
      std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(U32(head, 18))));
  const std::int64_t height =
      std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(U32(head, 22))));
  // An offset beyond the end of the file counts as no data instead of a negative amount.
  const std::int64_t dataBytes = std::max<std::int64_t>(fileSize - U32(head, 10), 0);
  // Compared by division: the product could pass 64 bits.
  if (width == 0 || height <= dataBytes * kRleBmpPixelsPerByte / width) return std::nullopt;
  return "BMP data too short for " + std::to_string(width) + " x " + std::to_string(height);
}

std::optional<Picture> ReadBmp(int fd, std::int64_t fileSize, const BmpLayout& layout,
                               std::int64_t maxPixels, std::string* why) {
  return ReadRows(fileSize, layout, maxPixels, why,
                  [fd](std::int64_t offset, std::vector<iovec>& places) {
                    return ReadPieces(fd, offset, places);
                  });
}

std::optional<Picture> DecodeBmp(std::span<const std::uint8_t> file, const BmpLayout& layout,
                                 std::int64_t maxPixels, std::string* why) {
  return ReadRows(static_cast<std::int64_t>(file.size()), layout, maxPixels, why,
                  [file](std::int64_t offset, const std::vector<iovec>& places) {
                    const std::uint8_t* from = file.data() + offset;
                    for (const iovec& place : places) {
                      std::memcpy(place.iov_base, from, place.iov_len);
                      from += place.iov_len;
                    }
                    return true;
                  });
}

std::array<std::uint8_t, kBmpHeaderBytes> BmpHeader(const Picture& picture) {
  const RowBuffer& pixels = picture.pixels;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(pixels.stride) * pixels.height;
  // Starts as zeros, so the fields not set below, compression among them, stay 0.
  std::array<std::uint8_t, kBmpHeaderBytes> header{};
  header[0] = 'B';
  header[1] = 'M';
  // A 2 x 2 picture has a stride of 8 and 16 image bytes, so the file size is 54 + 16 = 70.
  PutLE(&header[2], kBmpHeaderBytes + imageSize, 4);
  PutLE(&header[10], kBmpHeaderBytes, 4);
  PutLE(&header[14], 40, 4);
  PutLE(&header[18], static_cast<std::uint32_t>(pixels.width), 4);
  // A positive height says that the bottom row comes first, as in the buffer WriteBmp sends.
  PutLE(&header[22], static_cast<std::uint32_t>(pixels.height), 4);
  PutLE(&header[26], 1, 2);
  PutLE(&header[28], 24, 2);
  PutLE(&header[34], imageSize, 4);
  return header;
}

bool WriteBmp(int fd, const Picture& picture, std::string* why) {
  const std::array<std::uint8_t, kBmpHeaderBytes> header = BmpHeader(picture);
  // iovec has no const pointer, hence the casts below; writing only reads the bytes.
  const PixelBytes& bytes = picture.pixels.bytes;
  // Header and pixels in one system call, without gathering them first.
  std::vector<iovec> pieces = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                               {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}};
  if (WritePieces(fd, pieces)) return true;
  // errno must be read before another library call can change it.
  SetWhy(why, std::strerror(errno));
  return false;
}

}  // namespace rfx
