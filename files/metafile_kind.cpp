// SPDX-License-Identifier: MIT
// Recognising metafiles needs no toolkit; drawing them does (metafile.cpp).
#include <cstdint>

#include "files/metafile.h"

namespace rfx {

namespace {

std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

}  // namespace

MetafileKind DetectMetafile(std::span<const std::uint8_t> head) {
  if (head.size() >= 4 && U32(head, 0) == 0x9AC6CDD7u) return MetafileKind::Wmf;
  if (head.size() >= 44 && U32(head, 0) == 1 && U32(head, 40) == 0x464D4520u)
    return MetafileKind::Emf;
  if (head.size() >= 18) {
    const int type = head[0] | (head[1] << 8);
    const int headerWords = head[2] | (head[3] << 8);
    const int version = head[4] | (head[5] << 8);
    if ((type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300))
      return MetafileKind::Wmf;
  }
  return MetafileKind::None;
}

std::optional<std::int64_t> MetafileBytes(std::span<const std::uint8_t> head) {
  switch (DetectMetafile(head)) {
    case MetafileKind::Emf:  // nBytes of the header record
      return head.size() >= 52 ? std::optional<std::int64_t>(U32(head, 48)) : std::nullopt;
    case MetafileKind::Wmf: {
      // The size in 16-bit words of the records from the standard header
      // on, after the placeable header where there is one.
      const std::size_t standard = U32(head, 0) == 0x9AC6CDD7u ? 22 : 0;
      if (head.size() < standard + 10) return std::nullopt;
      return static_cast<std::int64_t>(standard) + 2 * std::int64_t{U32(head, standard + 6)};
    }
    case MetafileKind::None:
      break;
  }
  return std::nullopt;
}

}  // namespace rfx
