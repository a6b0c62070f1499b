// SPDX-License-Identifier: MIT
// The brands of the ftyp box that opens HEIF and AVIF files.
#pragma once

#include <algorithm>
#include <cstring>

#include "files/codec.h"

namespace rfx {

// Whether the file's first box is an ftyp box one of whose brands (the
// major brand, then the compatible ones, as far as head reaches) is one of
// the given four-letter brands.
template <std::size_t N>
bool HasFtypBrand(FileBytes head, const char* const (&brands)[N]) {
  if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const std::size_t boxSize = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) |
                              (std::size_t{head[2]} << 8) | head[3];
  if (boxSize < 16) return false;
  const std::size_t end = std::min(boxSize, head.size());
  auto isOne = [&](std::size_t at) {
    return std::any_of(brands, brands + N,
                       [&](const char* b) { return std::memcmp(head.data() + at, b, 4) == 0; });
  };
  if (isOne(8)) return true;
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (isOne(at)) return true;
  return false;
}

inline constexpr const char* kAvifBrands[] = {"avif", "avis"};

}  // namespace rfx
