// SPDX-License-Identifier: MIT
// libFuzzer target: the libtiff codec. Strict and lenient decoding agree on
// a whole file; a picture read comes back unchanged through our LZW writer,
// with its ICC profile and resolution.
#include "codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rfx::EncodeOptions lzw;
  lzw.tiffCompression = rfx::TiffCompression::Lzw;
  rfx::fuzz::DecodeBothWays(data, size, rfx::DecodeLibTiff, rfx::EncodeLibTiff, lzw);
  return 0;
}
