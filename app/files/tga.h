// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"

namespace rfx {

// True when data starts with a plausible TGA header (the format has no
// signature, so this checks that every header field is one a writer uses).
bool LooksLikeTga(std::span<const std::uint8_t> data);

// Decodes an uncompressed or run-length TGA file (colour-mapped, true-colour
// or grey) into a 24-bit picture, alpha drawn over black. None for a file it
// cannot read; why (when given) receives the reason.
std::optional<Picture> DecodeTga(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                 std::string* why = nullptr);

}  // namespace rfx
