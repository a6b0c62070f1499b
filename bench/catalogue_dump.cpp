// SPDX-License-Identifier: MIT
// Prints every catalogue row at every slider position, one line each: id,
// label, position, value label, and hashes of the result picture and of the
// text. Two builds that print the same lines give the same bytes for every
// effect:
//
//   rasterfx-dump [PICTURE] > rows.tsv
//
// PICTURE (a file the loader reads; the start-up picture by default) is the
// left picture, its negative the second picture, the colour (200, 120, 40)
// and the seed 1234.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "files/load_picture.h"
#include "window/shell.h"

namespace {

// FNV-1a over the pixels, row by row (the bytes past them left out).
std::uint64_t Hash(const rfx::Picture& picture) {
  std::uint64_t h = 1469598103934665603ull;
  for (int r = 0; r < picture.Height(); ++r)
    for (int i = 0; i < 3 * picture.Width(); ++i)
      h = (h ^ picture.pixels.Row(r)[i]) * 1099511628211ull;
  return h ^ (static_cast<std::uint64_t>(picture.Width()) << 32) ^
         static_cast<std::uint64_t>(picture.Height());
}

std::uint64_t Hash(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : RFX_STARTUP_PICTURE;
  std::string why;
  const std::optional<rfx::Picture> picture = rfx::LoadPictureFile(path, &why);
  if (!picture) {
    std::fprintf(stderr, "rasterfx-dump: %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  rfx::Picture negative = *picture;
  for (std::uint8_t& byte : negative.pixels.bytes) byte = static_cast<std::uint8_t>(255 - byte);
  for (const rfx::EffectRow& row : rfx::EffectCatalogue()) {
    for (int s = 0; s <= (row.HasSlider() ? row.sliderMax : 0); ++s) {
      rfx::Shell shell;
      shell.originalImage = *picture;
      shell.blendImage = negative;
      shell.workingColor = rfx::PackColor(200, 120, 40);
      shell.runSettings.seed = 1234u;
      shell.ChooseMenuItem(row.id);
      shell.SetSliderPosition(s);
      shell.RunCurrentEffect();
      std::printf("%d\t%s\t%d\t%s\t%016llx\t%016llx\n", row.id, row.label, s,
                  shell.valueLabel.c_str(),
                  static_cast<unsigned long long>(Hash(*shell.resultImage)),
                  static_cast<unsigned long long>(Hash(shell.asciiText)));
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
