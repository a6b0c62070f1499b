// SPDX-License-Identifier: MIT
// libFuzzer target: the SVG a metafile converter writes, drawn into a
// picture. Any bytes give a picture of the SVG's size or none, quickly.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "check_picture.h"
#include "files/metafile.h"
#include "offscreen_app.h"

namespace {
// Smaller than the loader's limit, so that one input cannot take seconds to
// draw; the size checks are the same code for any limit.
constexpr std::int64_t kFuzzMaxPixels = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  rfx::fuzz::StartOffscreenApp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  const std::optional<rfx::Picture> picture =
      rfx::PictureFromSvg({data, size}, kFuzzMaxPixels, &why);
  if (!picture) {
    if (why.empty()) std::abort();
    return 0;
  }
  const rfx::RowBuffer& pixels = picture->pixels;
  if (static_cast<std::int64_t>(pixels.width) * pixels.height > kFuzzMaxPixels) std::abort();
  rfx::fuzz::CheckPicture(*picture, pixels.width, pixels.height);
  return 0;
}
