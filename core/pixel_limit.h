// SPDX-License-Identifier: MIT
// The largest picture a run takes: by default what this machine's memory
// holds, or a limit the caller gives (lower or higher).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rfx {

// Bytes a pixel costs a run: the picture and, for an effect that reads
// its source while it writes, a second one.
inline constexpr std::int64_t kRunBytesPerPixel = 6;

// The most any limit allows: the effects address a picture's bytes with
// 32-bit signed offsets, and a row takes at most four bytes a pixel, so a
// picture past this would overflow them.
inline constexpr std::int64_t kMostPixelsEver = 0x7fffffff / 4;

// The memory a process may use here, in bytes: the machine's, or less
// where a control group or a resource limit says so. Looked up once.
std::uint64_t UsableMemory();

// The default limit, in pixels: the pictures of a run fill at most the
// usable memory.
std::int64_t MemoryPixelLimit();

// The limit to apply: given when it is more than 0, else the default.
std::int64_t PixelLimit(std::int64_t given);

// width x height, or the largest count there is where that overflows (sizes
// claimed by a file's header can be as large as 2^32 each).
std::int64_t PixelCount(std::int64_t width, std::int64_t height);

// "picture too large (W x H: N pixels; the limit, from this machine's M MB
// of memory, is L)": why a picture past limit is refused, given says
// whether the limit was set by the caller.
std::string TooLargeForLimit(std::int64_t width, std::int64_t height, std::int64_t limit,
                             bool given);

// A count of pixels as the options take it: a whole number, or one with
// K, M or G for thousands, millions or billions ("150M"); none for any
// other text, 0 or less, or past kMostPixelsEver.
std::optional<std::int64_t> ParsePixelCount(const std::string& text);

}  // namespace rfx
