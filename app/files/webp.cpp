// SPDX-License-Identifier: MIT
#include "app/files/codec.h"
#include "app/files/reasons.h"

namespace rfx {

bool LooksLikeWebp(FileBytes) { return false; }

std::optional<Decoded> DecodeWebp(FileBytes, const DecodeOptions&, std::string* why) {
  SetWhy(why, "not built yet");
  return std::nullopt;
}

bool EncodeWebp(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&,
                std::string* why) {
  SetWhy(why, "not built yet");
  return false;
}

}  // namespace rfx
