// SPDX-License-Identifier: MIT
// libFuzzer target: the GIF codec. Strict and lenient decoding agree on a
// whole file, and every picture is the size of its screen.
#include "codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rfx::fuzz::DecodeBothWays(data, size, rfx::DecodeGif);
  return 0;
}
