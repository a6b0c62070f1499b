// SPDX-License-Identifier: MIT
// The tone routines against plain per-pixel versions written from their
// definitions, on random pictures of several sizes and at every slider
// position the catalogue can pass, plus arguments past the clamped ranges.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/tones/tones.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Brightness;
using test::Clamp255;
using test::Effect;
using test::FirstDifference;
using test::Mix;
using test::RandomPicture;

// Visits every pixel bottom row first, left to right, in place.
template <class Rule>
Picture RefInPlace(const Picture& source, Rule&& rule) {
  // The tests hand the same source to many cases, so the rule writes to a copy and the input stays
  // as it was.
  Picture out = source;
  for (int r = 0; r < out.Height(); ++r)
    for (int x = 0; x < out.Width(); ++x) rule(out.pixels.At(x, r));
  return out;
}

// Levels from 0 up are added to the mean and capped at 255, while negative levels mix the mean
// toward black with weight -level. Level -127 leaves (128 x m) >> 8, so a mean of 126 becomes 63.
Picture RefGrayTones(const Picture& source, int level) {
  // Limiting the level first keeps the later -level defined, since negating INT_MIN would overflow
  // an int.
  if (level > 255) level = 255;
  if (level < -255) level = -255;
  return RefInPlace(source, [level](std::uint8_t* p) {
    const int m = Brightness(p);
    const int g = level >= 0 ? Clamp255(m + level) : Mix(m, 0, -level);
    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(g);
  });
}

// Each channel is the pixel's mean plus its own offset, capped at 255 and, for green and blue,
// held at 30 or more. A mean of 64 gives blue 31, green 84 and red 117.
Picture RefSepia(const Picture& source) {
  return RefInPlace(source, [](std::uint8_t* p) {
    const int m = Brightness(p);
    // The cut lies where the sum just fits a byte: 202 + 53 = 255. Green turns at 235 for the same
    // reason.
    const int red = m > 202 ? 255 : m + 53;
    int green = m > 235 ? 255 : m + 20;
    if (green < 30) green = 30;
    // Means from 33 to 62 leave less than 30 here, so the floor lifts them as well and blue only
    // starts to rise at 64.
    int blue = m >= 33 ? m - 33 : 0;
    if (blue < 30) blue = 30;
    p[0] = static_cast<std::uint8_t>(blue);
    p[1] = static_cast<std::uint8_t>(green);
    p[2] = static_cast<std::uint8_t>(red);
  });
}

// A channel loses what the light lacks in it, less the darkness. With a light red of 100 and
// darkness 105 the loss is 255 - 100 - 105 = 50, so a pixel red of 30 ends at 0.
Picture RefAmbientLight(const Picture& source, PackedColor light, int darkness) {
  // Clamping has to come before the subtractions, because 255 - INT_MIN would overflow.
  const int d = Clamp255(darkness);
  // Red is the low byte of a packed colour but the third byte of a pixel, so the shifts here and
  // the indices below run in opposite directions.
  const int sR = Clamp255(255 - static_cast<int>(light & 0xFF) - d);
  const int sG = Clamp255(255 - static_cast<int>((light >> 8) & 0xFF) - d);
  const int sB = Clamp255(255 - static_cast<int>((light >> 16) & 0xFF) - d);
  return RefInPlace(source, [=](std::uint8_t* p) {
    p[2] = static_cast<std::uint8_t>(Clamp255(p[2] - sR));
    p[1] = static_cast<std::uint8_t>(Clamp255(p[1] - sG));
    p[0] = static_cast<std::uint8_t>(Clamp255(p[0] - sB));
  });
}

// The weight w is the source's share: amount 0 gives 255 and keeps the pixel, amount 255 gives 0
// and leaves only the tone.
Picture RefToneAdjust(const Picture& source, PackedColor tone, int amount) {
  if (amount > 255) amount = 255;
  if (amount < 0) amount = 0;
  const int w = Clamp255(255 - amount);
  const int tr = static_cast<int>(tone & 0xFF);
  const int tg = static_cast<int>((tone >> 8) & 0xFF);
  const int tb = static_cast<int>((tone >> 16) & 0xFF);
  return RefInPlace(source, [=](std::uint8_t* p) {
    p[2] = static_cast<std::uint8_t>(Mix(tr, p[2], w));
    p[1] = static_cast<std::uint8_t>(Mix(tg, p[1], w));
    p[0] = static_cast<std::uint8_t>(Mix(tb, p[0], w));
  });
}

// Both callables already hold their arguments, so the tests can walk one list whatever parameters
// a routine takes.
struct Case {
  std::string name;
  Effect routine;
  std::function<Picture(const Picture&)> reference;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Catalogue arguments at every slider position.
  for (int s = 0; s <= 255; ++s) {
    // Slider 0 to 255 becomes level -127 to 128, which exercises both the darkening and the
    // lightening branch.
    const int level = s - 127;
    // The lambdas capture by value because they run after this function has returned and its loop
    // variables are gone.
    cases.push_back({"GrayTones level " + std::to_string(level),
                     [level](auto& t, auto& src, int* n) { return FxGrayTones(t, src, level, n); },
                     [level](const Picture& p) { return RefGrayTones(p, level); }});
    // The slider number serves as tone and amount at once. As a tone it is a pure red of that
    // strength.
    const PackedColor tone = static_cast<PackedColor>(s);
    cases.push_back(
        {"ToneAdjust slider " + std::to_string(s),
         [tone, s](auto& t, auto& src, int* n) { return FxToneAdjust(t, src, tone, s, n); },
         [tone, s](const Picture& p) { return RefToneAdjust(p, tone, s); }});
    for (PackedColor light : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0x30A0E7u, 0x7F8081u}) {
      // Darkness runs against the slider: position 0 gives 255, which brings every loss down to
      // zero, and position 255 gives 0, the full effect.
      const int darkness = 255 - s;
      cases.push_back(
          {"AmbientLight light " + std::to_string(light) + " darkness " + std::to_string(darkness),
           [light, darkness](auto& t, auto& src, int* n) {
             return FxAmbientLight(t, src, light, darkness, n);
           },
           [light, darkness](const Picture& p) { return RefAmbientLight(p, light, darkness); }});
    }
  }
  cases.push_back({"Sepia", [](auto& t, auto& src, int* n) { return FxSepia(t, src, n); },
                   [](const Picture& p) { return RefSepia(p); }});
  // Arguments the catalogue never passes: clamped, high colour bits ignored.
  for (int level : {INT_MIN, -100000, -256, -255, -254, 254, 255, 256, 100000, INT_MAX})
    cases.push_back({"GrayTones level " + std::to_string(level),
                     [level](auto& t, auto& src, int* n) { return FxGrayTones(t, src, level, n); },
                     [level](const Picture& p) { return RefGrayTones(p, level); }});
  for (int amount : {INT_MIN, -1, 0, 1, 77, 254, 256, INT_MAX})
    for (PackedColor tone : {0xFF123456u, 0x00ABCDEFu, 0x80FF00FFu}) {
      cases.push_back(
          {"ToneAdjust tone " + std::to_string(tone) + " amount " + std::to_string(amount),
           [tone, amount](auto& t, auto& src, int* n) {
             return FxToneAdjust(t, src, tone, amount, n);
           },
           [tone, amount](const Picture& p) { return RefToneAdjust(p, tone, amount); }});
    }
  for (int darkness : {INT_MIN, -1, 256, INT_MAX})
    for (PackedColor light : {0xFF123456u, 0x7F00FF80u}) {
      cases.push_back(
          {"AmbientLight light " + std::to_string(light) + " darkness " + std::to_string(darkness),
           [light, darkness](auto& t, auto& src, int* n) {
             return FxAmbientLight(t, src, light, darkness, n);
           },
           [light, darkness](const Picture& p) { return RefAmbientLight(p, light, darkness); }});
    }
  return cases;
}

TEST(TonesReference, EveryRoutineMatchesItsPlainFormOnRandomPictures) {
  const int sizes[][2] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}};
  const std::vector<Case> cases = Cases();
  // A fixed starting seed gives each size its own picture while keeping a failure repeatable.
  unsigned seed = 1;
  for (const auto& size : sizes) {
    const Picture source = RandomPicture(size[0], size[1], seed++);
    for (const Case& c : cases) {
      // Both outputs start at failing values, so a routine that leaves either one unset is caught.
      Result result = E_FAIL;
      int lines = -1;
      const Picture got = test::Run(
          source, [&](auto& t, auto& s, int* n) { return c.routine(t, s, n); }, &result, &lines);
      ASSERT_EQ(result, S_OK) << c.name;
      // The reported line count must be the picture's height, the second number of the size.
      ASSERT_EQ(lines, size[1]) << c.name;
      const std::string diff = FirstDifference(c.reference(source), got);
      ASSERT_TRUE(diff.empty()) << c.name << " on " << size[0] << "x" << size[1] << ": " << diff;
    }
  }
}

// Every grey level once, so the ramps' turning points are all visited.
TEST(TonesReference, EveryGreyLevelMatchesItsPlainForm) {
  Picture source(256, 3);
  for (int x = 0; x < 256; ++x) {
    test::SetGrey(source, x, 0, x);
    std::uint8_t* p = source.pixels.At(x, 1);  // m = x with unequal channels
    p[0] = static_cast<std::uint8_t>(x);
    // Moving one channel down and one up by 1 keeps the sum at 3x. Levels 0 and 255 have no room
    // for that and stay grey.
    const bool inside = x > 0 && x < 255;
    p[1] = static_cast<std::uint8_t>(inside ? x - 1 : x);
    p[2] = static_cast<std::uint8_t>(inside ? x + 1 : x);
    std::uint8_t* q = source.pixels.At(x, 2);  // m = x with a remainder
    q[0] = q[1] = static_cast<std::uint8_t>(x);
    // For x = 10 the sum is 31, which truncates back to 10. At 255 a further step would wrap the
    // byte to 0.
    q[2] = static_cast<std::uint8_t>(x < 255 ? x + 1 : 255);
  }
  for (const Case& c : Cases()) {
    const Picture got =
        test::Run(source, [&](auto& t, auto& s, int* n) { return c.routine(t, s, n); });
    const std::string diff = FirstDifference(c.reference(source), got);
    ASSERT_TRUE(diff.empty()) << c.name << ": " << diff;
  }
}

}  // namespace
}  // namespace rfx
