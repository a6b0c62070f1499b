// SPDX-License-Identifier: MIT
#include "app/files/codec.h"
#include "app/files/reasons.h"

namespace rfx {

// Recognises no file as GIF, so the loader's table passes every file on to later formats.
bool LooksLikeGif(FileBytes) { return false; }

std::optional<Decoded> DecodeGif(FileBytes, const DecodeOptions&, std::string* why) {
  SetWhy(why, "not built yet");
  return std::nullopt;
}

}  // namespace rfx
