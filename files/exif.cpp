// SPDX-License-Identifier: MIT
// The block is edited where it lies, never rebuilt: maker notes hold
// offsets of their own into it, which a block laid out anew would break.
#include "files/exif.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "files/tiff_tags.h"

namespace rfx {

namespace {

using namespace tiff;

constexpr std::uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

// Bytes of one value of field types 1 to 13; 0 for a type we do not know.
constexpr int kTypeBytes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

constexpr std::uint16_t kJpegThumbnail = 0x0201;
constexpr std::uint16_t kPixelXDimension = 0xA002;
constexpr std::uint16_t kPixelYDimension = 0xA003;
constexpr int kMostDepth = 3;

// A TIFF structure in either byte order, its numbers read and written in
// place.
class Structure {
 public:
  explicit Structure(std::vector<std::uint8_t>& bytes)
      : b_(bytes), big_(bytes.size() >= 2 && bytes[0] == 'M') {}

  std::size_t Size() const { return b_.size(); }
  std::uint32_t U16(std::size_t at) const {
    return big_ ? (b_[at] << 8 | b_[at + 1]) : (b_[at + 1] << 8 | b_[at]);
  }
  std::uint32_t U32(std::size_t at) const {
    return big_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
  }
  void Put16(std::size_t at, std::uint32_t v) {
    b_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    b_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    Put16(at + (big_ ? 0 : 2), v >> 16);
    Put16(at + (big_ ? 2 : 0), v & 0xFFFF);
  }

  // The number of entries of the directory at offset, or -1 when it does
  // not lie whole in the block.
  long Entries(std::uint32_t offset) const {
    if (offset < 8 || offset > Size() || Size() - offset < 2) return -1;
    const std::uint32_t count = U16(offset);
    return Size() - offset - 2 >= std::size_t{12} * count ? static_cast<long>(count) : -1;
  }

  // Where the value of the entry at entry lies, and how long it is; an
  // empty range for a type we do not know or a value outside the block.
  std::pair<std::size_t, std::size_t> Value(std::size_t entry) const {
    const std::uint32_t type = U16(entry + 2);
    const std::uint64_t size = type < 14 ? std::uint64_t{U32(entry + 4)} * kTypeBytes[type] : 0;
    if (size <= 4) return {entry + 8, size};
    const std::uint32_t at = U32(entry + 8);
    if (at > Size() || Size() - at < size) return {0, 0};
    return {at, static_cast<std::size_t>(size)};
  }

  // Sets a one-number field of a SHORT or LONG to v, widening a SHORT
  // that v does not fit (the entry holds four bytes either way).
  void SetNumber(std::size_t entry, std::uint32_t v) {
    const std::uint32_t type = U16(entry + 2);
    if (U32(entry + 4) != 1 || (type != kShort && type != kLong)) return;
    if (type == kShort && v <= 0xFFFF) {
      Put16(entry + 8, v);
      return;
    }
    Put16(entry + 2, kLong);
    Put32(entry + 8, v);
  }

 private:
  std::vector<std::uint8_t>& b_;
  bool big_;
};

// What fitting a block finds on its way through the directories.
struct Walk {
  int width = 0, height = 0;
  std::size_t end = 8;  // the end of the last byte the directories use
  std::set<std::uint32_t> visited;
};

// Sets the sizes in the directory at offset and those it points to, and
// notes how far they reach.
void FitDirectory(Structure& s, std::uint32_t offset, int depth, Walk& walk) {
  const long entries = s.Entries(offset);
  if (entries < 0 || depth > kMostDepth || !walk.visited.insert(offset).second) return;
  walk.end = std::max(walk.end, std::min(s.Size(), offset + 2 + 12 * std::size_t(entries) + 4));
  for (long i = 0; i < entries; ++i) {
    const std::size_t entry = offset + 2 + 12 * static_cast<std::size_t>(i);
    const std::uint32_t tag = s.U16(entry);
    const auto [at, size] = s.Value(entry);
    walk.end = std::max(walk.end, at + size);
    if (tag == kWidth || tag == kPixelXDimension) s.SetNumber(entry, walk.width);
    if (tag == kHeight || tag == kPixelYDimension) s.SetNumber(entry, walk.height);
    if ((tag == kExifDirectory || tag == kGpsDirectory || tag == kInteroperabilityDirectory) &&
        size == 4)
      FitDirectory(s, s.U32(at), depth + 1, walk);
  }
}

// Where the thumbnail directory at offset and what it holds begin: the
// block's size when that cannot be told.
std::size_t ThumbnailStart(const Structure& s, std::uint32_t offset) {
  const long entries = s.Entries(offset);
  if (entries < 0) return s.Size();
  std::size_t start = offset;
  for (long i = 0; i < entries; ++i) {
    const std::size_t entry = offset + 2 + 12 * static_cast<std::size_t>(i);
    const auto [at, size] = s.Value(entry);
    if (size > 4) start = std::min(start, at);
    if (s.U16(entry) == kJpegThumbnail && size == 4)
      start = std::min<std::size_t>(start, s.U32(at));
  }
  return start;
}

}  // namespace

std::vector<std::uint8_t> ExifStructureOf(std::span<const std::uint8_t> block) {
  while (block.size() >= sizeof kExifPrefix &&
         std::memcmp(block.data(), kExifPrefix, sizeof kExifPrefix) == 0)
    block = block.subspan(sizeof kExifPrefix);
  if (block.size() < 8) return {};
  const bool little = block[0] == 'I' && block[1] == 'I' && block[2] == 42 && block[3] == 0;
  const bool big = block[0] == 'M' && block[1] == 'M' && block[2] == 0 && block[3] == 42;
  if (!little && !big) return {};
  std::vector<std::uint8_t> bytes(block.begin(), block.end());
  const Structure s(bytes);
  if (s.Entries(s.U32(4)) < 0) return {};
  return bytes;
}

std::vector<std::uint8_t> ExifForOutput(std::span<const std::uint8_t> block, int width,
                                        int height) {
  std::vector<std::uint8_t> bytes = ExifStructureOf(block);
  if (bytes.empty()) return bytes;
  Structure s(bytes);
  const std::uint32_t first = s.U32(4);
  Walk walk;
  walk.width = width;
  walk.height = height;
  FitDirectory(s, first, 0, walk);
  const std::size_t next = first + 2 + 12 * static_cast<std::size_t>(s.Entries(first));
  if (next + 4 > s.Size()) return bytes;
  const std::uint32_t thumbnail = s.U32(next);
  s.Put32(next, 0);
  // Cut only what lies past every byte the picture's own directories use.
  if (thumbnail != 0) {
    const std::size_t start = ThumbnailStart(s, thumbnail);
    if (start >= walk.end && start < bytes.size()) bytes.resize(start);
  }
  return bytes;
}

}  // namespace rfx
