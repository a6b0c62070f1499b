// SPDX-License-Identifier: MIT
// What the fuzz targets of the library codecs share: a file decoded both
// strictly and leniently, each picture checked, the two agreeing where the
// file is whole, and (where the library has an encoder) the picture
// written and read back unchanged.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "check_picture.h"
#include "files/codec.h"

namespace rfx::fuzz {

using Decoder = std::optional<Decoded> (*)(FileBytes, const DecodeOptions&, std::string*);
using Encoder = bool (*)(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&,
                         std::string*);

inline void CheckDecoded(const Decoded& decoded, std::int64_t limit) {
  const Picture& picture = decoded.picture;
  CheckPicture(picture, picture.Width(), picture.Height());
  if (picture.Width() <= 0 || picture.Height() <= 0) std::abort();
  if (std::int64_t{picture.Width()} * picture.Height() > limit) std::abort();
  if (decoded.metadata.orientation < 1 || decoded.metadata.orientation > 8) std::abort();
}

inline void DecodeBothWays(const std::uint8_t* data, std::size_t size, Decoder decode,
                           Encoder encode = nullptr, EncodeOptions encodeOptions = {}) {
  const FileBytes file(data, size);
  // A small limit keeps each run quick.
  DecodeOptions options;
  options.maxPixels = 1 << 22;
  std::string why;
  const std::optional<Decoded> strict = decode(file, options, &why);
  if (strict) {
    CheckDecoded(*strict, options.maxPixels);
    if (!strict->warning.empty()) std::abort();
  } else if (why.empty()) {
    std::abort();
  }
  options.lenient = true;
  std::string lenientWhy;
  const std::optional<Decoded> lenient = decode(file, options, &lenientWhy);
  if (lenient) CheckDecoded(*lenient, options.maxPixels);
  if (strict && (!lenient || !(lenient->picture == strict->picture) || !lenient->warning.empty()))
    std::abort();
  if (!strict || !encode) return;

  std::vector<std::uint8_t> bytes;
  encodeOptions.metadata = &strict->metadata;
  // A picture past the encoder's format (a WebP canvas wider than a
  // WebP image may be) is refused, for that reason only.
  if (!encode(strict->picture, encodeOptions, bytes, &why)) {
    if (why.rfind("picture too large", 0) == 0) return;
    std::abort();
  }
  options.lenient = false;
  const std::optional<Decoded> back = decode(bytes, options, &why);
  if (!back || !(back->picture == strict->picture)) std::abort();
}

}  // namespace rfx::fuzz
