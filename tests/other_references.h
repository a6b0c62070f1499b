// SPDX-License-Identifier: MIT
// The references of other_reference_test.cpp that topic tests of the "Other
// Effects" menu compare with as well: the routines that draw from the C
// runtime generator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/random.h"
#include "test_util.h"

namespace rfx::test {

// "Random Points" with the generator seeded from tick: one draw per pixel,
// bottom row first.
inline Picture RefRandomPoints(const Picture& s, int spacing, PackedColor color,
                               std::uint32_t tick) {
  if (spacing < 1) spacing = 1;
  if (spacing > 255) spacing = 255;
  crt::srand(tick);
  Picture t = s;
  for (int y = 0; y < t.Height(); ++y)
    for (int x = 0; x < t.Width(); ++x) {
      const int r = crt::rand();
      if (r % spacing == 0 || r % spacing == 1) SetColor(Px(t, x, y), color);
    }
  return t;
}

// "Tile Effect" drawn on a copy of target, the picture the target held before
// the call; lines counted from the top, as the block copy does.
inline Picture RefTile(const Picture& s, const Picture& target, int tileWidth, int tileHeight,
                       int jitter, std::uint32_t tick) {
  const long long w = s.Width(), h = s.Height();
  if (tileWidth < 1) tileWidth = 1;
  if (tileHeight < 1) tileHeight = 1;
  if (jitter < 1) jitter = 1;
  crt::srand(tick);
  const int half = jitter / 2;
  Picture t = target;
  for (long long y = 0; y < h; y += tileHeight)
    for (long long x = 0; x < w; x += tileWidth) {
      const long long dx = crt::rand() % jitter - half;
      const long long dy = crt::rand() % jitter - half;
      // Pixels of the rectangle past the source picture do not exist.
      for (long long j = 0; j < tileHeight && y + j < h; ++j)
        for (long long i = 0; i < tileWidth && x + i < w; ++i) {
          const long long tx = x + dx + i, ty = y + dy + j;
          if (tx < 0 || tx >= w || ty < 0 || ty >= h) continue;
          const std::uint8_t* from =
              Px(s, static_cast<int>(x + i), static_cast<int>(h - 1 - y - j));
          std::uint8_t* to = Px(t, static_cast<int>(tx), static_cast<int>(h - 1 - ty));
          for (int c = 0; c < 3; ++c) to[c] = from[c];
        }
    }
  return t;
}

// The intensity by which "Oil Paint" and "Frost Glass" class a pixel.
inline int Intensity(const std::uint8_t* p) {
  const double v = (p[1] * 0.59 + p[2] * 0.3) + p[0] * 0.11;
  return static_cast<int>(v);
}

// The colour of a pixel whose class is found only at the n-th draw or later,
// or never, is the implementer's; open[] marks those pixels and lists the
// colours accepted there (a colour of the window: the pixel's own, or the
// mean of the class drawn last when it holds pixels).
struct FrostReference {
  Picture picture;
  std::vector<std::vector<PackedColor>> open;  // per pixel, empty when fixed
};

inline FrostReference RefFrostGlass(const Picture& s, int radius) {
  if (radius < 1) radius = 1;
  if (radius > 10) radius = 10;
  const int w = s.Width(), h = s.Height();
  FrostReference ref{s, std::vector<std::vector<PackedColor>>(static_cast<std::size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t count[256] = {}, sr[256] = {}, sg[256] = {}, sb[256] = {};
      std::uint32_t n = 0;
      for (int i = x - radius; i <= x + radius; ++i)
        for (int j = y - radius; j <= y + radius; ++j) {
          if (i < 0 || i >= w || j < 0 || j >= h) continue;
          const std::uint8_t* p = Px(s, i, j);
          const int k = Intensity(p);
          ++n;
          ++count[k];
          sr[k] += p[2];
          sg[k] += p[1];
          sb[k] += p[0];
        }
      const double scale = n * 0.000030517578125;
      std::uint32_t draws = 0;
      int k = 0;
      for (;;) {
        ++draws;
        const std::uint32_t m = static_cast<std::uint32_t>((crt::rand() + 1) * scale);
        std::uint32_t total = 0;
        for (k = 0; k < 256; ++k) {
          total += count[k];
          if (total >= m) break;
        }
        if (count[k] == 0 && draws <= n) continue;
        break;
      }
      std::uint8_t* o = Px(ref.picture, x, y);
      if (draws < n) {
        o[2] = static_cast<std::uint8_t>(sr[k] / count[k]);
        o[1] = static_cast<std::uint8_t>(sg[k] / count[k]);
        o[0] = static_cast<std::uint8_t>(sb[k] / count[k]);
      } else {
        auto& accepted = ref.open[static_cast<std::size_t>(y) * w + x];
        const std::uint8_t* own = Px(s, x, y);
        accepted.push_back(PackColor(own[2], own[1], own[0]));
        if (count[k] != 0)
          accepted.push_back(PackColor(static_cast<int>(sr[k] / count[k]),
                                       static_cast<int>(sg[k] / count[k]),
                                       static_cast<int>(sb[k] / count[k])));
      }
    }
  return ref;
}

// Where actual first departs from a "Frost Glass" reference: a fixed pixel of
// another colour, or an open pixel of a colour the reference does not accept
// there; empty when it does not depart.
inline std::string FrostDifference(const FrostReference& expected, const Picture& actual) {
  if (expected.picture.Width() != actual.Width() || expected.picture.Height() != actual.Height())
    return "size differs";
  Picture compared = actual;
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x) {
      const auto& open = expected.open[static_cast<std::size_t>(y) * actual.Width() + x];
      if (open.empty()) continue;
      const std::uint8_t* got = Px(actual, x, y);
      if (std::find(open.begin(), open.end(), PackColor(got[2], got[1], got[0])) == open.end())
        return "open pixel (" + std::to_string(x) + ", row " + std::to_string(y) +
               ") of a colour not accepted there";
      std::copy_n(Px(expected.picture, x, y), 3, Px(compared, x, y));
    }
  return FirstDifference(expected.picture, compared);
}

}  // namespace rfx::test
