// SPDX-License-Identifier: MIT
// Lists the effects, flips a small picture with the installed library, and
// writes it as AVIF and reads it back (through the codec module the library
// loads from its installation); exits 0 when all is right.
#include <rasterfx/files.h>
#include <rasterfx/rasterfx.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  std::printf("rasterfx %s\n", rasterfx::Version());
  for (const rasterfx::Effect& effect : rasterfx::Effects()) {
    std::printf("%3d  %-18s %-24s", effect.id, effect.menu.c_str(), effect.label.c_str());
    if (effect.HasParameter())
      std::printf(" %s 0..%d (%s .. %s)", effect.parameter.c_str(), effect.maxValue,
                  effect.lowLabel.c_str(), effect.highLabel.c_str());
    std::printf("\n");
  }

  // 3 x 2 pixels, RGB, top row first, each row padded to 12 bytes.
  const int width = 3, height = 2;
  const std::size_t stride = 12;
  std::vector<std::uint8_t> pixels(stride * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        pixels[y * stride + 3 * x + c] = static_cast<std::uint8_t>(10 * y + x + 100 * c);
  const std::vector<std::uint8_t> before = pixels;

  const rasterfx::MutableImageView view{pixels.data(), width, height, stride};
  const rasterfx::Status status = rasterfx::Apply(view, view, rasterfx::Step("Flip Horizontal"));
  if (!status) {
    std::printf("error: %s\n", status.reason.c_str());
    return 1;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        if (pixels[y * stride + 3 * x + c] != before[y * stride + 3 * (width - 1 - x) + c]) {
          std::printf("wrong pixel at %d,%d\n", x, y);
          return 1;
        }

  const rasterfx::Status bad = rasterfx::Apply(view, view, rasterfx::Step("Twirl", 9999));
  if (bad.code != rasterfx::ErrorCode::BadValue) return 1;
  std::printf("flip: ok; %s\n", bad.reason.c_str());

  rasterfx::SaveOptions avif;
  avif.format = rasterfx::Format::Avif;
  const rasterfx::Encoded encoded = rasterfx::Encode(rasterfx::ImageView(view), avif);
  const rasterfx::Loaded loaded = rasterfx::Load(encoded.bytes);
  if (!encoded.status || !loaded.status || loaded.image.Width() != width) {
    std::printf("avif: %s%s\n", encoded.status.reason.c_str(), loaded.status.reason.c_str());
    return 1;
  }
  std::printf("avif: %zu bytes, read back\n", encoded.bytes.size());
  return 0;
}
