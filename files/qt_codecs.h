// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/picture.h"
#include "files/metafile.h"

namespace rfx {

// What the loader and the writers take from Qt: its image readers and
// writers for the formats we do not parse ourselves, the metafile
// converters, and the pictures built into the window. The window links them
// in; rasterfx-cli loads them (rasterfx-qt-codecs.so) the first time a file
// needs them, so that a run on BMP, TGA or TIFF files never loads Qt
// (files/codec_module.h).
struct QtCodecs {
  // Decodes an open file (fd >= 0) or bytes in memory with Qt's readers:
  // the largest picture of an icon, the first of other files. None, with a
  // reason, past maxPixels or when nothing can decode it.
  std::optional<Picture> (*read)(int fd, std::span<const std::uint8_t> memory,
                                 std::int64_t maxPixels, std::string* why);
  // Draws a metafile: the file at path, or (path empty) bytes in memory.
  std::optional<Picture> (*readMetafile)(const std::string& path,
                                         std::span<const std::uint8_t> memory, MetafileKind kind,
                                         std::int64_t maxPixels, std::string* why);
  // The bytes of a picture built into the program (":/..."); false when
  // there is none.
  bool (*readResource)(const std::string& path, std::vector<std::uint8_t>* bytes);
  // Writes the picture to fd with Qt's writer of that name ("png", "jpg",
  // "ppm", ...). A TIFF or other writer that must seek gets a buffer when fd
  // is a pipe.
  bool (*write)(int fd, const Picture& picture, const char* writerName, std::string* why);
  // Keeps Qt's own warnings about broken files off standard error; critical
  // messages still go there.
  void (*quietWarnings)();
};

}  // namespace rfx

// The codecs of the library or module that holds them.
extern "C" const rfx::QtCodecs* rfx_qt_codecs();
