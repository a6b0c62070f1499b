// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "effects/distortion/distortion.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;

using test::CoordinatePicture;
using test::ExpectOrigins;
using test::OriginOf;

// Checks the rotating effects by asking, for chosen output pixels, which source pixel they show.
// The source picture carries its coordinates in its colours, RunWith applies an effect with one
// integer amount, and the origins read back from the result are compared with fixed positions.
// Comparing whole pictures covers the clamping of amounts, and a colour gradient serves where
// blended pixels have to be checked by value. An effect with another parameter list, such as
// FxTwirlEx, goes through test::Run with a lambda of its own.
template <class Effect>
Picture RunWith(const Picture& source, Effect effect, int amount) {
  return test::Run(source, [&](auto& t, auto& s, int* l) { return effect(t, s, amount, l); });
}

TEST(MixByAngle, SquarePicturesAndTheStoredFactors) {
  // On a square picture the expected value is half the side scaled by 255 / 256: 150 * 255 / 256 =
  // 149.4140625. At exactly 90 degrees it is the plain half side, 150.
  EXPECT_EQ(MixByAngle(300, 300, 0.0), 149.4140625);
  EXPECT_EQ(MixByAngle(300, 300, -2.5), 149.4140625);
  // The factor 57.295 lies slightly below 180 / pi, so pi / 2 radians falls just short of the
  // quarter turn that 90 / 57.295 reaches.
  EXPECT_EQ(MixByAngle(300, 300, 1.5707963267948966), 149.4140625);  // 89.9987 degrees
  EXPECT_EQ(MixByAngle(300, 300, 90 / 57.295), 150.0);               // exactly 90 degrees
  // Swapping width and height at angle 0 leaves the value alone: 200 * 255 / 256 = 199.21875 both
  // ways.
  EXPECT_EQ(MixByAngle(300, 200, 0.0), 199.21875);
  EXPECT_EQ(MixByAngle(200, 300, 0.0), 199.21875);
  // Past 90 degrees the mix keeps growing with the angle.
  EXPECT_DOUBLE_EQ(MixByAngle(300, 200, 180 / 57.295), 255.0 * (300 - 100) / 256);
  EXPECT_GT(MixByAngle(300, 200, 4.0), MixByAngle(300, 200, 180 / 57.295));
}

TEST(Twirl, TurnsInsideItsDiscOnly) {
  const Picture source = CoordinatePicture(300, 300);
  // The disc around (150, 150) has radius 150 * 255 / 256, about 149.41. Pixel (150, 1) is 149
  // away and still turns, while (150, 0) is 150 away and keeps its place.
  ExpectOrigins(RunWith(source, FxTwirl, 100),
                {{150, 150, {150, 150}},
                 {149, 150, {150, 150}},
                 {119, 150, {151, 119}},
                 {200, 60, {104, 242}},
                 {150, 1, {154, 1}},
                 {150, 0, {150, 0}},
                 {10, 20, {10, 20}}},
                "amount 100");
  // Amount 0 keeps every pixel up to the rounding of the trigonometry.
  ExpectOrigins(RunWith(source, FxTwirl, 0), {{119, 150, {119, 150}}, {200, 60, {200, 59}}},
                "amount 0");

  const Picture small = CoordinatePicture(40, 40);
  const Picture result = RunWith(small, FxTwirl, 77);
  // For side 40 the radius is 20 * 255 / 256 = 19.921875. A pixel at that distance or beyond has
  // to show itself, at an amount that is neither 0 nor a range end.
  for (int r = 0; r < 40; ++r)
    for (int x = 0; x < 40; ++x)
      if (std::hypot(20.0 - x, 20.0 - r) >= 19.921875) {
        EXPECT_EQ(OriginOf(result, x, r), std::make_pair(x, r)) << x << "," << r;
      }
}

TEST(TurnAmounts, AreClampedToTheirRanges) {
  const Picture source = test::RandomPicture(23, 17, 8);
  // Amounts past a range end must give the same picture as the end itself: -100 to 100 for
  // FxTwirl, -255 to 255 for FxSwirl. Random content makes a differing turn show up in the
  // comparison.
  EXPECT_EQ(RunWith(source, FxTwirl, -1000), RunWith(source, FxTwirl, -100));
  EXPECT_EQ(RunWith(source, FxTwirl, 255), RunWith(source, FxTwirl, 100));
  EXPECT_EQ(RunWith(source, FxSwirl, 999), RunWith(source, FxSwirl, 255));
  EXPECT_EQ(RunWith(source, FxSwirl, INT_MIN), RunWith(source, FxSwirl, -255));
}

TEST(TwirlEx, TurnsFromTheCentreTowardsTheRim) {
  const Picture source = CoordinatePicture(300, 300);
  // Slider 100: -245.0 at the rim and -125.5 at the centre.
  const Picture result = test::Run(
      source, [](auto& t, auto& s, int* l) { return FxTwirlEx(t, s, -245.0, -125.5, l); });
  // The rim angle is passed before the centre angle. The corner (0, 0) has moved here, so this
  // variant also turns pixels that lie outside the disc of FxTwirl.
  ExpectOrigins(result,
                {{0, 0, {299, 212}},
                 {299, 0, {73, 299}},
                 {150, 150, {150, 150}},
                 {149, 150, {149, 149}},
                 {119, 150, {173, 169}},
                 {200, 60, {196, 241}}},
                "slider 100");
}

TEST(Swirl, TurnsTheMirrorImage) {
  const Picture source = CoordinatePicture(300, 300);
  ExpectOrigins(RunWith(source, FxSwirl, 255),
                {{0, 0, {0, 0}},
                 {299, 0, {0, 158}},
                 {150, 150, {150, 150}},
                 {119, 150, {180, 146}},
                 {200, 60, {68, 86}},
                 {250, 150, {57, 188}}},
                "amount 255");
  // The sign of the amount picks the side of the mirrored point. Pixel (250, 150) mirrors to
  // column 50 in row 150; amount 255 takes it to row 188 and amount -255 to row 111.
  ExpectOrigins(RunWith(source, FxSwirl, -255),
                {{299, 0, {159, 0}},
                 {150, 150, {150, 150}},
                 {119, 150, {180, 153}},
                 {200, 60, {139, 47}},
                 {250, 150, {57, 111}}},
                "amount -255");
  // Amount 0 adds no turn: the mirror image, with the trigonometry's rounding.
  ExpectOrigins(RunWith(source, FxSwirl, 0),
                {{0, 0, {0, 0}},
                 {299, 0, {0, 0}},
                 {150, 150, {150, 150}},
                 {149, 150, {151, 150}},
                 {119, 150, {181, 150}},
                 {10, 20, {290, 20}},
                 {200, 60, {100, 59}}},
                "amount 0");
}

TEST(PolarCoordinates, SquarePictures) {
  const Picture source = CoordinatePicture(300, 300);
  ExpectOrigins(RunWith(source, FxPolarCoordinates, 1),
                {{0, 0, {112, 0}},
                 {299, 0, {187, 0}},
                 {150, 150, {150, 299}},
                 {149, 150, {75, 296}},
                 {119, 150, {75, 236}},
                 {200, 60, {174, 92}}},
                "one turn");
  // No turn: every pixel comes from the centre column.
  const Picture flat = RunWith(source, FxPolarCoordinates, 0);
  // ASSERT_EQ ends the test at the first wrong pixel, which avoids up to 90000 separate failure
  // messages.
  for (int r = 0; r < 300; ++r)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(OriginOf(flat, x, r).first, 150) << x << "," << r;
}

// Pixels with distinct, non-wrapping channels, so that means can be read back.
Picture Gradient(int w, int h) {
  Picture picture(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.pixels.At(x, r);
      // Blue encodes the column and green the stored row, so an expected colour can be traced by
      // hand: blue 187 is column (187 - 7) / 30 = 6. Green stays below 256 through row 4, where it
      // is 60 * 4 + 11 = 251.
      p[0] = static_cast<std::uint8_t>(30 * x + 7);
      p[1] = static_cast<std::uint8_t>(60 * r + 11);
      p[2] = static_cast<std::uint8_t>(200 - 5 * x * r);
    }
  return picture;
}

TEST(PolarCoordinates, FillsUnwrittenPixelsFromTheirRowNeighbours) {
  // On a wide picture the transposed positions miss the right column (left
  // black) and some inner pixels, which take the mean of their neighbours.
  const Picture wide = RunWith(Gradient(7, 4), FxPolarCoordinates, 1);
  // The sixth column shows the fill: between (187, 11, 200) and black the truncated mean is (93,
  // 5, 100). In the second line (97, 101, 170) is likewise the mean of (7, 71, 200) and (187, 131,
  // 140).
  EXPECT_EQ(wide, test::PictureFromLines({
                      {{7, 11, 200},
                       {7, 11, 200},
                       {97, 11, 200},
                       {187, 11, 200},
                       {187, 11, 200},
                       {93, 5, 100},
                       {0, 0, 0}},
                      {{7, 11, 200},
                       {7, 71, 200},
                       {97, 101, 170},
                       {187, 131, 140},
                       {157, 71, 175},
                       {78, 35, 87},
                       {0, 0, 0}},
                      {{37, 11, 200},
                       {67, 71, 190},
                       {82, 101, 180},
                       {97, 131, 170},
                       {97, 71, 185},
                       {48, 35, 92},
                       {0, 0, 0}},
                      {{67, 11, 200},
                       {67, 71, 190},
                       {82, 71, 187},
                       {97, 71, 185},
                       {97, 71, 185},
                       {48, 35, 92},
                       {0, 0, 0}},
                  }));
  // On a tall one whole rows stay unwritten, and the fill keeps them black.
  const Picture tall = RunWith(Gradient(4, 7), FxPolarCoordinates, 1);
  EXPECT_EQ(test::PixelAt(tall, 0, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(test::PixelAt(tall, 3, 1), (Bgr{0, 0, 0}));
  EXPECT_EQ(test::PixelAt(tall, 2, 4), (Bgr{0, 0, 0}));
  // A copied pixel, not a mean: blue 97 is column 3, green 191 is stored row 3, and red is 200 - 5
  // * 3 * 3 = 155.
  EXPECT_EQ(test::PixelAt(tall, 2, 2), (Bgr{97, 191, 155}));
  EXPECT_EQ(test::PixelAt(tall, 1, 6), (Bgr{37, 131, 190}));
}

TEST(PolarCoordinates, OnePixelSidesAndHugeTurns) {
  // With one row (or column) the centre lies on 0 and every position is
  // sent to the bottom-left pixel; the last one written wins.
  const struct { int w, h, fromX, fromRow; } cases[] = {{1, 1, 0, 0}, {6, 1, 5, 0}, {1, 6, 0, 0}};
  for (const auto& c : cases) {
    const Picture source = Gradient(c.w, c.h);
    const Picture result = RunWith(source, FxPolarCoordinates, 1);
    EXPECT_EQ(test::PixelAt(result, 0, c.h - 1),
              test::PixelAt(source, c.fromX, c.h - 1 - c.fromRow))
        << c.w << "x" << c.h;
  }
  // The extreme turn counts have to complete and keep the picture size; the pixel values are left
  // open.
  for (int turns : {INT_MAX, INT_MIN, -7}) {
    const Picture result = RunWith(Gradient(9, 9), FxPolarCoordinates, turns);
    EXPECT_EQ(result.Height(), 9);
  }
}

}  // namespace
}  // namespace rfx
