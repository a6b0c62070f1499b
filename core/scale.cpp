// SPDX-License-Identifier: MIT
#include "core/scale.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rfx {

Picture ScaleArea(const Picture& picture, int width, int height) {
  const int sw = picture.Width(), sh = picture.Height();
  // Each target pixel averages the source area it covers, weighting the
  // source pixels cut by its edges by the part that falls inside.
  auto weights = [](int from, int to) {
    std::vector<std::vector<std::pair<int, double>>> spans(to);
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      const double a = i * scale, b = (i + 1) * scale;
      for (int k = static_cast<int>(a); k < from && k < b; ++k) {
        const double cover = std::min<double>(k + 1, b) - std::max<double>(k, a);
        if (cover > 0) spans[i].push_back({k, cover / scale});
      }
    }
    return spans;
  };
  const auto columns = weights(sw, width);
  const auto rows = weights(sh, height);
  std::vector<double> horizontal(static_cast<std::size_t>(width) * sh * 3);
  for (int r = 0; r < sh; ++r) {
    const std::uint8_t* row = picture.pixels.Row(r);
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      for (auto [k, wgt] : columns[x])
        for (int c = 0; c < 3; ++c) sum[c] += row[3 * k + c] * wgt;
      for (int c = 0; c < 3; ++c)
        horizontal[(static_cast<std::size_t>(r) * width + x) * 3 + c] = sum[c];
    }
  }
  Picture scaled(width, height);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = scaled.pixels.Row(r);
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      for (auto [k, wgt] : rows[r])
        for (int c = 0; c < 3; ++c)
          sum[c] += horizontal[(static_cast<std::size_t>(k) * width + x) * 3 + c] * wgt;
      for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(sum[c] + 0.5);
        row[3 * x + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
  return scaled;
}

void ScaleTo300(std::optional<Picture>& picture) {
  if (!picture) return;
  if (picture->Width() == 300 && picture->Height() == 300) return;
  picture = ScaleArea(*picture, 300, 300);
}

}  // namespace rfx
