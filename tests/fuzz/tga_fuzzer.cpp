// SPDX-License-Identifier: MIT
// libFuzzer target: the TGA decoder from memory, strict and lenient. Any
// bytes give a picture of the header's size with clean row padding, or none;
// a strict read is also a lenient one, without a warning.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "check_picture.h"
#include "files/load_picture.h"
#include "files/tga.h"

// The limit the loader had before it followed memory.
constexpr std::int64_t kLimit = 100'000'000;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool looksLikeTga = rfx::LooksLikeTga(bytes);
  rfx::DecodeOptions options;
  options.maxPixels = kLimit;
  std::string why;
  const std::optional<rfx::Decoded> strict = rfx::DecodeTga(bytes, options, &why);
  if (!strict && why.empty()) std::abort();  // a refusal always says why
  options.lenient = true;
  std::string lenientWhy;
  const std::optional<rfx::Decoded> lenient = rfx::DecodeTga(bytes, options, &lenientWhy);
  if (!lenient && lenientWhy.empty()) std::abort();
  if (strict && (!lenient || !(lenient->picture == strict->picture) || !lenient->warning.empty() ||
                 !strict->warning.empty()))
    std::abort();
  if (!lenient) return 0;
  if (!looksLikeTga) std::abort();
  const int width = data[12] | (data[13] << 8), height = data[14] | (data[15] << 8);
  rfx::fuzz::CheckPicture(lenient->picture, width, height);
  return 0;
}
