// SPDX-License-Identifier: MIT
// Plain, unoptimised versions of the channel mixing, sharpening, medium tones
// and histogram stretch rules, compared pixel for pixel with the routines on
// random pictures over the whole slider range and beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "effects/color/color.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Clamp255;
using test::Effect;
using test::FirstDifference;
using test::Mix;
using test::RandomPicture;
using test::Size;

using Reference = std::function<void(RowBuffer&)>;

// The sizes every family is run on; 5 x 4 and 3 x 2 add rows with filler
// bytes where sharpening's folded reference straddles two pixels.
const Size kSizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 4}, {7, 5}, {31, 17}, {64, 48}};

// Reads the picture the way the frame does (filler bytes 0), applies the
// reference rule and places the result on a copy of the picture.
Picture ReferencePicture(const Picture& source, const Reference& rule) {
  RowBuffer rows(source.Width(), source.Height());
  ReadPixelRows(source, rows, source.Height());
  // The rule works in place on the row buffer, so source keeps its pixels and can serve the next
  // case.
  rule(rows);
  Picture target = source;
  WriteTargetRows(DrawingContext(&target), rows);
  return target;
}

// Pairs a routine with the plain rule it must match. Both are built from the same raw setting,
// since each side applies its own clamping.
struct Case {
  std::string name;
  Effect routine;
  Reference reference;
};

// Runs every case on every source; reports each mismatch (the first few only).
void Compare(const std::vector<Case>& cases, const std::vector<Picture>& sources) {
  // Counts every mismatch, including those no longer printed, so the final check fails however
  // many there are.
  int failures = 0;
  for (const Picture& source : sources) {
    for (const Case& c : cases) {
      int lines = -1;
      Result result = E_FAIL;
      const Picture actual = test::Run(
          source, [&](auto& t, auto& s, int* l) { return c.routine(t, s, l); }, &result, &lines);
      const std::string difference = FirstDifference(ReferencePicture(source, c.reference), actual);
      // FirstDifference gives an empty string for equal pictures. The status and the line count
      // must be right as well as the pixels.
      const bool ok = result == S_OK && lines == source.Height() && difference.empty();
      // The increment runs only for a failed case, and it keeps running after the twelfth message.
      if (!ok && ++failures <= 12)
        ADD_FAILURE() << c.name << " on " << source.Width() << " x " << source.Height()
                      << ": result " << result << ", lines " << lines << ", " << difference;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Runs every case on a random picture of every size of kSizes.
void Compare(const std::vector<Case>& cases) {
  // The third argument differs for each size, for example 15841 for 2 x 3 and 23759 for 3 x 2,
  // because the heights are far below 7919.
  std::vector<Picture> sources;
  for (const Size& size : kSizes)
    sources.push_back(RandomPicture(size.w, size.h, 7919u * size.w + size.h));
  Compare(cases, sources);
}

// Turns a rule on one pixel's r, g and b into a Reference over the whole buffer. The rule changes
// its int arguments in place and may pass through values outside a byte, but must end within 0 to
// 255, because the casts that store them would wrap.
template <class Pixel>
Reference EveryPixel(Pixel&& pixel) {
  // The rule is copied into the closure, since the Reference is called after the argument is gone.
  return [pixel](RowBuffer& rows) {
    for (int y = 0; y < rows.height; ++y)
      for (int x = 0; x < rows.width; ++x) {
        std::uint8_t* p = rows.At(x, y);
        // Bytes lie in blue, green, red order, while the rule is called with red first.
        int b = p[0], g = p[1], r = p[2];
        pixel(r, g, b);
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
      }
  };
}

Reference ShiftReference(int amount) {
  amount = amount < 0 ? 0 : (amount > 255 ? 255 : amount);
  return EveryPixel([amount](int&, int& g, int& b) {
    // Blue is written first and green then mixes toward the new blue. With amount 128, green 255
    // and blue 0, blue becomes 127 and green 190; swapping the two lines would change both
    // results.
    b = Mix(b, g, amount);
    g = Mix(g, b, amount);
  });
}

Reference SaturationReference(int amount) {
  amount = amount < -255 ? -255 : (amount > 512 ? 512 : amount);
  // Moves the range -255 to 512 onto weights 0 to 767: 0 gives the grey mean, 255 the original
  // channel, and anything above pushes the channel away from the mean.
  const int f = amount + 255;
  return EveryPixel([f](int& r, int& g, int& b) {
    // The mean is taken before any channel is overwritten, and truncated: (60 + 100 + 200) / 3 =
    // 120.
    const int m = (b + g + r) / 3;
    // Weights above 255 overshoot, so the result needs clamping. At f = 510, red 200 around mean
    // 120 goes past 255 and is held there, while green 100 falls to 79.
    r = Clamp255(Mix(m, r, f));
    g = Clamp255(Mix(m, g, f));
    b = Clamp255(Mix(m, b, f));
  });
}

// Splits the angle into segments of 50. In each one a single output channel moves between two
// source channels while the other two hold still.
Reference HueReference(int angle) {
  angle = angle < 0 ? 0 : (angle > 350 ? 350 : angle);
  int k = angle / 50;
  // Only 350 gives k = 7. Folding it into segment 6 makes t = 50, the end of that segment.
  if (k > 6) k = 6;
  const int t = angle - 50 * k;
  // At 350 the factor 5.11 gives 255.5, truncated to the full weight 255, which brings the
  // original colour back; 5.12 would give 256 and overshoot. The other segments stop at t = 49,
  // where both factors give 250.
  const double c = k <= 4 ? 5.12 : 5.11;
  const int w = static_cast<int>(c * t);
  return EveryPixel([k, w](int& r, int& g, int& b) {
    // The cases below read source channels after assigning others, so they need copies. In case 1,
    // g = r would pick up the mixed red.
    const int R = r, G = g, B = b;
    switch (k) {
      case 0:
        r = R, g = Mix(G, R, w), b = B;
        break;
      case 1:
        r = Mix(R, B, w), g = R, b = B;
        break;
      case 2:
        r = B, g = R, b = Mix(B, R, w);
        break;
      case 3:
        r = B, g = Mix(R, B, w), b = R;
        break;
      case 4:
        r = Mix(B, R, w), g = B, b = R;
        break;
      case 5:
        r = R, g = B, b = Mix(R, B, w);
        break;
      // Segment 6 returns green from blue's value to its own. For (200, 100, 30) at 349, w is 250
      // and green is (30 x 5 + 100 x 250) / 256 = 98.
      default:
        r = R, g = Mix(B, G, w), b = B;
        break;
    }
  });
}

Reference BalanceReference(int red, int green, int blue) {
  // Only the low 16 bits count, read as a signed number: 65541 becomes 5, 0xFFFF becomes -1 and
  // 0x8000 becomes -32768.
  const int dr = static_cast<std::int16_t>(red & 0xFFFF);
  const int dg = static_cast<std::int16_t>(green & 0xFFFF);
  const int db = static_cast<std::int16_t>(blue & 0xFFFF);
  return EveryPixel([=](int& r, int& g, int& b) {
    r = Clamp255(r + dr);
    g = Clamp255(g + dg);
    b = Clamp255(b + db);
  });
}

Reference WebReference() {
  // Each test relies on the earlier ones having returned, so the limits must stay in ascending
  // order.
  auto level = [](int v) {
    if (v <= 25) return 0;
    if (v <= 76) return 51;
    if (v <= 127) return 102;
    if (v <= 178) return 153;
    if (v <= 229) return 204;
    return 255;
  };
  return EveryPixel([level](int& r, int& g, int& b) {
    r = level(r);
    g = level(g);
    b = level(b);
  });
}

TEST(ColorReferenceTest, ChannelMixingMatchesPlainRules) {
  std::vector<Case> cases;
  auto add = [&](std::string name, Effect routine, Reference reference) {
    cases.push_back({std::move(name), std::move(routine), std::move(reference)});
  };
  std::vector<int> values;
  for (int s = 0; s <= 255; ++s) values.push_back(s);
  // Beyond the slider: the clamps of each routine.
  for (int v : {-70000, -300, -255, -254, -1, 256, 349, 350, 351, 511, 512, 513, 65535, 65536 + 7})
    values.push_back(v);
  // One raw value goes to every routine and meets different limits. 65543 is clamped to 255 by
  // shift, 512 by saturation and 350 by hue, while balance keeps its low 16 bits, 7.
  for (int v : values) {
    const std::string at = "(" + std::to_string(v) + ")";
    add(
        "Shift Effect" + at, [v](auto& t, auto& s, int* l) { return FxShiftEffect(t, s, v, l); },
        ShiftReference(v));
    add(
        "Saturation" + at, [v](auto& t, auto& s, int* l) { return FxSaturation(t, s, v, l); },
        SaturationReference(v));
    add(
        "Hue Adjust" + at, [v](auto& t, auto& s, int* l) { return FxHueAdjust(t, s, v, l); },
        HueReference(v));
    add(
        "Color Balance" + at,
        [v](auto& t, auto& s, int* l) { return FxColorBalance(t, s, v, v, v, l); },
        BalanceReference(v, v, v));
  }
  // The loop above gives all three channels the same offset and so cannot show a swapped channel.
  // Here the offsets come out as 40, -30 and -1.
  add(
      "Color Balance(unequal)",
      [](auto& t, auto& s, int* l) { return FxColorBalance(t, s, 40, -65536 - 30, 0x1FFFF, l); },
      BalanceReference(40, -65536 - 30, 0x1FFFF));
  add(
      "WebColors Mode", [](auto& t, auto& s, int* l) { return FxWebColorsMode(t, s, l); },
      WebReference());
  Compare(cases);
}

// In place, visiting rows upward and columns rightward; each channel reads
// its reference byte just before it is written, so a reference that
// overlaps the pixel itself sees the channels already changed.
Reference SharpenReference(float gain) {
  if (gain < 0.0f) gain = 0.0f;
  return [gain](RowBuffer& rows) {
    // For pixel (0, 0) the folded reference is pixel (1, 1), which exists only with at least two
    // columns and two rows.
    if (rows.width < 2 || rows.height < 2) return;
    std::uint8_t* bytes = rows.bytes.data();
    for (int y = 0; y < rows.height; ++y)
      for (int x = 0; x < rows.width; ++x) {
        const int p = y * rows.stride + 3 * x;
        // The reference is the pixel one row down and one column left, as a byte offset whose sign
        // is dropped. With 12-byte rows, pixel (0, 1) gives |-3| = 3, which is pixel (1, 0), and
        // pixel (0, 2) gives 9, the filler after the three pixels of row 0.
        const int o = std::abs((y - 1) * rows.stride + 3 * (x - 1));
        // Red, green, blue is part of the rule. At width 5 with 16-byte rows, pixel (3, 0) starts
        // at byte 9 and its reference at byte 10, so green is measured against byte 11, the red
        // just written.
        for (int ch : {2, 1, 0}) {
          const int c = bytes[p + ch];
          const int n = bytes[o + ch];
          // The cast below truncates toward zero. Channel 100 against 150 at slider 100 gives just
          // above -45, so -44 is added and the result is 56.
          const double product = static_cast<double>(c - n) * static_cast<double>(gain);
          bytes[p + ch] = static_cast<std::uint8_t>(Clamp255(c + static_cast<int>(product)));
        }
      }
  };
}

Reference MediumReference(int level) {
  return [level](RowBuffer& rows) {
    long long sum[3] = {0, 0, 0};
    for (int y = 0; y < rows.height; ++y)
      for (int x = 0; x < rows.width; ++x)
        for (int c = 0; c < 3; ++c) sum[c] += rows.At(x, y)[c];
    const long long n = static_cast<long long>(rows.width) * rows.height;
    int mean[3];
    // Adding 1 after the truncating division keeps the divisor above zero for a black channel. A
    // sum of 101 over two pixels gives 50 + 1 = 51.
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<int>(sum[c] / n + 1);
    // A second pass is needed because every pixel depends on the finished means. Multiplication
    // comes before the division: level 100, value 50 and mean 51 give 5000 / 51 = 98. Negative
    // levels clamp to 0.
    for (int y = 0; y < rows.height; ++y)
      for (int x = 0; x < rows.width; ++x)
        for (int c = 0; c < 3; ++c) {
          std::uint8_t* v = rows.At(x, y) + c;
          *v = static_cast<std::uint8_t>(Clamp255(level * *v / mean[c]));
        }
  };
}

// Halves go toward positive infinity: 127.5 becomes 128 and -2.5 becomes -2, where std::round
// would give -3.
double HalfUp(double x) { return std::floor(x + 0.5); }

Reference StretchReference(int channels, double strength) {
  if (strength < 0.0) strength = 0.0;
  if (strength > 2.0) strength = 2.0;
  return [channels, strength](RowBuffer& rows) {
    // A local copy, because the captured value is const inside the lambda and the grey branch
    // replaces the selection.
    int selected = channels;
    // Bit 8 overrides the other bits, so 8, 9, 15 and -1 all grey the picture and then stretch all
    // three channels alike.
    if (selected & 8) {
      for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x) {
          std::uint8_t* p = rows.At(x, y);
          const int m = (p[0] + p[1] + p[2]) / 3;
          p[0] = p[1] = p[2] = static_cast<std::uint8_t>(m);
        }
      selected = 7;
    }
    // Bit 1 red (byte 2), bit 2 green (byte 1), bit 4 blue (byte 0).
    const int bits[3] = {1, 2, 4};
    const int byteOf[3] = {2, 1, 0};
    int low[3] = {0, 0, 0};
    double scale[3] = {1.0, 1.0, 1.0};
    for (int i = 0; i < 3; ++i) {
      if (!(selected & bits[i])) continue;
      int counts[256] = {};
      for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x) ++counts[rows.At(x, y)[byteOf[i]]];
      // Both searches stop at the ends of the table, so they stay in bounds whatever the counts
      // are.
      int lo = 0;
      while (lo < 255 && counts[lo] == 0) ++lo;
      int hi = 255;
      while (hi > 0 && counts[hi] == 0) --hi;
      const int range = hi - lo;
      // g is the part of the unused range that strength hands out. Levels 55 to 140 have range 85;
      // at strength 1, g is 170 and the scale 255 / 85 = 3, so level 100 maps to 45 x 3 = 135.
      const int g = static_cast<int>(HalfUp(static_cast<double>(255 - range) * strength));
      low[i] = lo;
      // A channel with a single level has range 0. Scale 1 avoids the division by zero, and
      // subtracting low then maps that level to 0.
      scale[i] = range == 0 ? 1.0 : static_cast<double>(range + g) / static_cast<double>(range);
    }
    for (int y = 0; y < rows.height; ++y)
      for (int x = 0; x < rows.width; ++x)
        for (int i = 0; i < 3; ++i) {
          if (!(selected & bits[i])) continue;
          std::uint8_t* v = rows.At(x, y) + byteOf[i];
          // Strengths above 1 can map past 255, hence the clamp: with range 85 and strength 2 the
          // scale is 5 and the top level reaches 425.
          const double mapped = HalfUp(static_cast<double>(*v - low[i]) * scale[i]);
          *v = static_cast<std::uint8_t>(Clamp255(static_cast<int>(mapped)));
        }
  };
}

TEST(ColorReferenceTest, SharpenToneAndStretchMatchPlainRules) {
  std::vector<Case> cases;
  auto add = [&](std::string name, Effect routine, Reference reference) {
    cases.push_back({std::move(name), std::move(routine), std::move(reference)});
  };
  for (int s = 0; s <= 100; ++s) {
    const float gain = s * 0.009f;
    add(
        "Sharpening(slider " + std::to_string(s) + ")",
        [gain](auto& t, auto& s, int* l) { return FxSharpening(t, s, gain, l); },
        SharpenReference(gain));
  }
  // Gains outside the slider's 0 to 0.9: a negative one must leave the picture alone, and the
  // large ones drive many channels into the clamp.
  for (float gain : {-1.0f, 1.0f, 2.5f, 7.0f}) {
    add(
        "Sharpening(" + std::to_string(gain) + ")",
        [gain](auto& t, auto& s, int* l) { return FxSharpening(t, s, gain, l); },
        SharpenReference(gain));
  }
  std::vector<int> levels;
  for (int s = 0; s <= 255; ++s) levels.push_back(s);
  for (int v : {-40, 256, 1000, 100000}) levels.push_back(v);
  for (int level : levels) {
    add(
        "Medium Tones(" + std::to_string(level) + ")",
        [level](auto& t, auto& s, int* l) { return FxMediumTones(t, s, level, l); },
        MediumReference(level));
  }
  for (int s = 0; s <= 255; ++s) {
    // Slider 250 already reaches the limit of 2.0, so the last five positions, up to 2.04, check
    // the upper clamp.
    const double strength = s * 0.008;
    add(
        "Stretch Histogram(slider " + std::to_string(s) + ")",
        [strength](auto& t, auto& s, int* l) { return FxStretchHistogram(t, s, 1, strength, l); },
        StretchReference(1, strength));
  }
  // 0 selects no channel, and 16 | 5 adds a bit without meaning to red and blue. The strengths run
  // past both clamps.
  for (int channels : {0, 2, 4, 6, 7, 8, 9, 15, 16 | 5, -1})
    for (double strength : {-0.5, 0.0, 0.37, 1.0, 1.996, 2.0, 3.5}) {
      add(
          "Stretch Histogram(" + std::to_string(channels) + ", " + std::to_string(strength) + ")",
          [channels, strength](auto& t, auto& s, int* l) {
            return FxStretchHistogram(t, s, channels, strength, l);
          },
          StretchReference(channels, strength));
    }
  Compare(cases);
}

// Every filler width at the row ends (widths 2 to 9) on pictures of two to
// four rows, where the folded references straddle filler bytes, and one
// picture wider than the shell's.
TEST(ColorReferenceTest, SharpeningOnEveryFillerWidth) {
  std::vector<Case> cases;
  for (float gain : {0.3f, 100 * 0.009f, 2.5f, 0.45f}) {
    cases.push_back({"Sharpening(" + std::to_string(gain) + ")",
                     [gain](auto& t, auto& s, int* l) { return FxSharpening(t, s, gain, l); },
                     SharpenReference(gain)});
  }
  std::vector<Picture> sources;
  // Four neighbouring widths cover every remainder of the row length modulo 4, and eight cover
  // each twice. The third argument, w * 10 + h, differs for each size.
  for (int w = 2; w <= 9; ++w)
    for (int h = 2; h <= 4; ++h)
      sources.push_back(RandomPicture(w, h, static_cast<unsigned>(w * 10 + h)));
  sources.push_back(RandomPicture(301, 37, 5));
  Compare(cases, sources);
}

// Narrow pictures whose levels span a small range, where the rounding of g
// and of the mapping both matter.
TEST(ColorReferenceTest, StretchOnNarrowLevelRanges) {
  std::vector<Case> cases;
  for (double strength : {0.004, 0.5, 0.996, 1.0, 1.5, 2.0})
    for (int channels : {1, 7, 8})
      cases.push_back(
          {"Stretch Histogram(" + std::to_string(channels) + ", " + std::to_string(strength) + ")",
           [channels, strength](auto& t, auto& s, int* l) {
             return FxStretchHistogram(t, s, channels, strength, l);
           },
           StretchReference(channels, strength)});
  // Levels are folded into 40 to 40 + span. With both levels of span 1 present and strength 0.004,
  // g is 254 x 0.004 = 1.016, rounded to 1, and the scale doubles to 2.
  for (int span : {1, 2, 3, 85, 200}) {
    Picture source = RandomPicture(13, 9, static_cast<unsigned>(span));
    for (int r = 0; r < 9; ++r)
      for (int x = 0; x < 3 * 13; ++x)
        source.pixels.Row(r)[x] =
            static_cast<std::uint8_t>(40 + source.pixels.Row(r)[x] % (span + 1));
    for (const Case& c : cases) {
      const Picture actual =
          test::Run(source, [&](auto& t, auto& s, int* l) { return c.routine(t, s, l); });
      EXPECT_EQ(FirstDifference(ReferencePicture(source, c.reference), actual), "")
          << c.name << " span " << span;
    }
  }
}

TEST(ColorReferenceTest, HistogramHelpersCountAndBound) {
  const Picture source = RandomPicture(31, 17, 5u);
  for (int selector : {0, 1, 2, 3, 4, 8}) {
    ChannelHistogram histogram;
    // Junk in the counts shows that building clears them first; the odd bounds show that it leaves
    // low and high alone.
    histogram.counts.fill(-9);
    histogram.low = -3;
    histogram.high = -4;
    BuildChannelHistogram(source.pixels, 31, 17, histogram, selector);
    int expected[256] = {};
    // Only 1, 2 and 4 name a channel. For 0, 3 and 8 the expected counts stay all zero.
    const int byte = selector == 1 ? 2 : selector == 2 ? 1 : selector == 4 ? 0 : -1;
    if (byte >= 0)
      for (int r = 0; r < 17; ++r)
        for (int x = 0; x < 31; ++x) ++expected[source.pixels.At(x, r)[byte]];
    for (int v = 0; v < 256; ++v) EXPECT_EQ(histogram.counts[v], expected[v]) << selector;
    EXPECT_EQ(histogram.low, -3);
    EXPECT_EQ(histogram.high, -4);
  }
  // With no counts the two searches run to opposite ends, so low 255 above high 0 marks an empty
  // histogram.
  ChannelHistogram empty;
  FindHistogramBounds(empty);
  EXPECT_EQ(empty.low, 255);
  EXPECT_EQ(empty.high, 0);
  ChannelHistogram some;
  some.counts[17] = 2;
  some.counts[201] = 1;
  FindHistogramBounds(some);
  EXPECT_EQ(some.low, 17);
  EXPECT_EQ(some.high, 201);
}

}  // namespace
}  // namespace rfx
