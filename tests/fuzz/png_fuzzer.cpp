// SPDX-License-Identifier: MIT
// libFuzzer target: the PNG reader, strict and lenient, and our writer. A
// picture read is the size its file claims, a strict read is also a lenient
// one, and a picture comes back unchanged through our writer.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "check_picture.h"
#include "files/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const rfx::FileBytes file(data, size);
  // A small limit keeps each run quick; the limit itself is part of the test.
  rfx::DecodeOptions options;
  options.maxPixels = 1 << 20;
  std::string why;
  const std::optional<rfx::Decoded> strict = rfx::DecodePng(file, options, &why);
  if (!strict && why.empty()) std::abort();
  options.lenient = true;
  std::string lenientWhy;
  const std::optional<rfx::Decoded> lenient = rfx::DecodePng(file, options, &lenientWhy);
  if (strict && (!lenient || !(lenient->picture == strict->picture) || !lenient->warning.empty()))
    std::abort();
  if (!lenient) return 0;
  const rfx::Picture& picture = lenient->picture;
  if (static_cast<std::int64_t>(picture.Width()) * picture.Height() > options.maxPixels)
    std::abort();
  rfx::fuzz::CheckPicture(picture, picture.Width(), picture.Height());
  if (lenient->metadata.orientation < 1 || lenient->metadata.orientation > 8) std::abort();

  rfx::EncodeOptions encode;
  encode.pngCompression = static_cast<int>(size % 10);
  encode.metadata = &lenient->metadata;
  std::vector<std::uint8_t> written;
  if (!rfx::EncodePng(picture, encode, written, &why)) std::abort();
  options.lenient = false;
  const std::optional<rfx::Decoded> back = rfx::DecodePng(written, options, &why);
  if (!back || !(back->picture == picture) || !back->warning.empty()) std::abort();
  if (back->metadata.icc != lenient->metadata.icc || back->metadata.exif != lenient->metadata.exif)
    std::abort();
  return 0;
}
