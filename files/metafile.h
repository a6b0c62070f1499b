// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/picture.h"

namespace rfx {

enum class MetafileKind { None, Wmf, Emf };

// Recognises a Windows metafile (placeable or plain) or an enhanced
// metafile by its first bytes.
MetafileKind DetectMetafile(std::span<const std::uint8_t> head);

// The length in bytes a metafile's header (its first 64 bytes) gives the
// whole file; none where it has none.
std::optional<std::int64_t> MetafileBytes(std::span<const std::uint8_t> head);

// Converts the metafile to SVG with the converter program of its kind
// (wmf2svg or emf2svg-conv), run as a child process with a time and memory
// limit, and draws the SVG at its own size over black. None when the
// converter is missing, fails, overruns its limits or gives nothing usable.
std::optional<Picture> LoadMetafile(const std::string& path, MetafileKind kind,
                                    std::int64_t maxPixels, std::string* why = nullptr);

// Draws the SVG a converter wrote at its own size (or, without one, its view
// box scaled to 1000 pixels on the longer side) over black. None when the SVG
// is unusable, has no size or is larger than maxPixels.
std::optional<Picture> PictureFromSvg(std::span<const std::uint8_t> svg, std::int64_t maxPixels,
                                      std::string* why = nullptr);

}  // namespace rfx
