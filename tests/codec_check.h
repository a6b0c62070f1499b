// SPDX-License-Identifier: MIT
// What the tests of the library codecs share: fixture bytes, Qt's reading
// of the same bytes, and how far two pictures are apart.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/picture.h"
#include "files/codec.h"
#include "files/codec_module.h"
#include "files/reasons.h"
#include "io_util.h"

namespace rfx::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes Fixture(const std::string& name) { return FileContents(kFixtures / name); }

// Qt's reading of a file in memory; none when Qt cannot read it.
inline std::optional<Picture> QtRead(std::span<const std::uint8_t> bytes) {
  std::string why;
  return LinkedQtCodecs()->read(-1, bytes, 100'000'000, &why);
}

// The largest difference of one channel of two pictures of one size; -1
// when their sizes differ.
inline int MaxDifference(const Picture& a, const Picture& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int most = 0;
  for (int r = 0; r < a.Height(); ++r)
    for (int i = 0; i < 3 * a.Width(); ++i)
      most = std::max(most, std::abs(a.pixels.Row(r)[i] - b.pixels.Row(r)[i]));
  return most;
}

// The rows, counted from the top, that are black from row `from` down.
inline bool BlackFrom(const Picture& picture, int from) {
  for (int y = from; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.pixels.Row(picture.Height() - 1 - y);
    if (std::any_of(row, row + 3 * picture.Width(), [](std::uint8_t v) { return v != 0; }))
      return false;
  }
  return true;
}

using Decoder = std::optional<Decoded> (*)(FileBytes, const DecodeOptions&, std::string*);

// A file that claims w x h in far too few bytes: refused as too large under
// a limit of 100 million pixels, and under a limit it fits, for the reason
// given (any reason when none is given).
inline void ExpectLyingSizeRefused(Decoder decode, const Bytes& bytes, int w, int h,
                                   const std::string& reason = {}) {
  std::string why;
  DecodeOptions limited;
  limited.maxPixels = 100'000'000;
  EXPECT_FALSE(decode(bytes, limited, &why));
  EXPECT_EQ(why, TooLargeReason(w, h));
  DecodeOptions roomy;
  roomy.maxPixels = std::int64_t{w} * h;
  why.clear();
  EXPECT_FALSE(decode(bytes, roomy, &why));
  if (reason.empty()) {
    EXPECT_FALSE(why.empty());
  } else {
    EXPECT_EQ(why, reason);
  }
}

// A file cut short or damaged: refused for the reason given, and taken
// when lenient with that reason as its warning. What lenient decoding
// gave, or none when it failed too.
inline std::optional<Decoded> ExpectRefusedThenTaken(Decoder decode, const Bytes& bytes,
                                                     const std::string& reason) {
  std::string why;
  EXPECT_FALSE(decode(bytes, {}, &why));
  EXPECT_EQ(why, reason);
  DecodeOptions lenient;
  lenient.lenient = true;
  std::optional<Decoded> part = decode(bytes, lenient, &why);
  EXPECT_TRUE(part) << why;
  if (part) {
    EXPECT_EQ(part->warning, reason);
  }
  return part;
}

}  // namespace rfx::test
