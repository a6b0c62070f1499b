// SPDX-License-Identifier: MIT
// libFuzzer target: the AVIF decoder. A picture read is within the limit
// and well formed, and comes back through our encoder the same size with
// the same ICC profile.
#include <vector>

#include "check_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rfx::fuzz::CheckDecoded({data, size}, rfx::LooksLikeAvif, rfx::DecodeAvif,
                          [](const rfx::Decoded& decoded, bool lenient) {
                            const rfx::Picture& picture = decoded.picture;
                            if (lenient || picture.Width() * picture.Height() > 4096) return;
                            std::vector<std::uint8_t> again;
                            rfx::EncodeOptions encode;
                            encode.metadata = &decoded.metadata;
                            std::string why;
                            if (!rfx::EncodeAvif(picture, encode, again, &why)) {
                              // EXIF the library cannot read is refused, with a reason.
                              if (decoded.metadata.exif.empty() || why.empty()) std::abort();
                              return;
                            }
                            const std::optional<rfx::Decoded> back =
                                rfx::DecodeAvif(again, {}, &why);
                            if (!back || back->picture.Width() != picture.Width() ||
                                back->picture.Height() != picture.Height() ||
                                back->metadata.icc != decoded.metadata.icc)
                              std::abort();
                          });
  return 0;
}
