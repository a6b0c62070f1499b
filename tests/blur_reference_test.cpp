// SPDX-License-Identifier: MIT
// Every "Blur" routine against a plain version written from its definition:
// full loops, every tap clamped on its own, no sliding windows, no tables,
// run on random pictures of several sizes at many parameter values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/maths.h"
#include "core/pixel.h"
#include "core/run.h"
#include "effects/blur/blur.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Brightness;
using test::Effect;
using test::FirstDifference;
using test::OnThreadCounts;
using test::Px;
using test::RandomPicture;
using test::Size;

constexpr Size kSizes[] = {{1, 1}, {2, 3}, {1, 9}, {40, 2}, {7, 5}, {31, 17}, {64, 48}};

// A source picture and its name in failure messages.
struct Source {
  std::string name;
  Picture picture;
};

std::string Name(Size size) { return std::to_string(size.w) + "x" + std::to_string(size.h); }

// On every size: full-range noise, and a few close grey levels so that
// brightness ties and threshold edges (n == c +- t) are met often.
std::vector<Source> StandardSources() {
  std::vector<Source> sources;
  for (const Size size : kSizes) {
    sources.push_back({Name(size), RandomPicture(size.w, size.h, 7u * size.w + size.h)});
    Picture narrow = RandomPicture(size.w, size.h, 3u * size.w + 11u * size.h);
    for (std::uint8_t& b : narrow.pixels.bytes) b = static_cast<std::uint8_t>(124 + b % 8);
    sources.push_back({Name(size) + " narrow", narrow});
  }
  return sources;
}

// Noise on each size, seeded w x seedFactor + h.
std::vector<Source> NoiseSources(std::initializer_list<Size> sizes, unsigned seedFactor) {
  std::vector<Source> sources;
  for (const Size size : sizes)
    sources.push_back({Name(size) + " seed " + std::to_string(seedFactor),
                       RandomPicture(size.w, size.h, seedFactor * size.w + size.h)});
  return sources;
}

void Append(std::vector<Source>& sources, const std::vector<Source>& more) {
  sources.insert(sources.end(), more.begin(), more.end());
}

int Low16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

int ClampIndex(int v, int count) { return v < 0 ? 0 : (v >= count ? count - 1 : v); }

// What a routine gives: the picture, its result and the line count it stored
// (-1 when it stored none).
struct Outcome {
  Picture picture;
  Result result = E_FAIL;
  int lines = -1;
};

Outcome RunRoutine(const Picture& source, const Effect& routine) {
  Outcome out;
  out.picture = test::Run(
      source, [&](auto& t, auto& s, int* lines) { return routine(t, s, lines); }, &out.result,
      &out.lines);
  return out;
}

// The reference of a full run: the picture it computes, or none for the early
// return that leaves the target alone and stores no line count.
Outcome Computed(Picture picture) {
  const int lines = picture.Height();
  return {std::move(picture), S_OK, lines};
}
Outcome Untouched(const Picture& source) { return {source, S_OK, -1}; }

void Expect(const Outcome& expected, const Outcome& actual, const std::string& what) {
  EXPECT_EQ(expected.result, actual.result) << what;
  EXPECT_EQ(expected.lines, actual.lines) << what;
  const std::string diff = FirstDifference(expected.picture, actual.picture);
  EXPECT_TRUE(diff.empty()) << what << ": " << diff;
}

// ---------------------------------------------------------------------------
// In-place box blurs: each reference changes one copy of the source as it
// goes, so later windows read the pixels already written.

enum class Pick { All, Dissimilar, Similar };

Outcome RefInnerMean(const Picture& s, Pick pick, int threshold) {
  const int t = ClampByte(threshold);
  Picture p = s;
  const int w = p.Width(), h = p.Height();
  for (int y = 1; y <= h - 2; ++y)
    for (int x = 1; x <= w - 2; ++x) {
      const int c = Brightness(Px(p, x, y));
      int sum[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::uint8_t* n = Px(p, x + dx, y + dy);
          const int b = Brightness(n);
          const bool beyond = b > c + t || b < c - t;
          const bool own = pick == Pick::All || (pick == Pick::Dissimilar ? beyond : !beyond);
          const std::uint8_t* from = own ? n : Px(p, x, y);
          for (int i = 0; i < 3; ++i) sum[i] += from[i];
        }
      for (int i = 2; i >= 0; --i) Px(p, x, y)[i] = static_cast<std::uint8_t>(sum[i] / 9);
    }
  return Computed(p);
}

// Below and left of the picture the centre stands in; above and right the
// last row and column are repeated.
const std::uint8_t* ClampedNeighbour(const Picture& p, int x, int y, int dx, int dy) {
  if (y + dy < 0 || x + dx < 0) return Px(p, x, y);
  return Px(p, x + ClampForwardOffset(x, dx, p.Width()), y + ClampForwardOffset(y, dy, p.Height()));
}

Outcome RefMoreBlur(const Picture& s, int radius, int threshold, int selective) {
  int r = Low16(radius);
  if (r < 1) return Untouched(s);
  if (r > 10) r = 10;
  const int area = (2 * r + 1) * (2 * r + 1);
  const int t = Low16(threshold);
  Picture p = s;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      const int c = Brightness(Px(p, x, y));
      int sum[3] = {0, 0, 0};
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const std::uint8_t* n = ClampedNeighbour(p, x, y, dx, dy);
          if (selective != 0) {
            const int b = Brightness(n);
            if (b > c + t || b < c - t) n = Px(p, x, y);
          }
          for (int i = 0; i < 3; ++i) sum[i] += n[i];
        }
      for (int i = 2; i >= 0; --i) Px(p, x, y)[i] = static_cast<std::uint8_t>(sum[i] / area);
    }
  return Computed(p);
}

Outcome RefSoftnerBlur(const Picture& s) {
  Picture p = s;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      const int c = Brightness(Px(p, x, y));
      const int r = c > 127 ? 3 : 1;
      const int divisor = c > 127 ? 49 : 9;
      int sum[3] = {0, 0, 0};
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const std::uint8_t* n = ClampedNeighbour(p, x, y, dx, dy);
          for (int i = 0; i < 3; ++i) sum[i] += n[i];
        }
      for (int i = 2; i >= 0; --i) Px(p, x, y)[i] = static_cast<std::uint8_t>(sum[i] / divisor);
    }
  return Computed(p);
}

// ---------------------------------------------------------------------------
// Ring blur and unsharp mask: read the untouched source, write a result.

Outcome RefFarBlur(const Picture& s, int distance) {
  const int r = distance <= 0 ? 1 : distance;
  const int w = s.Width(), h = s.Height();
  Picture result = s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum[3] = {0, 0, 0};
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; dx += (dy == -r || dy == r || dx == r) ? 1 : 2 * r) {
          const std::uint8_t* n = Px(s, ClampIndex(x + dx, w), ClampIndex(y + dy, h));
          for (int i = 0; i < 3; ++i) sum[i] += n[i];
        }
      for (int i = 0; i < 3; ++i) Px(result, x, y)[i] = static_cast<std::uint8_t>(sum[i] / (8 * r));
    }
  return Computed(result);
}

Outcome RefUnsharpMask(const Picture& s, int radius, double amount) {
  int r = Low16(radius);
  if (r < 1) return Untouched(s);
  if (r > 10) r = 10;
  if (amount < 0) return Untouched(s);
  const double a = amount > 10.0 ? 10.0 : amount;
  const double k = a + 1;
  const int area = (2 * r + 1) * (2 * r + 1);
  Picture blurred = s;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) {
      int sum[3] = {0, 0, 0};
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const std::uint8_t* n = ClampedNeighbour(s, x, y, dx, dy);
          for (int i = 0; i < 3; ++i) sum[i] += n[i];
        }
      for (int i = 0; i < 3; ++i) Px(blurred, x, y)[i] = static_cast<std::uint8_t>(sum[i] / area);
    }
  Picture result = s;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      for (int i = 0; i < 3; ++i) {
        const double sv = Px(s, x, y)[i];
        const double bv = Px(blurred, x, y)[i];
        const double v = sv * k - bv * a;
        Px(result, x, y)[i] = static_cast<std::uint8_t>(ClampByte(static_cast<int>(v)));
      }
  return Computed(result);
}

// ---------------------------------------------------------------------------
// Directional blurs.

// A real sample position clamped into 0 .. count - 1 before it is truncated.
double ClampPosition(double v, int count) { return v >= count ? count - 1 : (v < 0 ? 0 : v); }

// 2 x length + 1 samples one step apart on the line through the pixel at the
// given angle, from n = -length to n = length.
Outcome RefMotionBlur(const Picture& s, double angle, int length) {
  if (angle == 0.0) angle = 0.0001;
  // 6.283 is the stored constant, not 2 pi, and the division order is the
  // definition's.
  const double theta = 6.283 / (360.0 / angle);
  const double c = Cos(theta);
  const double sn = Sin(theta);
  const int samples = 2 * length + 1;
  const int w = s.Width(), h = s.Height();
  Picture result = s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum[3] = {0, 0, 0};
      for (int n = -length; n <= length; ++n) {
        const double px = ClampPosition(x + c * n, w);
        const double py = ClampPosition(n * sn + y, h);
        const std::uint8_t* sample = Px(s, static_cast<int>(px), static_cast<int>(py));
        for (int i = 0; i < 3; ++i) sum[i] += sample[i];
      }
      for (int i = 0; i < 3; ++i) Px(result, x, y)[i] = static_cast<std::uint8_t>(sum[i] / samples);
    }
  return Computed(result);
}

Outcome RefRadialBlur(const Picture& s, int spread) {
  int k = Low16(spread);
  if (k == 0) return Untouched(s);
  if (k < 0) k = 1;
  const int w = s.Width(), h = s.Height();
  const int cx = w / 2, cy = h / 2;
  Picture result = s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = cx - x, dy = cy - y;
      const double radius = std::sqrt(static_cast<double>(dy * dy + dx * dx));
      const double phi = Atan2(static_cast<double>(dy), static_cast<double>(dx));
      int sum[3] = {0, 0, 0};
      for (int i = -k; i <= k; ++i) {
        const double a = i * 0.01745329 + phi;
        const int sx = ClampIndex(static_cast<int>(cx - Cos(a) * radius), w);
        const int sy = ClampIndex(static_cast<int>(cy - Sin(a) * radius), h);
        for (int c = 0; c < 3; ++c) sum[c] += Px(s, sx, sy)[c];
      }
      for (int c = 0; c < 3; ++c)
        Px(result, x, y)[c] = static_cast<std::uint8_t>(sum[c] / (2 * k + 1));
    }
  return Computed(result);
}

Outcome RefZoomBlur(const Picture& s, int strength) {
  int b = Low16(strength);
  if (b == 0) return Untouched(s);
  if (b < 0) b = 1;
  const int w = s.Width(), h = s.Height();
  const int cx = w / 2, cy = h / 2;
  const double diagonal = std::sqrt(static_cast<double>(w * w + h * h));
  Picture result = s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = cx - x, dy = cy - y;
      const double dist = std::sqrt(static_cast<double>(dy * dy + dx * dx));
      const double phi = Atan2(static_cast<double>(dy), static_cast<double>(dx));
      const double n = b * dist / diagonal;
      if (n == 0) continue;  // the result already holds the source pixel
      int sum[3] = {0, 0, 0};
      int count = 0;
      for (int u = 0; u < n; ++u) {
        const double d = dist - u;
        const int sx = ClampIndex(static_cast<int>(cx - Cos(phi) * d), w);
        const int sy = ClampIndex(static_cast<int>(cy - Sin(phi) * d), h);
        for (int c = 0; c < 3; ++c) sum[c] += Px(s, sx, sy)[c];
        ++count;
      }
      for (int c = 0; c < 3; ++c) Px(result, x, y)[c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  return Computed(result);
}

// ---------------------------------------------------------------------------

struct Case {
  std::string name;
  std::function<Outcome(const Picture&)> reference;
  Effect routine;
};

void Check(const std::vector<Case>& cases, const std::vector<Source>& sources) {
  for (const Source& source : sources)
    for (const Case& c : cases)
      Expect(c.reference(source.picture), RunRoutine(source.picture, c.routine),
             c.name + " on " + source.name);
}

void CheckAll(const std::vector<Case>& cases) { Check(cases, StandardSources()); }

constexpr int kExtremes[] = {INT_MIN, -65536, -1000, -1, 65535, 65536, 65537, INT_MAX};

// "AntiAlias" and "SmartBlur" at each threshold.
void AddThresholdMeans(std::vector<Case>& cases, const std::vector<int>& thresholds) {
  for (const int v : thresholds) {
    const std::string at = "(" + std::to_string(v) + ")";
    cases.push_back({"AntiAlias" + at,
                     [v](const Picture& s) { return RefInnerMean(s, Pick::Dissimilar, v); },
                     [v](auto& t, auto& s, int* l) { return FxAntiAlias(t, s, v, l); }});
    cases.push_back({"SmartBlur" + at,
                     [v](const Picture& s) { return RefInnerMean(s, Pick::Similar, v); },
                     [v](auto& t, auto& s, int* l) { return FxSmartBlur(t, s, v, l); }});
  }
}

TEST(BlurReference, BoxBlursMatchTheirDefinition) {
  std::vector<Case> cases;
  cases.push_back({"Blur", [](const Picture& s) { return RefInnerMean(s, Pick::All, 0); },
                   [](auto& t, auto& s, int* l) { return FxBlur(t, s, l); }});
  cases.push_back({"Softner Blur", [](const Picture& s) { return RefSoftnerBlur(s); },
                   [](auto& t, auto& s, int* l) { return FxSoftnerBlur(t, s, l); }});
  std::vector<int> thresholds;
  for (int v = 0; v <= 255; ++v) thresholds.push_back(v);
  thresholds.insert(thresholds.end(), {INT_MIN, -1000, -1, 256, 1000, INT_MAX});
  AddThresholdMeans(cases, thresholds);
  std::vector<std::vector<int>> moreBlur;  // radius, threshold, selective
  for (int slider = 0; slider <= 100; slider += 5)
    moreBlur.push_back({static_cast<int>(std::nearbyint(slider * 0.1)), 0, 0});
  for (const int r : kExtremes) moreBlur.push_back({r, 0, 0});
  moreBlur.push_back({500, 0, 0});
  moreBlur.push_back({65536 + 2, 0, 0});
  for (const int r : {1, 2, 4})
    for (const int t : {-1, 0, 1, 3, 40, 65537, INT_MIN})
      for (const int sel : {1, -5}) moreBlur.push_back({r, t, sel});
  for (const int t : {0, 20, 100}) moreBlur.push_back({3, t, 1});
  for (const auto& m : moreBlur) {
    const int r = m[0], t = m[1], sel = m[2];
    cases.push_back({"More Blur(" + std::to_string(r) + ", " + std::to_string(t) + ", " +
                         std::to_string(sel) + ")",
                     [=](const Picture& s) { return RefMoreBlur(s, r, t, sel); },
                     [=](auto& tg, auto& s, int* l) { return FxMoreBlur(tg, s, r, t, sel, l); }});
  }
  std::vector<Source> sources = StandardSources();
  // One inner pixel (3 x 3), tall and wide pictures, and pictures whose left
  // half is dark, so that both windows of "Softner Blur" occur side by side.
  Append(sources, NoiseSources({{3, 3}, {13, 9}, {30, 21}}, 3));
  Append(sources, NoiseSources({{1, 1}, {1, 7}, {7, 1}, {2, 2}, {13, 9}, {30, 23}, {5, 40}}, 100));
  for (Source& dark : NoiseSources({{1, 1}, {1, 7}, {7, 1}, {2, 2}, {13, 9}, {31, 24}}, 7)) {
    RowBuffer& p = dark.picture.pixels;
    for (int y = 0; y < p.height; ++y)
      for (int i = 0; i < 3 * (p.width / 2); ++i) p.Row(y)[i] /= 3;
    sources.push_back({dark.name + " dark left half", dark.picture});
  }
  Check(cases, sources);
}

// The rows of "Motion Blur" go to bands and the in-place blurs keep sums from
// row to row: on odd sizes, with one band per row on one and several
// threads, every one gives its reference's bytes, at the longest line that
// is summed from tables and the first one past it.
TEST(BlurReference, InPlaceAndMotionBlursGiveTheSameBytesOnAnyThreadCount) {
  std::vector<Case> cases;
  for (const double angle : {0.01, 45.01, 90.01, 115.51, 192.01, 382.51, -37.5})
    for (const int length : {4, 1, 128, 129})
      cases.push_back(
          {"Motion Blur(" + std::to_string(angle) + ", " + std::to_string(length) + ")",
           [angle, length](const Picture& s) { return RefMotionBlur(s, angle, length); },
           [angle, length](auto& t, auto& s, int* l) {
             return FxMotionBlur(t, s, angle, length, l);
           }});
  for (const int r : {1, 2, 5, 10})
    cases.push_back({"More Blur(" + std::to_string(r) + ")",
                     [r](const Picture& s) { return RefMoreBlur(s, r, 0, 0); },
                     [r](auto& t, auto& s, int* l) { return FxMoreBlur(t, s, r, 0, 0, l); }});
  cases.push_back({"Softner Blur", [](const Picture& s) { return RefSoftnerBlur(s); },
                   [](auto& t, auto& s, int* l) { return FxSoftnerBlur(t, s, l); }});
  cases.push_back({"Blur", [](const Picture& s) { return RefInnerMean(s, Pick::All, 0); },
                   [](auto& t, auto& s, int* l) { return FxBlur(t, s, l); }});
  // Rows of pieces two columns wide (one band's pixels), each as far behind
  // the row before as the wavefront lets it.
  AddThresholdMeans(cases, {0, 30, 200});
  std::vector<Source> sources = NoiseSources({{61, 47}, {3, 31}, {97, 5}, {23, 22}}, 17);
  // Bright and dark stripes, so that "Softner Blur" changes window often.
  Picture stripes = RandomPicture(45, 29, 5);
  for (int y = 0; y < stripes.Height(); ++y)
    for (int x = 0; x < stripes.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        Px(stripes, x, y)[c] =
            static_cast<std::uint8_t>(((x / 3 + y) % 2 ? 128 : 0) + Px(stripes, x, y)[c] / 2);
  sources.push_back({"stripes 45x29", stripes});
  OnThreadCounts([&] { Check(cases, sources); });
}

TEST(BlurReference, RingBlurAndUnsharpMaskMatchTheirDefinition) {
  std::vector<Case> cases;
  for (const int d : {-1000, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 23, 40, 70, 1000}) {
    cases.push_back({"Far Blur(" + std::to_string(d) + ")",
                     [d](const Picture& s) { return RefFarBlur(s, d); },
                     [d](auto& t, auto& s, int* l) { return FxFarBlur(t, s, d, l); }});
  }
  std::vector<std::pair<int, double>> unsharp;
  for (int slider = 0; slider <= 100; ++slider)
    unsharp.push_back({static_cast<int>(std::nearbyint(slider * 0.1)), slider * 0.1});
  for (const int r : kExtremes) unsharp.push_back({r, 1.5});
  for (const double a : {-1e-9, -3.0, 10.0, 10.5, 1e300}) unsharp.push_back({2, a});
  for (int r = 1; r <= 10; ++r)
    for (const double a : {0.0, 0.6, 1.0, 3.7, 10.0}) unsharp.push_back({r, a});
  unsharp.push_back({25, 40.0});
  unsharp.push_back({65536 + 3, 1.0});
  for (const auto& [r, a] : unsharp) {
    cases.push_back({"Unsharp Mask(" + std::to_string(r) + ", " + std::to_string(a) + ")",
                     [r, a](const Picture& s) { return RefUnsharpMask(s, r, a); },
                     [r, a](auto& t, auto& s, int* l) { return FxUnsharpMask(t, s, r, a, l); }});
  }
  std::vector<Source> sources = StandardSources();
  Append(sources, NoiseSources({{1, 1}, {1, 7}, {7, 1}, {2, 2}, {13, 9}, {29, 31}}, 31));
  Append(sources, NoiseSources({{1, 1}, {1, 7}, {7, 1}, {2, 2}, {13, 9}, {25, 22}}, 13));
  Check(cases, sources);
}

TEST(BlurReference, DirectionalBlursMatchTheirDefinition) {
  std::vector<Case> cases;
  std::vector<std::pair<double, int>> motion;  // angle, length
  for (int slider = 0; slider <= 255; ++slider) motion.push_back({slider * 1.5 + 0.01, 4});
  for (const double angle : {0.0, -37.5, 45.0, 90.0, 1000.0})
    for (const int length : {0, 1, 2, 7, 30}) motion.push_back({angle, length});
  for (const auto& [angle, length] : motion) {
    cases.push_back({"Motion Blur(" + std::to_string(angle) + ", " + std::to_string(length) + ")",
                     [angle, length](const Picture& s) { return RefMotionBlur(s, angle, length); },
                     [angle, length](auto& t, auto& s, int* l) {
                       return FxMotionBlur(t, s, angle, length, l);
                     }});
  }
  std::vector<int> spreads;
  for (int v = 0; v <= 10; ++v) spreads.push_back(v);
  spreads.insert(spreads.end(), {-1, -65535, 65536, 65537, 40, 200});
  for (const int k : spreads) {
    cases.push_back({"Radial Blur(" + std::to_string(k) + ")",
                     [k](const Picture& s) { return RefRadialBlur(s, k); },
                     [k](auto& t, auto& s, int* l) { return FxRadialBlur(t, s, k, l); }});
  }
  std::vector<int> strengths;
  for (int v = 0; v <= 100; ++v) strengths.push_back(v);
  strengths.insert(strengths.end(), {-1, -7, 65536, 65537, 300, 1000, INT_MIN, INT_MAX});
  for (const int b : strengths) {
    cases.push_back({"Zoom Blur(" + std::to_string(b) + ")",
                     [b](const Picture& s) { return RefZoomBlur(s, b); },
                     [b](auto& t, auto& s, int* l) { return FxZoomBlur(t, s, b, l); }});
  }
  CheckAll(cases);
}

// "Radial Blur" and "Zoom Blur" work through each band's rows in stretches of
// 128 columns and take the sample steps of a stretch in groups of 32: on
// pictures narrower and wider than a stretch, with one band per row on one
// and several threads, at spreads and strengths that need several groups,
// past the widest turned spread, and past the sample counts whose means
// divide by a reciprocal, every one gives its reference's bytes.
TEST(BlurReference, BlursAroundTheCentreGiveTheSameBytesOnAnyThreadCount) {
  std::vector<Case> cases;
  for (const int k : {1, 5, 10, 15, 16, 17, 181})
    cases.push_back({"Radial Blur(" + std::to_string(k) + ")",
                     [k](const Picture& s) { return RefRadialBlur(s, k); },
                     [k](auto& t, auto& s, int* l) { return FxRadialBlur(t, s, k, l); }});
  for (const int b : {1, 7, 50, 100, 257})
    cases.push_back({"Zoom Blur(" + std::to_string(b) + ")",
                     [b](const Picture& s) { return RefZoomBlur(s, b); },
                     [b](auto& t, auto& s, int* l) { return FxZoomBlur(t, s, b, l); }});
  std::vector<Case> many;  // more than 4104 samples a pixel, on small pictures
  many.push_back({"Radial Blur(2100)", [](const Picture& s) { return RefRadialBlur(s, 2100); },
                  [](auto& t, auto& s, int* l) { return FxRadialBlur(t, s, 2100, l); }});
  many.push_back({"Zoom Blur(30000)", [](const Picture& s) { return RefZoomBlur(s, 30000); },
                  [](auto& t, auto& s, int* l) { return FxZoomBlur(t, s, 30000, l); }});
  const std::vector<Source> sources =
      NoiseSources({{129, 3}, {131, 1}, {1, 77}, {260, 37}, {127, 40}, {3, 301}}, 23);
  const std::vector<Source> small = NoiseSources({{7, 5}, {9, 2}}, 29);
  OnThreadCounts([&] {
    Check(cases, sources);
    Check(many, small);
  });
}

// "Radial Blur" turns its sample angle with the angle-sum formulas and asks
// the library only near a whole-number position; on full-size and odd
// pictures, at every slider position and past the widest turned spread, each
// pixel must still be the one the library's sine and cosine give.
TEST(BlurReference, RadialBlurMatchesTheLibraryOnLargePictures) {
  constexpr Size kLarge[] = {{300, 300}, {151, 299}, {257, 131}, {3, 301}, {1000, 2}};
  for (const Size size : kLarge) {
    const Picture source = RandomPicture(size.w, size.h, 5u * size.w + size.h);
    std::vector<int> spreads = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The widest turned spread and the first past it, on the smaller pictures.
    if (size.w * size.h < 90000) spreads.insert(spreads.end(), {180, 181});
    for (const int k : spreads)
      Expect(RefRadialBlur(source, k),
             RunRoutine(source, [k](auto& t, auto& s, int* l) { return FxRadialBlur(t, s, k, l); }),
             "Radial Blur(" + std::to_string(k) + ") on " + std::to_string(size.w) + "x" +
                 std::to_string(size.h));
  }
}

}  // namespace
}  // namespace rfx
