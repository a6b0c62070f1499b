// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes handed to the picture loader as a file give a
// picture or none, never a crash, a hang or an enormous allocation.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check_picture.h"
#include "core/scale.h"
#include "files/load_picture.h"
#include "offscreen_app.h"

namespace {
std::string path;
// The limit the loader had before it followed memory: what this machine
// holds would let a small file claim a picture of gigabytes.
constexpr std::int64_t kLimit = 100'000'000;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  rfx::fuzz::StartOffscreenApp(argc, argv);
  char name[] = "/tmp/rfx-fuzz-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  path = name;
  std::atexit([] { std::remove(path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::string why;
  rfx::LoadOptions options;
  options.limitPixels = kLimit;
  std::optional<rfx::LoadedPicture> loaded = rfx::LoadPicture(path, options, &why);
  std::optional<rfx::Picture> picture;
  if (loaded) picture = std::move(loaded->picture);
  if (!picture) {
    if (why.empty()) std::abort();
    return 0;
  }
  const rfx::RowBuffer& pixels = picture->pixels;
  if (static_cast<std::int64_t>(pixels.width) * pixels.height > kLimit) std::abort();
  rfx::fuzz::CheckPicture(*picture, pixels.width, pixels.height);
  rfx::ScaleTo300(picture);
  rfx::fuzz::CheckPicture(*picture, 300, 300);
  return 0;
}
