// SPDX-License-Identifier: MIT
// The reasons the picture-file code gives when it fails.
#pragma once

#include <cstdint>
#include <string>

namespace rfx {

// Stores text as the reason, where the caller asked for one.
inline void SetWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// "picture too large (W x H)".
inline std::string TooLargeReason(std::int64_t width, std::int64_t height) {
  return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

}  // namespace rfx
