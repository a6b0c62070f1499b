// SPDX-License-Identifier: MIT
// The boxes of HEIF and AVIF files (ISO base media file format): the sizes
// their image items claim, read by the HEIF codec before it decodes and by
// the loader before it reads the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace rfx::isobmff {

inline std::uint32_t Big32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The size the ispe property of an image claims. libheif decodes every
// image a picture is made of (tiles, overlaid images) whole before it makes
// the picture of them: none may be larger than the picture may be.
struct Claim {
  std::uint64_t width = 0, height = 0;
  std::uint64_t Area() const { return width * height; }  // 32-bit sides: no overflow
};

// A coded image is the picture padded to whole coding blocks (up to 128
// pixels a side) and cropped afterwards: the least the picture of a claim
// may be.
inline Claim Unpadded(const Claim& claim) {
  constexpr std::uint64_t kPadding = 127;
  return {std::max(claim.width, kPadding + 1) - kPadding,
          std::max(claim.height, kPadding + 1) - kPadding};
}

// What the boxes of a file claim: the largest image, and whether one of
// its images is an overlay, whose canvas size lies in its data where we do
// not look.
struct Claims {
  Claim largest;
  // The pixels of every size declared (of the picture, its tiles, its
  // thumbnails, its alpha and depth images), saturating.
  std::uint64_t total = 0;
  bool overlay = false;
  // Grids: their canvas size is in their data, found through the item
  // locations (iloc) in the file or in the item data box (idat).
  std::vector<std::uint32_t> grids;
  // Items that are no coded image (EXIF, XMP and other metadata): their
  // data is not bounded by the pictures' sizes.
  std::vector<std::uint32_t> metadataItems;
  std::span<const std::uint8_t> locations, itemData;
};

// Whether an item's type is one of a coded image, or of an image made of
// others.
inline bool IsImageType(const std::uint8_t* type) {
  static constexpr const char* kTypes[] = {"hvc1", "av01", "grid", "iovl", "iden",
                                           "jpeg", "avc1", "vvc1", "unci", "j2k1"};
  return std::any_of(std::begin(kTypes), std::end(kTypes),
                     [type](const char* t) { return std::memcmp(type, t, 4) == 0; });
}

// Looks through the boxes of p (the file's top level, or a meta box's
// contents) for the boxes the claims come from.
inline void FindClaims(const std::uint8_t* p, std::size_t n, int depth, Claims& claims) {
  while (n >= 8 && depth < 4) {
    std::uint64_t size = Big32(p);
    std::size_t header = 8;
    if (size == 1 && n >= 16) {
      size = (std::uint64_t{Big32(p + 8)} << 32) | Big32(p + 12);
      header = 16;
    } else if (size == 0) {
      size = n;
    }
    if (size < header || size > n) size = n;
    const std::uint8_t* body = p + header;
    const std::size_t length = static_cast<std::size_t>(size) - header;
    if (std::memcmp(p + 4, "meta", 4) == 0 && length >= 4) {
      FindClaims(body + 4, length - 4, depth + 1, claims);  // after version and flags
    } else if (std::memcmp(p + 4, "iprp", 4) == 0 || std::memcmp(p + 4, "ipco", 4) == 0) {
      FindClaims(body, length, depth + 1, claims);
    } else if (std::memcmp(p + 4, "iinf", 4) == 0 && length >= 6) {
      const std::size_t count = body[0] == 0 ? 2 : 4;  // entry count after version and flags
      if (length >= 4 + count) FindClaims(body + 4 + count, length - 4 - count, depth + 1, claims);
    } else if (std::memcmp(p + 4, "infe", 4) == 0 && length >= 4 &&
               (body[0] == 2 || body[0] == 3)) {
      // version, flags, item id (16 bits, 32 in version 3), protection index, type
      const std::size_t type = body[0] == 2 ? 8 : 10;
      if (length >= type + 4) {
        const std::uint32_t id =
            body[0] == 2 ? (std::uint32_t{body[4]} << 8) | body[5] : Big32(body + 4);
        if (std::memcmp(body + type, "iovl", 4) == 0) claims.overlay = true;
        if (std::memcmp(body + type, "grid", 4) == 0) claims.grids.push_back(id);
        if (!IsImageType(body + type)) claims.metadataItems.push_back(id);
      }
    } else if (std::memcmp(p + 4, "iloc", 4) == 0) {
      claims.locations = {body, length};
    } else if (std::memcmp(p + 4, "idat", 4) == 0) {
      claims.itemData = {body, length};
    } else if (std::memcmp(p + 4, "ispe", 4) == 0 && length >= 12) {
      const Claim claim{Big32(body + 4), Big32(body + 8)};
      if (claim.Area() > claims.largest.Area()) claims.largest = claim;
      claims.total =
          claim.Area() > UINT64_MAX - claims.total ? UINT64_MAX : claims.total + claim.Area();
    }
    p += size;
    n -= static_cast<std::size_t>(size);
  }
}

// Reads an unsigned big-endian number of size bytes (0, 4 or 8; 2 for
// counts) at at, moving at on; false past the end.
inline bool ReadNumber(std::span<const std::uint8_t> from, std::size_t& at, int size,
                       std::uint64_t& v) {
  if (at + size > from.size()) return false;
  v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | from[at + i];
  at += size;
  return true;
}

// Where an item's data lies: in the file (method 0) or the item data box
// (1), from start (its first extent's) on, length bytes in all its extents.
// An extent of length 0 runs to the end of the data.
struct ItemLocation {
  std::uint64_t item = 0, method = 0, start = 0, length = 0;
};

// Calls visit with each item location of an iloc box's contents in turn,
// until it returns false; false when the box ends before its locations do.
template <class Visit>
bool EachItemLocation(std::span<const std::uint8_t> iloc, Visit visit) {
  if (iloc.size() < 8) return false;
  const int version = iloc[0];
  const int offsetSize = iloc[4] >> 4, lengthSize = iloc[4] & 15, baseSize = iloc[5] >> 4;
  const int indexSize = version == 1 || version == 2 ? iloc[5] & 15 : 0;
  std::size_t at = 6;
  std::uint64_t count = 0;
  if (!ReadNumber(iloc, at, version < 2 ? 2 : 4, count)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    ItemLocation location;
    std::uint64_t reference = 0, base = 0, extents = 0;
    if (!ReadNumber(iloc, at, version < 2 ? 2 : 4, location.item)) return false;
    if ((version == 1 || version == 2) && !ReadNumber(iloc, at, 2, location.method)) return false;
    location.method &= 15;
    if (!ReadNumber(iloc, at, 2, reference) || !ReadNumber(iloc, at, baseSize, base) ||
        !ReadNumber(iloc, at, 2, extents))
      return false;
    std::uint64_t index = 0;
    for (std::uint64_t e = 0; e < extents; ++e) {
      std::uint64_t offset = 0, length = 0;
      if (!ReadNumber(iloc, at, indexSize, index) || !ReadNumber(iloc, at, offsetSize, offset) ||
          !ReadNumber(iloc, at, lengthSize, length))
        return false;
      if (e == 0) location.start = base + offset;
      location.length = length == 0 || length > UINT64_MAX - location.length
                            ? UINT64_MAX
                            : location.length + length;
    }
    if (!visit(location)) return true;
  }
  return true;
}

}  // namespace rfx::isobmff
