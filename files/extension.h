// SPDX-License-Identifier: MIT
// The extension of a picture file's name, as the loader and the writers read
// it.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace rfx {

// What follows the last dot of the path's file name, in lower case: "png"
// for "a/b.c/D.PNG" and for ".png", nothing for "a/b.c/d" and for "x." (Qt's
// QFileInfo::suffix reads names the same way).
inline std::string ExtensionOf(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace rfx
