// SPDX-License-Identifier: MIT
#include "app/files/codec.h"
#include "app/files/reasons.h"

namespace rfx {

// Claims no file as JPEG XL, so the loader moves on to later formats; decoding and encoding both
// fail with a reason.
bool LooksLikeJxl(FileBytes) { return false; }

std::optional<Decoded> DecodeJxl(FileBytes, const DecodeOptions&, std::string* why) {
  SetWhy(why, "not built yet");
  return std::nullopt;
}

bool EncodeJxl(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&, std::string* why) {
  SetWhy(why, "not built yet");
  return false;
}

}  // namespace rfx
