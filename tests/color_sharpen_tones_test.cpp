// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/color/color.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::Effect;

Effect Sharpen(float gain) {
  return [=](auto& t, auto& s, int* l) { return FxSharpening(t, s, gain, l); };
}
Effect Medium(int level) {
  return [=](auto& t, auto& s, int* l) { return FxMediumTones(t, s, level, l); };
}
Effect Stretch(int channels, double strength) {
  return [=](auto& t, auto& s, int* l) { return FxStretchHistogram(t, s, channels, strength, l); };
}

// A column of red levels (blue and green fixed), bottom row first.
Picture RedColumn(std::initializer_list<int> reds) {
  Picture picture(1, static_cast<int>(reds.size()));
  int y = 0;
  for (int r : reds) {
    std::uint8_t* p = picture.pixels.At(0, y++);
    p[0] = 40, p[1] = 170, p[2] = static_cast<std::uint8_t>(r);
  }
  return picture;
}

std::vector<int> Channel(const Picture& picture, int channel) {
  std::vector<int> values;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) values.push_back(picture.pixels.At(x, y)[channel]);
  return values;
}

TEST(Sharpening, IdentityCases) {
  const Picture photo = test::RandomPicture(13, 9, 7);
  EXPECT_EQ(test::Run(photo, Sharpen(0.0f)), photo);
  EXPECT_EQ(test::Run(photo, Sharpen(-2.0f)), photo);
  EXPECT_EQ(test::Run(photo, Sharpen(std::nanf(""))), photo);
  // A flat picture stays flat when its rows have no filler bytes.
  const Picture flat = test::FlatPicture(8, 5, {30, 140, 250});
  EXPECT_EQ(test::Run(flat, Sharpen(100 * 0.009f)), flat);
  EXPECT_EQ(test::Run(flat, Sharpen(std::numeric_limits<float>::infinity())), flat);
}

// With filler bytes a flat picture changes: from the third row up the left
// column is measured against the zero filler of the row two below, pixel
// (0, 2) against the filler of row 0, and the changes travel up the diagonals.
TEST(Sharpening, FillerBytesTakePart) {
  const Bgr f{30, 140, 250};
  const Bgr up{45, 210, 255};  // 30 + 15, 140 + 70, 250 + 125
  const Bgr down{23, 105, 248};
  EXPECT_EQ(test::Run(test::FlatPicture(7, 4, f), Sharpen(0.5f)),
            test::PictureFromLines({{up, down, f, f, f, {29, 132, 250}, f},
                                    {up, f, f, f, {33, 157, 251}, f, f},
                                    {f, f, f, down, f, f, f},
                                    {f, f, up, f, f, f, f}}));
}

// Under two rows or two columns the folded references leave the picture;
// such pictures come back unchanged.
TEST(Sharpening, NarrowPicturesUnchanged) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 2}, {1, 7}, {2, 1}, {7, 1}}) {
    const Picture photo = test::RandomPicture(w, h, 3);
    int lines = -1;
    Result result = E_FAIL;
    EXPECT_EQ(test::Run(photo, Sharpen(0.9f), &result, &lines), photo) << w << "x" << h;
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(lines, h);
  }
}

TEST(Sharpening, SliderMaximumTruncatesTowardZero) {
  // The upper-right pixel's reference is the middle-left one, which in turn
  // refers to its equal at the lower right and so stays as it is.
  const Bgr reference{150, 100, 150};
  const Picture source = test::PictureFromLines({{{0, 0, 0}, {100, 200, 100}},  //
                                                 {reference, {9, 9, 9}},
                                                 {{0, 0, 0}, reference}});
  const Picture out = test::Run(source, Sharpen(100 * 0.009f));
  EXPECT_EQ(test::PixelAt(out, 0, 1), reference);
  EXPECT_EQ(test::PixelAt(out, 1, 0).b, 56);   // 100 against 150: -44.99... -> -44
  EXPECT_EQ(test::PixelAt(out, 1, 0).g, 255);  // 200 against 100
}

// The references fold at row 0 and at x = 0 and are read byte by byte from
// the buffer as it is being changed. At width 3 the reference of x = 0 is the
// filler of the row two below; at width 5 the reference of pixel (0, 3)
// overlaps the pixel itself.
TEST(Sharpening, FoldedReferences) {
  const Picture threeByThree = test::PictureFromLines({
      {{175, 179, 175}, {190, 108, 107}, {191, 181, 107}},
      {{84, 174, 137}, {96, 83, 197}, {70, 161, 175}},
      {{100, 63, 195}, {76, 75, 69}, {108, 121, 67}},
  });
  EXPECT_EQ(test::Run(threeByThree, Sharpen(0.5f)),
            test::PictureFromLines({
                {{255, 255, 255}, {240, 38, 67}, {240, 222, 62}},
                {{90, 248, 188}, {93, 98, 198}, {69, 228, 245}},
                {{102, 53, 194}, {72, 26, 35}, {162, 181, 100}},
            }));
  const Picture fiveByTwo = test::PictureFromLines({
      {{178, 143, 172}, {110, 192, 119}, {135, 187, 61}, {81, 177, 131}, {164, 81, 125}},
      {{140, 118, 191}, {133, 67, 77}, {87, 162, 87}, {134, 158, 77}, {64, 60, 114}},
  });
  EXPECT_EQ(test::Run(fiveByTwo, Sharpen(0.5f)),
            test::PictureFromLines({
                {{211, 200, 243}, {88, 247, 65}, {147, 255, 76}, {72, 173, 131}, {194, 24, 146}},
                {{155, 81, 227}, {111, 29, 30}, {100, 186, 130}, {104, 195, 83}, {3, 25, 119}},
            }));
}

TEST(Sharpening, HugeGainsSaturate) {
  const Picture photo = test::RandomPicture(13, 9, 11);
  const Picture saturated = test::Run(photo, Sharpen(300.0f));
  EXPECT_EQ(test::Run(photo, Sharpen(1e30f)), saturated);
  EXPECT_EQ(test::Run(photo, Sharpen(std::numeric_limits<float>::infinity())), saturated);
}

TEST(MediumTones, Levels) {
  const Picture grey = test::FlatPicture(4, 3, {128, 128, 128});
  EXPECT_EQ(test::Run(grey, Medium(129)), grey);
  EXPECT_EQ(test::Run(grey, Medium(255)), test::FlatPicture(4, 3, {253, 253, 253}));
  EXPECT_EQ(test::Run(test::RandomPicture(5, 4, 1), Medium(0)), test::FlatPicture(5, 4, {0, 0, 0}));
  EXPECT_EQ(test::Run(test::RandomPicture(5, 4, 1), Medium(-70)),
            test::FlatPicture(5, 4, {0, 0, 0}));
  const Picture black = test::FlatPicture(3, 3, {0, 0, 0});
  EXPECT_EQ(test::Run(black, Medium(255)), black);

  // Each channel against its own mean: red 300 / 2 + 1 = 151, green 10 / 2 + 1
  // = 6, blue 101 / 2 + 1 = 51.
  const Picture pair = test::PictureFromLines({{{50, 0, 100}, {51, 10, 200}}});
  EXPECT_EQ(test::Run(pair, Medium(100)), test::PictureFromLines({{{98, 0, 66}, {100, 166, 132}}}));
  // A level far past 255 saturates without overflowing.
  EXPECT_EQ(test::Run(pair, Medium(2147483647)),
            test::PictureFromLines({{{255, 0, 255}, {255, 255, 255}}}));
}

TEST(StretchHistogram, RedFromTheMenu) {
  const Picture source = RedColumn({55, 100, 140, 70});
  struct Case {
    double strength;
    std::vector<int> red;
  } cases[] = {
      {125 * 0.008, {0, 135, 255, 45}},                            // range 85, g 170, scale 3
      {0.0, {0, 45, 85, 15}},           {2.0, {0, 225, 255, 75}},  // g 340, scale 5
      {9.0, {0, 225, 255, 75}},         {-1.0, {0, 45, 85, 15}},  {std::nan(""), {0, 45, 85, 15}},
  };
  for (const Case& c : cases) {
    const Picture out = test::Run(source, Stretch(1, c.strength));
    EXPECT_EQ(Channel(out, 2), c.red) << c.strength;
    EXPECT_EQ(Channel(out, 1), Channel(source, 1));
    EXPECT_EQ(Channel(out, 0), Channel(source, 0));
  }
  for (double strength : {0.0, 1.0, 2.0})
    EXPECT_EQ(Channel(test::Run(RedColumn({77, 77, 77}), Stretch(1, strength)), 2),
              (std::vector<int>{0, 0, 0}));
}

TEST(StretchHistogram, RoundsHalfUp) {
  // Range 254: g = 1 x 0.5 rounds up to 1, and 127 x 255 / 254 = 127.5 -> 128.
  const Picture out = test::Run(RedColumn({0, 127, 254}), Stretch(1, 0.5));
  EXPECT_EQ(Channel(out, 2), (std::vector<int>{0, 128, 255}));
}

TEST(StretchHistogram, ChannelSelection) {
  const Picture source = test::PictureFromLines({{{30, 0, 0}, {0, 100, 200}}});
  // Green and blue only; the unknown bit 16 is ignored.
  const Picture out = test::Run(source, Stretch(2 | 4 | 16, 1.0));
  EXPECT_EQ(out, test::PictureFromLines({{{255, 0, 0}, {0, 255, 200}}}));
  // Bit 8 greys first (10 and 100) and then stretches all three channels.
  EXPECT_EQ(test::Run(source, Stretch(8, 1.0)),
            test::PictureFromLines({{{0, 0, 0}, {255, 255, 255}}}));
  EXPECT_EQ(test::Run(source, Stretch(8, 0.0)),
            test::PictureFromLines({{{0, 0, 0}, {90, 90, 90}}}));
  EXPECT_EQ(test::Run(source, Stretch(0, 1.0)), source);
}

TEST(StretchHistogram, HistogramRoutines) {
  // Bottom row (b, g, r) = (1, 2, 3), (4, 5, 3); top row (7, 8, 9), (4, 5, 250).
  const Picture picture =
      test::PictureFromLines({{{7, 8, 9}, {4, 5, 250}}, {{1, 2, 3}, {4, 5, 3}}});
  ChannelHistogram histogram;
  histogram.counts.fill(99);
  histogram.low = -1, histogram.high = -2;
  BuildChannelHistogram(picture.pixels, 2, 2, histogram, 1);
  EXPECT_EQ(histogram.counts[3], 2);
  EXPECT_EQ(histogram.counts[9], 1);
  EXPECT_EQ(histogram.counts[250], 1);
  EXPECT_EQ(histogram.counts[0], 0);
  EXPECT_EQ(histogram.low, -1);  // bounds are left to FindHistogramBounds
  FindHistogramBounds(histogram);
  EXPECT_EQ(histogram.low, 3);
  EXPECT_EQ(histogram.high, 250);

  BuildChannelHistogram(picture.pixels, 2, 2, histogram, 4);
  EXPECT_EQ(histogram.counts[4], 2);
  BuildChannelHistogram(picture.pixels, 1, 1, histogram, 2);  // the bottom-left pixel only
  EXPECT_EQ(histogram.counts[2], 1);
  EXPECT_EQ(histogram.counts[8], 0);
  // A size past the buffer counts only what is there.
  BuildChannelHistogram(picture.pixels, 50, 50, histogram, 2);
  EXPECT_EQ(histogram.counts[5] + histogram.counts[2] + histogram.counts[8], 4);

  for (int selector : {0, 3, 8, -1}) {
    BuildChannelHistogram(picture.pixels, 2, 2, histogram, selector);
    for (int count : histogram.counts) EXPECT_EQ(count, 0) << selector;
  }
  FindHistogramBounds(histogram);  // empty: both searches run to their end
  EXPECT_EQ(histogram.low, 255);
  EXPECT_EQ(histogram.high, 0);
  histogram.counts[255] = 1;
  FindHistogramBounds(histogram);
  EXPECT_EQ(histogram.low, 255);
  EXPECT_EQ(histogram.high, 255);
  histogram.counts[255] = 0, histogram.counts[0] = 1;
  FindHistogramBounds(histogram);
  EXPECT_EQ(histogram.low, 0);
  EXPECT_EQ(histogram.high, 0);
}

TEST(SharpenTones, NoSourcePictureFailsAndLeavesTarget) {
  for (const Effect& effect : {Sharpen(0.5f), Medium(100), Stretch(8, 1.0)}) {
    const Picture before = test::FlatPicture(3, 2, {10, 20, 30});
    Picture target = before;
    int lines = -1;
    EXPECT_EQ(effect(DrawingContext(&target), DrawingContext(), &lines), E_FAIL);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(target, before);
  }
}

}  // namespace
}  // namespace rfx
