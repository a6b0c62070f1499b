// SPDX-License-Identifier: MIT
#include "core/scale.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rfx {

namespace {

// One source pixel's share of a target pixel along one axis.
struct Share {
  int source;
  std::int64_t weight;
};

// Along an axis of from source pixels stretched over to target pixels,
// measured in units of 1 / to of a source pixel: source pixel k spans
// [k * to, (k + 1) * to] and target pixel i spans [i * from, (i + 1) * from],
// so every overlap is a whole number of units and a target pixel's shares
// add up to from.
std::vector<std::vector<Share>> Shares(int from, int to) {
  std::vector<std::vector<Share>> shares(static_cast<std::size_t>(std::max(to, 0)));
  for (int i = 0; i < to; ++i) {
    const std::int64_t begin = std::int64_t{i} * from, end = begin + from;
    for (std::int64_t k = begin / to; k < from && k * to < end; ++k) {
      const std::int64_t weight = std::min(end, (k + 1) * to) - std::max(begin, k * to);
      if (weight > 0) shares[i].push_back({static_cast<int>(k), weight});
    }
  }
  return shares;
}

}  // namespace

Picture ScaleArea(const Picture& picture, int width, int height) {
  const int sw = picture.Width(), sh = picture.Height();
  Picture scaled(width, height);
  if (sw <= 0 || sh <= 0 || scaled.pixels.Empty()) return scaled;
  // Each target pixel is the sum of the source pixels it covers times their
  // overlaps, divided by its area of sw x sh units squared, in whole numbers:
  // exact, so that an average of exactly one half always rounds up.
  const auto columns = Shares(sw, width);
  const auto rows = Shares(sh, height);
  // Every row of each pass is computed on its own, so that rows can go to
  // threads in any order and give the same bytes.
  std::vector<std::int64_t> horizontal(static_cast<std::size_t>(width) * sh * 3);
  tbb::parallel_for(tbb::blocked_range<int>(0, sh), [&](const tbb::blocked_range<int>& band) {
    for (int r = band.begin(); r < band.end(); ++r) {
      const std::uint8_t* row = picture.pixels.Row(r);
      std::int64_t* out = horizontal.data() + static_cast<std::size_t>(r) * width * 3;
      for (int x = 0; x < width; ++x) {
        std::int64_t sum[3] = {0, 0, 0};
        for (const Share& share : columns[x])
          for (int c = 0; c < 3; ++c) sum[c] += row[3 * share.source + c] * share.weight;
        for (int c = 0; c < 3; ++c) out[3 * x + c] = sum[c];
      }
    }
  });
  const std::int64_t area = std::int64_t{sw} * sh;
  tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& band) {
    for (int r = band.begin(); r < band.end(); ++r) {
      std::uint8_t* row = scaled.pixels.Row(r);
      for (int x = 0; x < width; ++x) {
        std::int64_t sum[3] = {0, 0, 0};
        for (const Share& share : rows[r]) {
          const std::int64_t* in =
              horizontal.data() + (static_cast<std::size_t>(share.source) * width + x) * 3;
          for (int c = 0; c < 3; ++c) sum[c] += in[c] * share.weight;
        }
        // Nearest, halves up; never past 255, the average of bytes.
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] = static_cast<std::uint8_t>((2 * sum[c] + area) / (2 * area));
      }
    }
  });
  return scaled;
}

void ScaleTo300(std::optional<Picture>& picture) {
  if (!picture) return;
  if (picture->Width() == 300 && picture->Height() == 300) return;
  picture = ScaleArea(*picture, 300, 300);
}

}  // namespace rfx
