// SPDX-License-Identifier: MIT
// libFuzzer target: the JPEG XL decoder. A picture read is within the limit
// and well formed, and comes back unchanged through our encoder, lossless.
#include <vector>

#include "check_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rfx::fuzz::CheckDecoded({data, size}, rfx::LooksLikeJxl, rfx::DecodeJxl,
                          [](const rfx::Decoded& decoded, bool lenient) {
                            const rfx::Picture& picture = decoded.picture;
                            if (lenient || picture.Width() * picture.Height() > 4096) return;
                            std::vector<std::uint8_t> again;
                            rfx::EncodeOptions encode;
                            encode.lossless = true;
                            std::string why;
                            if (!rfx::EncodeJxl(picture, encode, again, &why)) std::abort();
                            const std::optional<rfx::Decoded> back =
                                rfx::DecodeJxl(again, {}, &why);
                            if (!back || !(back->picture == picture)) std::abort();
                          });
  return 0;
}
