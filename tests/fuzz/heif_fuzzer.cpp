// SPDX-License-Identifier: MIT
// libFuzzer target: the HEIF decoder. Whatever libheif takes comes out
// within the limit and well formed; what it refuses has a reason.
#include "check_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rfx::fuzz::CheckDecoded({data, size}, rfx::LooksLikeHeif, rfx::DecodeHeif,
                          [](const rfx::Decoded&, bool) {});
  return 0;
}
