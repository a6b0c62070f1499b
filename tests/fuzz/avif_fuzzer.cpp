// SPDX-License-Identifier: MIT
// libFuzzer target: the AVIF decoder: a picture read is the size the file claims, within the limit,
// and comes back through our encoder the same size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/files/codec.h"
#include "check_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  (void)rfx::LooksLikeAvif(file.first(std::min<std::size_t>(size, 64)));
  // A small limit keeps each run quick; the limit itself is part of the test.
  rfx::DecodeOptions options;
  options.maxPixels = 1 << 20;
  for (bool lenient : {false, true}) {
    options.lenient = lenient;
    options.autorotate = !lenient;
    std::string why;
    const std::optional<rfx::Decoded> decoded = rfx::DecodeAvif(file, options, &why);
    if (!decoded) {
      if (why.empty()) std::abort();
      continue;
    }
    const rfx::Picture& picture = decoded->picture;
    if (static_cast<std::int64_t>(picture.Width()) * picture.Height() > options.maxPixels)
      std::abort();
    rfx::fuzz::CheckPicture(picture, picture.Width(), picture.Height());
    if (!lenient && !decoded->warning.empty()) std::abort();
    if (decoded->metadata.orientation < 1 || decoded->metadata.orientation > 8) std::abort();
    if (lenient || picture.Width() * picture.Height() > 4096) continue;
    std::vector<std::uint8_t> again;
    rfx::EncodeOptions encode;
    encode.metadata = &decoded->metadata;
    if (!rfx::EncodeAvif(picture, encode, again, &why)) {
      // EXIF the library cannot read is refused, with a reason.
      if (decoded->metadata.exif.empty() || why.empty()) std::abort();
      continue;
    }
    const std::optional<rfx::Decoded> back = rfx::DecodeAvif(again, {}, &why);
    if (!back || back->picture.Width() != picture.Width() ||
        back->picture.Height() != picture.Height() || back->metadata.icc != decoded->metadata.icc)
      std::abort();
  }
  return 0;
}
