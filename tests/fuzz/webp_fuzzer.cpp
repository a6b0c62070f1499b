// SPDX-License-Identifier: MIT
// libFuzzer target: the WebP codec. Strict and lenient decoding agree on a
// whole file; a picture read comes back unchanged through the lossless
// encoder, with its metadata.
#include "codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rfx::EncodeOptions lossless;
  lossless.lossless = true;
  rfx::fuzz::DecodeBothWays(data, size, rfx::DecodeWebp, rfx::EncodeWebp, lossless);
  return 0;
}
