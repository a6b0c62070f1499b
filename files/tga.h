// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"
#include "files/codec.h"

namespace rfx {

// True when data starts with a plausible TGA header (the format has no
// signature, so this checks that every header field is one a writer uses).
bool LooksLikeTga(std::span<const std::uint8_t> data);

// Decodes an uncompressed or run-length TGA file (colour-mapped, true-colour
// or grey) into a 24-bit picture, alpha drawn over black. None for a file it
// cannot read; why (when given) receives the reason. With options.lenient, a
// file cut short or with a colour index outside its map gives what decodes
// up to there, the rest black, and says what was wrong in the warning.
std::optional<Decoded> DecodeTga(std::span<const std::uint8_t> data, const DecodeOptions& options,
                                 std::string* why = nullptr);

}  // namespace rfx
