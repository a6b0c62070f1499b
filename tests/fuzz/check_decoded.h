// SPDX-License-Identifier: MIT
// What the fuzz targets of the codecs check of every file: it is decoded
// strictly (upright) and leniently (as stored) under a small limit; a
// refusal has a reason, a picture is within the limit and well formed,
// only a lenient decode has a warning, the orientation is 1 to 8. Each
// picture then goes to then(decoded, lenient).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "check_picture.h"
#include "files/codec.h"

namespace rfx::fuzz {

using CodecDecoder = std::optional<Decoded> (*)(FileBytes, const DecodeOptions&, std::string*);

template <class Then>
void CheckDecoded(std::span<const std::uint8_t> file, bool (*looksLike)(FileBytes),
                  CodecDecoder decode, Then&& then) {
  (void)looksLike(file.first(std::min<std::size_t>(file.size(), 64)));
  // A small limit keeps each run quick; the limit itself is part of the test.
  DecodeOptions options;
  options.maxPixels = 1 << 20;
  for (bool lenient : {false, true}) {
    options.lenient = lenient;
    options.autorotate = !lenient;
    std::string why;
    const std::optional<Decoded> decoded = decode(file, options, &why);
    if (!decoded) {
      if (why.empty()) std::abort();
      continue;
    }
    const Picture& picture = decoded->picture;
    if (static_cast<std::int64_t>(picture.Width()) * picture.Height() > options.maxPixels)
      std::abort();
    CheckPicture(picture, picture.Width(), picture.Height());
    if (!lenient && !decoded->warning.empty()) std::abort();
    if (decoded->metadata.orientation < 1 || decoded->metadata.orientation > 8) std::abort();
    then(*decoded, lenient);
  }
}

}  // namespace rfx::fuzz
