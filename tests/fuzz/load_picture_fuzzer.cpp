// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes handed to the picture loader give a picture or
// none, never a crash, a hang or an enormous allocation.
#include <unistd.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/files/picture_io.h"

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  char name[] = "/tmp/rfx-fuzz-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  path = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::optional<rfx::Picture> picture = rfx::LoadPictureFile(path);
  if (picture) rfx::ScaleTo300(picture);
  return 0;
}
