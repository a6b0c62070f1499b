// SPDX-License-Identifier: MIT
#include "app/files/codec.h"
#include "app/files/reasons.h"

namespace rfx {

// Answers for AVIF with refusals: no bytes are recognised, and decoding and encoding ignore their
// input and fail with a fixed reason.
bool LooksLikeAvif(FileBytes) { return false; }

std::optional<Decoded> DecodeAvif(FileBytes, const DecodeOptions&, std::string* why) {
  SetWhy(why, "not built yet");
  return std::nullopt;
}

bool EncodeAvif(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&,
                std::string* why) {
  SetWhy(why, "not built yet");
  return false;
}

}  // namespace rfx
