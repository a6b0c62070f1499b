// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/distortion/distortion.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::CoordinatePicture;
using test::ExpectOrigins;
using test::OriginOf;

using Lens = Result (*)(const DrawingContext&, const DrawingContext&, int*);

// Checks where the lens effects fetch their pixels from. A coordinate picture makes an output
// pixel traceable to its source position, so a lens runs once and is then probed at chosen points,
// written as {x, y, {source x, source y}}. The polar lenses take no setting, while the curvature
// lenses take a strength that may be negative. Random and flat pictures serve the cases where the
// image must come through unchanged or the target must stay untouched.
Picture RunLens(const Picture& source, Lens lens) {
  return test::Run(source, [lens](auto& t, auto& s, int* l) { return lens(t, s, l); });
}

TEST(PolarLenses, MapTheCornersCentreAndInnerPixels) {
  // (200, 60) lies 50 right of the centre and 90 above it. Fish eye reads it from 24 right and 44
  // above, which enlarges the middle; caricature reads it from 73 right and 129 above, which
  // shrinks it.
  const Picture source = CoordinatePicture(300, 300);
  // (299, 0) is the one loop position at exactly half the diagonal, so the
  // mirrored lenses copy it straight; the centre (150, 150) lands one column
  // left in the mirrored ones.
  ExpectOrigins(RunLens(source, FxFishEye),
                {{0, 0, {1, 0}},
                 {299, 0, {299, 0}},
                 {149, 150, {150, 150}},
                 {150, 150, {150, 150}},
                 {119, 150, {145, 150}},
                 {10, 20, {25, 33}},
                 {200, 60, {174, 106}}},
                "fish eye");
  // Positions beyond the picture near the rim clamp to its edges.
  ExpectOrigins(RunLens(source, FxCaricature),
                {{0, 0, {0, 0}},
                 {299, 0, {299, 0}},
                 {149, 150, {150, 150}},
                 {150, 150, {164, 150}},
                 {119, 150, {70, 150}},
                 {10, 20, {3, 12}},
                 {299, 299, {299, 299}},
                 {200, 60, {223, 21}}},
                "caricature");
  // Here the source lies across the centre: (200, 60), 50 right and 90 above, reads from 27 left
  // and 42 below.
  ExpectOrigins(RunLens(source, FxFourCorners),
                {{0, 0, {0, 0}},
                 {299, 0, {148, 299}},
                 {150, 150, {150, 150}},
                 {119, 150, {154, 150}},
                 {10, 20, {162, 0}},
                 {200, 60, {123, 192}}},
                "four corners");
  // Enroll turns a point about the centre and roughly keeps its distance: (119, 150), 31 to the
  // left, reads from 30 straight above.
  ExpectOrigins(RunLens(source, FxEnroll),
                {{0, 0, {231, 0}},
                 {299, 0, {299, 0}},
                 {149, 150, {150, 150}},
                 {150, 150, {151, 150}},
                 {119, 150, {150, 120}},
                 {200, 60, {239, 97}}},
                "enroll");
}

TEST(PolarLenses, ReportLinesAndFailWithoutSource) {
  for (Lens lens : {FxFishEye, FxCaricature, FxFourCorners, FxEnroll}) {
    int lines = 0;
    Result result = E_FAIL;
    test::Run(
        test::RandomPicture(5, 3, 1), [lens](auto& t, auto& s, int* l) { return lens(t, s, l); },
        &result, &lines);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(lines, 3);
    Picture target(2, 2);
    // Preset to -1 so that the 0 expected after a failure must have been written by the lens.
    lines = -1;
    EXPECT_EQ(lens(DrawingContext(&target), DrawingContext(), &lines), E_FAIL);
    EXPECT_EQ(lines, 0);
  }
}

using CurvatureLens = Result (*)(const DrawingContext&, const DrawingContext&, double, int*);

Picture RunCurvature(const Picture& source, CurvatureLens lens, double curvature) {
  return test::Run(source, [&](auto& t, auto& s, int* l) { return lens(t, s, curvature, l); });
}

TEST(CurvatureLenses, CurvatureZeroReturnsAtOnce) {
  const Picture source = test::RandomPicture(9, 8, 2);
  for (CurvatureLens lens : {FxFishEyeEx, FxCilindrical}) {
    Picture target = test::FlatPicture(9, 8, {1, 2, 3});
    int lines = -1;
    EXPECT_EQ(lens(DrawingContext(&target), DrawingContext(&source), 0.0, &lines), S_OK);
    // Curvature 0 succeeds without writing anything: the line count keeps its -1 and the target
    // its flat colour, so the source is not even copied across.
    EXPECT_EQ(lines, -1);
    EXPECT_EQ(target, test::FlatPicture(9, 8, {1, 2, 3}));
    // A missing source still fails at curvature 0, and this time the line count is reset.
    EXPECT_EQ(lens(DrawingContext(&target), DrawingContext(), 0.0, &lines), E_FAIL);
    EXPECT_EQ(lines, 0);
  }
}

TEST(CurvatureLenses, FishEyeExMagnifiesOnlyItsDisc) {
  const Picture source = CoordinatePicture(300, 300);
  const Picture result = RunCurvature(source, FxFishEyeEx, 25.5);
  // A point reads from nearer the centre, and the pull fades towards the rim: 31 pixels out reads
  // from 15, 140 out from 131, and 150 out from itself.
  ExpectOrigins(result,
                {{150, 150, {150, 150}},
                 {119, 150, {135, 150}},
                 {200, 60, {187, 84}},
                 {150, 10, {150, 19}},
                 {150, 0, {150, 0}}},
                "fish eye ex");
  int moved = 0;
  for (int r = 0; r < 300; ++r)
    for (int x = 0; x < 300; ++x) {
      // The disc has half the picture's side as its radius. Points exactly on the rim are left out
      // of this check.
      const bool outside = std::hypot(x - 150, r - 150) > 150;
      if (outside) {
        EXPECT_EQ(OriginOf(result, x, r), std::make_pair(x, r)) << x << "," << r;
      }
      moved += OriginOf(result, x, r) != std::make_pair(x, r);
    }
  // The disc covers about 70,700 pixels, so this low floor catches a lens that does nothing, which
  // the check outside the disc would pass.
  EXPECT_GT(moved, 10000);
}

TEST(CurvatureLenses, CilindricalMovesColumnsWithinTheirRows) {
  const Picture source = CoordinatePicture(300, 300);
  // Positive curvature reads from columns nearer the centre, so column 200 shows 177; the row
  // stays as it was.
  ExpectOrigins(RunCurvature(source, FxCilindrical, 25.5),
                {{299, 0, {298, 0}},
                 {150, 150, {150, 150}},
                 {119, 150, {135, 150}},
                 {10, 20, {19, 20}},
                 {280, 290, {264, 290}},
                 {200, 60, {177, 60}}},
                "magnifying");
  // Negative curvature reads from further out: column 200 now shows 228 and column 119 shows 95.
  ExpectOrigins(RunCurvature(source, FxCilindrical, -25.5),
                {{149, 150, {148, 150}},
                 {119, 150, {95, 150}},
                 {10, 20, {6, 20}},
                 {280, 290, {289, 290}},
                 {200, 60, {228, 60}}},
                "shrinking");
  // The sides differ so that the radius can be told to come from the shorter one: 12 / 2 = 6,
  // around centre column 31 / 2 = 15.
  const Picture wide = CoordinatePicture(31, 12);
  for (double curvature : {-25.5, -3.0, 0.1, 7.0, 25.5}) {
    const Picture result = RunCurvature(wide, FxCilindrical, curvature);
    for (int r = 0; r < 12; ++r) {
      for (int x = 0; x < 31; ++x) {
        EXPECT_EQ(OriginOf(result, x, r).second, r);
        // Columns beyond the lens radius (6) from the centre column keep their place.
        if (std::abs(x - 15) > 6) {
          EXPECT_EQ(OriginOf(result, x, r).first, x);
        }
      }
    }
  }
}

TEST(CurvatureLenses, ALensWithoutScaleBendsNothing) {
  // A one-pixel side gives a lens of radius 0, and a curvature too small or
  // too large leaves no finite scale: the picture stays as it is.
  const double inf = std::numeric_limits<double>::infinity();
  // NaN compares false with any number, so a plain range test on the curvature would not single it
  // out.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Integer halving turns a side of 1 into radius 0. The 1e-300 cases are tiny but not zero, so
  // they differ from the curvature 0 tested above.
  const struct {
    int w, h;
    double curvature;
  } cases[] = {{1, 7, 25.5},    {7, 1, -25.5}, {1, 1, 3.0},  {9, 8, 1e-300},
               {9, 8, -1e-300}, {9, 8, inf},   {9, 8, -inf}, {9, 8, nan}};
  for (const auto& c : cases) {
    // Random content makes a displaced pixel likely to show, where a flat picture would hide it.
    const Picture source = test::RandomPicture(c.w, c.h, 3);
    for (CurvatureLens lens : {FxFishEyeEx, FxCilindrical})
      EXPECT_EQ(RunCurvature(source, lens, c.curvature), source)
          << c.w << "x" << c.h << " curvature " << c.curvature;
  }
}

}  // namespace
}  // namespace rfx
