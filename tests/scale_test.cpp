// SPDX-License-Identifier: MIT
// The area scaler against a plain version written from its definition
// (ScaleTo300): the whole source area is stretched onto the
// whole target area, the aspect ratio not kept, and each target pixel is the
// average of the source pixels falling into it.
#include "core/scale.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "test_util.h"

namespace rfx {
namespace {

// The definition, computed exactly. Along one axis, source pixel i spans
// [i, i + 1] and target pixel x spans [x * from / to, (x + 1) * from / to];
// measured in units of 1 / to, source pixel i is [i * to, (i + 1) * to] and
// target pixel x is [x * from, (x + 1) * from], so each overlap is a whole
// number of units. A target pixel is the sum of the source pixels times the
// areas of their overlaps, divided by its own area (from_x * from_y units),
// rounded to the nearest byte, halves up.
std::int64_t Overlap(int i, int x, int from, int to) {
  const std::int64_t lo = std::max<std::int64_t>(std::int64_t{i} * to, std::int64_t{x} * from);
  const std::int64_t hi =
      std::min<std::int64_t>(std::int64_t{i + 1} * to, std::int64_t{x + 1} * from);
  return std::max<std::int64_t>(hi - lo, 0);
}

Picture PlainScale(const Picture& source, int width, int height) {
  const int sw = source.Width(), sh = source.Height();
  Picture scaled(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Only the source pixels the target pixel can reach; the others have
      // no overlap.
      const int i0 = static_cast<int>(std::int64_t{x} * sw / width);
      const int i1 = std::min(sw - 1, static_cast<int>(std::int64_t{x + 1} * sw / width));
      const int j0 = static_cast<int>(std::int64_t{y} * sh / height);
      const int j1 = std::min(sh - 1, static_cast<int>(std::int64_t{y + 1} * sh / height));
      for (int c = 0; c < 3; ++c) {
        std::int64_t sum = 0;
        for (int j = j0; j <= j1; ++j)
          for (int i = i0; i <= i1; ++i)
            sum += source.pixels.At(i, j)[c] * Overlap(i, x, sw, width) * Overlap(j, y, sh, height);
        const std::int64_t area = std::int64_t{sw} * sh;
        scaled.pixels.At(x, y)[c] = static_cast<std::uint8_t>((2 * sum + area) / (2 * area));
      }
    }
  }
  return scaled;
}

// The first pixel where two pictures of one size differ, as text.
std::string FirstDifference(const Picture& a, const Picture& b) {
  for (int r = 0; r < a.Height(); ++r)
    for (int x = 0; x < a.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        if (a.pixels.At(x, r)[c] != b.pixels.At(x, r)[c])
          return "pixel (" + std::to_string(x) + ", row " + std::to_string(r) + "), byte " +
                 std::to_string(c) + ": " + std::to_string(a.pixels.At(x, r)[c]) + " against " +
                 std::to_string(b.pixels.At(x, r)[c]);
  return "none";
}

TEST(ScaleTo300, IsThePlainAreaAverageByteForByte) {
  const std::pair<int, int> sizes[] = {{1, 1},    {3, 2},     {300, 300},  {301, 17},
                                       {17, 301}, {900, 600}, {1000, 1000}};
  unsigned seed = 1;
  for (auto [w, h] : sizes) {
    const Picture source = test::RandomPicture(w, h, seed++);
    const Picture plain = PlainScale(source, 300, 300);
    // Its rows go to threads: one thread or several, the same bytes.
    for (const int threads : {1, 4}) {
      std::optional<Picture> scaled = source;
      tbb::task_arena(threads).execute([&] { ScaleTo300(scaled); });
      ASSERT_TRUE(scaled);
      ASSERT_EQ(scaled->Width(), 300) << w << " x " << h;
      ASSERT_EQ(scaled->Height(), 300) << w << " x " << h;
      EXPECT_TRUE(*scaled == plain)
          << w << " x " << h << ", " << threads << " threads: first difference at "
          << FirstDifference(*scaled, plain);
    }
  }
}

TEST(ScaleTo300, LeavesA300By300PictureAndNoneAsThey) {
  std::optional<Picture> none;
  ScaleTo300(none);
  EXPECT_FALSE(none);
  const Picture source = test::RandomPicture(300, 300, 7);
  EXPECT_EQ(PlainScale(source, 300, 300), source);  // the definition's identity
  std::optional<Picture> picture = source;
  ScaleTo300(picture);
  EXPECT_EQ(*picture, source);
}

TEST(ScaleArea, FlatPicturesStayFlat) {
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {301, 17}, {1000, 999}}) {
    const Picture scaled = ScaleArea(test::FlatPicture(w, h, {255, 128, 1}), 300, 300);
    EXPECT_EQ(scaled, test::FlatPicture(300, 300, {255, 128, 1})) << w << " x " << h;
  }
}

}  // namespace
}  // namespace rfx
