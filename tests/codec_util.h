// SPDX-License-Identifier: MIT
// What the tests of the codecs built on the field's libraries share: the
// four-colour sample picture, how far two pictures are apart, and running
// a codec in an arena of a given number of threads.
#pragma once

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "files/codec.h"
#include "test_util.h"

namespace rfx::test {

using Bytes = std::vector<std::uint8_t>;

// The bytes an encoder makes of picture; a failure fails the test.
using Encoder = bool (*)(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&,
                         std::string*);
inline Bytes EncodeWith(Encoder encode, const Picture& picture, const EncodeOptions& options) {
  Bytes out;
  std::string why;
  EXPECT_TRUE(encode(picture, options, out, &why)) << why;
  return out;
}

// Red, green, blue and white quarters, as seen: red top left, green top
// right, blue bottom left, white bottom right.
inline Picture Quadrants(int w = 16, int h = 12) {
  Picture picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      const Bgr p = !bottom ? (right ? Bgr{0, 255, 0} : Bgr{0, 0, 255})
                            : (right ? Bgr{255, 255, 255} : Bgr{255, 0, 0});
      std::uint8_t* at = picture.pixels.At(x, h - 1 - y);
      at[0] = static_cast<std::uint8_t>(p.b);
      at[1] = static_cast<std::uint8_t>(p.g);
      at[2] = static_cast<std::uint8_t>(p.r);
    }
  return picture;
}

// The centre of each quarter is its colour, within tolerance.
inline void ExpectQuadrants(const Picture& picture, int tolerance) {
  const int w = picture.Width(), h = picture.Height();
  const struct {
    int x, y;
    Bgr colour;
  } centres[] = {{w / 4, h / 4, {0, 0, 255}},
                 {3 * w / 4, h / 4, {0, 255, 0}},
                 {w / 4, 3 * h / 4, {255, 0, 0}},
                 {3 * w / 4, 3 * h / 4, {255, 255, 255}}};
  for (const auto& c : centres) {
    const Bgr p = PixelAt(picture, c.x, c.y);
    EXPECT_NEAR(p.b, c.colour.b, tolerance) << c.x << "," << c.y;
    EXPECT_NEAR(p.g, c.colour.g, tolerance) << c.x << "," << c.y;
    EXPECT_NEAR(p.r, c.colour.r, tolerance) << c.x << "," << c.y;
  }
}

// The largest difference of one sample of two pictures of the same size,
// and their mean absolute difference.
struct Difference {
  int max = 0;
  double mean = 0;
};

inline Difference DifferenceOf(const Picture& a, const Picture& b) {
  Difference d;
  if (a.Width() != b.Width() || a.Height() != b.Height()) return {256, 256};
  double sum = 0;
  for (int r = 0; r < a.Height(); ++r)
    for (int i = 0; i < 3 * a.Width(); ++i) {
      const int e = std::abs(a.pixels.Row(r)[i] - b.pixels.Row(r)[i]);
      d.max = std::max(d.max, e);
      sum += e;
    }
  d.mean = sum / (3.0 * a.Width() * a.Height());
  return d;
}

// The bytes past the pixels of every row are 0.
inline bool PaddingIsZero(const Picture& picture) {
  for (int r = 0; r < picture.Height(); ++r)
    for (int i = 3 * picture.Width(); i < picture.pixels.stride; ++i)
      if (picture.pixels.Row(r)[i] != 0) return false;
  return true;
}

// What f gives when run in an arena of the given number of threads.
template <class F>
auto InArena(int threads, F&& f) {
  tbb::task_arena arena(threads);
  return arena.execute(std::forward<F>(f));
}

// The file an encoder makes of picture, and the picture decoded from it,
// the same in an arena of one thread and in one of two.
template <class Encode, class Decode>
void ExpectSameForAnyThreadCount(Encode encode, Decode decode) {
  const Bytes one = InArena(1, encode);
  const Bytes two = InArena(2, encode);
  EXPECT_EQ(one, two);
  const auto a = InArena(1, [&] { return decode(one); });
  const auto b = InArena(2, [&] { return decode(one); });
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->picture == b->picture);
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file cut to its first n bytes.
inline Bytes Cut(const Bytes& file, std::size_t n) {
  return Bytes(file.begin(), file.begin() + std::min(n, file.size()));
}

// A HEIF or AVIF file whose every ispe box (image spatial extents) claims
// the given size.
inline Bytes ClaimingSize(Bytes file, std::uint32_t width, std::uint32_t height) {
  static constexpr std::uint8_t kIspe[] = {'i', 's', 'p', 'e'};
  for (auto at = file.begin();
       (at = std::search(at, file.end(), std::begin(kIspe), std::end(kIspe))) != file.end();
       at += 4) {
    if (file.end() - at < 16) break;
    for (int i = 0; i < 4; ++i) {
      at[8 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
      at[12 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
  }
  return file;
}

// A small EXIF block: a little-endian TIFF header and one directory holding
// the orientation tag.
inline Bytes SmallExif(int orientation) {
  return {'I',
          'I',
          42,
          0,
          8,
          0,
          0,
          0,
          1,
          0,
          0x12,
          0x01,
          3,
          0,
          1,
          0,
          0,
          0,
          static_cast<std::uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0,
          0};
}

// Metadata to carry through a file: a made-up ICC profile (for formats
// that keep it as bytes) and EXIF with the given orientation.
inline PictureMetadata SampleMetadata(int orientation) {
  PictureMetadata metadata;
  metadata.icc.resize(300);
  for (std::size_t i = 0; i < metadata.icc.size(); ++i)
    metadata.icc[i] = static_cast<std::uint8_t>(i * 7);
  metadata.exif = SmallExif(orientation);
  return metadata;
}

// Blocks of side pixels, three across and two down, of distinct colours:
// no two the same when turned or mirrored.
inline Picture SixBlocks(int side) {
  const int w = 3 * side, h = 2 * side;
  Picture picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int block = (y / side) * 3 + x / side;
      std::uint8_t* p = picture.pixels.At(x, h - 1 - y);
      p[0] = static_cast<std::uint8_t>(40 * block);
      p[1] = static_cast<std::uint8_t>(255 - 40 * block);
      p[2] = static_cast<std::uint8_t>(block % 2 ? 230 : 20);
    }
  return picture;
}

}  // namespace rfx::test
