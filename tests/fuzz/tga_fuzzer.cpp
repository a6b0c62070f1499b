// SPDX-License-Identifier: MIT
// libFuzzer target: the TGA decoder from memory. Any bytes give a picture of
// the header's size with clean row padding, or none.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/files/load_picture.h"
#include "app/files/tga.h"
#include "check_picture.h"

// The limit the loader had before it followed memory.
constexpr std::int64_t kLimit = 100'000'000;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool looksLikeTga = rfx::LooksLikeTga(bytes);
  std::string why;
  const std::optional<rfx::Picture> picture = rfx::DecodeTga(bytes, kLimit, &why);
  if (!picture) {
    if (why.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (!looksLikeTga) std::abort();
  const int width = data[12] | (data[13] << 8), height = data[14] | (data[15] << 8);
  rfx::fuzz::CheckPicture(*picture, width, height);
  return 0;
}
