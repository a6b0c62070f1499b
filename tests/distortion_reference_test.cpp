// SPDX-License-Identifier: MIT
// Plain, unoptimised versions of the sixteen distortion rules, compared pixel
// for pixel with the routines on random pictures of several sizes, over the
// slider range the catalogue passes and beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/maths.h"
#include "core/pixel.h"
#include "core/random.h"
#include "effects/distortion/distortion.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Clamp;
using test::Effect;
using test::FirstDifference;
using test::Px;
using test::RandomPicture;
using test::Size;

// Restates the distortion rules as plain loops and requires the real routines to give the same
// bytes. A Case pairs a reference with a routine bound to the same parameter; Compare runs both on
// one random source, from equal targets and generator states, and compares line count, next draw
// and pixels. The tests build their cases from slider values plus extremes and repeat some on the
// shell's sizes. Polar Coordinates and the bright Make 3d pictures have comparison loops of their
// own. The generator and the fixed tick are shared state, so they are set before each run that
// depends on them.
const std::vector<Size> kSizes = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {64, 48}, {12, 12}};
// The shell's own picture size, and one column more so that no position
// lies exactly half a diagonal from the centre.
const std::vector<Size> kShellSizes = {{300, 300}, {301, 300}};

void CopyPixel(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 3); }

// Each reference works the way the routine must: it changes target and lines
// as the routine would, given the source picture.
using Reference = std::function<void(const Picture& source, Picture& target, int& lines)>;

// Both functions must be bound to the same parameter value. The name appears in failure messages
// and is also the key by which CompareOnShellSizes finds a case.
struct Case {
  std::string name;
  Reference reference;
  Effect routine;
};

// Runs routine and reference from the same start and the same generator
// state; also checks that both leave the generator in the same state.
void Compare(const Case& c, unsigned seed, const std::vector<Size>& sizes = kSizes) {
  for (const Size size : sizes) {
    const Picture source = RandomPicture(size.w, size.h, seed);
    // A target that differs from the source shows a routine that leaves it alone.
    Picture actual = RandomPicture(size.w, size.h, seed + 1000);
    // Copied before the routine runs, so that a rule which leaves the target alone leaves both
    // pictures equal.
    Picture expected = actual;
    // A reference that returns without setting lines leaves -1 here, and the routine must then
    // leave its count alone too, as with curvature 0.
    int actualLines = -1, expectedLines = -1;
    crt::srand(4242);
    const Result result = c.routine(DrawingContext(&actual), DrawingContext(&source), &actualLines);
    // Drawn before the generator is seeded again, because this value shows how far the routine
    // advanced it. A routine that draws nothing must give the first number after seed 4242.
    const int actualNext = crt::rand();
    crt::srand(4242);
    c.reference(source, expected, expectedLines);
    const int expectedNext = crt::rand();
    const std::string where =
        c.name + " on " + std::to_string(size.w) + "x" + std::to_string(size.h);
    EXPECT_EQ(result, S_OK) << where;
    EXPECT_EQ(actualLines, expectedLines) << where;
    EXPECT_EQ(actualNext, expectedNext) << where << ": generator state";
    EXPECT_EQ(FirstDifference(expected, actual), "") << where;
  }
}

// The named cases again on the shell's picture sizes.
void CompareOnShellSizes(const std::vector<Case>& cases, std::initializer_list<const char*> names,
                         unsigned seed) {
  // A missing name ends this function through ASSERT_NE, so the names after it are not run. Seeds
  // rise by one per name, which gives each case its own pictures.
  for (const char* name : names) {
    const auto c = std::find_if(cases.begin(), cases.end(),
                                [name](const Case& each) { return each.name == name; });
    ASSERT_NE(c, cases.end()) << name;
    Compare(*c, seed++, kShellSizes);
  }
}

// ---- Pixel distortions -------------------------------------------------

void RefMosaic(const Picture& source, Picture& target, int& lines, int blockSize) {
  // The target keeps its old pixels here and only the line count is written.
  if (blockSize <= 0) {
    lines = 0;
    return;
  }
  Picture p = source;
  const int w = p.Width(), h = p.Height();
  // Positions are 64 bits wide so that x0 + blockSize stays exact for block sizes up to INT_MAX.
  for (long long y0 = 0; y0 < h; y0 += blockSize)
    for (long long x0 = 0; x0 < w; x0 += blockSize) {
      // The span is cut at the last pixel, not at the width. With width 7 and blocks of 3 the
      // spans are 3, 3 and 0, so columns 1, 4 and 6 are sampled.
      const long long spanX = std::min<long long>(blockSize, w - 1 - x0);
      const long long spanY = std::min<long long>(blockSize, h - 1 - y0);
      const std::uint8_t* sample =
          Px(p, static_cast<int>(x0 + spanX / 2), static_cast<int>(y0 + spanY / 2));
      // The sample lies inside the block being filled, so its colour is saved first; copying
      // straight from it would have memcpy copy the pixel onto itself.
      std::uint8_t colour[3];
      CopyPixel(colour, sample);
      for (long long y = y0; y < std::min<long long>(y0 + blockSize, h); ++y)
        for (long long x = x0; x < std::min<long long>(x0 + blockSize, w); ++x)
          CopyPixel(Px(p, static_cast<int>(x), static_cast<int>(y)), colour);
    }
  target = p;
  lines = h;
}

void RefDiffuse(const Picture& source, Picture& target, int& lines) {
  Picture p = source;
  const int w = p.Width(), h = p.Height();
  // Seeds even when the picture is too small for the loops below, so the generator state
  // afterwards depends on the tick alone in that case.
  crt::srand(TickCount());
  for (int y = 2; y <= h - 4; ++y)
    for (int x = 2; x <= w - 4; ++x) {
      // Two separate statements fix the order, column draw first. As arguments of one call, the
      // draws could be evaluated in either order.
      const int r1 = crt::rand();
      const int r2 = crt::rand();
      std::uint8_t colour[3];
      // Offsets run from -2 to +1, which is why the loops start at 2 and end at size - 4. Reading
      // from p, not from source, lets a pixel pick up a colour that was moved earlier. The copy
      // goes through colour because both offsets can be 0.
      CopyPixel(colour, Px(p, x - 2 + r1 % 4, y - 2 + r2 % 4));
      CopyPixel(Px(p, x, y), colour);
    }
  target = p;
  lines = h;
}

void RefRock(const Picture& source, Picture& target, int& lines, int depth) {
  if (depth < 0) depth = 0;
  Picture p = source;
  const int w = p.Width(), h = p.Height();
  for (int y = 0; y <= h - 2; ++y)
    for (int x = 0; x <= w - 2; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        // With 64 bits the product stays exact: a difference of 255 at depth INT_MAX is far
        // outside an int.
        const long long c = Px(source, x, y)[ch];
        // The neighbour is read from source, because p already holds changed pixels. The loops
        // stop one short of the last row and column, which have no such neighbour and keep their
        // colours.
        const long long n = Px(source, x + 1, y + 1)[ch];
        Px(p, x, y)[ch] = static_cast<std::uint8_t>(Clamp(c + (c - n) * depth, 0, 255));
      }
  target = p;
  lines = h;
}

void RefNoise(const Picture& source, Picture& target, int& lines, int amount) {
  amount = Clamp(amount, -255, 255);
  Picture p = source;
  const int w = p.Width(), h = p.Height();
  crt::srand(TickCount());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = crt::rand() % 3;
      // Pixels store blue, green, red, so draw 0 changes byte 2 (red), draw 1 byte 1 (green) and
      // draw 2 byte 0 (blue).
      const int byte = k == 0 ? 2 : (k == 1 ? 1 : 0);
      std::uint8_t* at = Px(p, x, y) + byte;
      *at = static_cast<std::uint8_t>(ClampByte(*at + amount));
    }
  target = p;
  lines = h;
}

void RefMelt(const Picture& source, Picture& target, int& lines) {
  Picture p = source;
  const int w = p.Width(), h = p.Height();
  // Only even rows are read and only odd rows written, so no copied row is copied again. With an
  // odd height the last row has no partner and stays as it is.
  for (int y = 0; y < h - 1; y += 2)
    for (int x = 0; x < w; ++x) CopyPixel(Px(p, x, y + 1), Px(p, x, y));
  target = p;
  lines = h;
}

void RefMake3d(const Picture& source, Picture& target, int& lines, int depth) {
  depth = Clamp(depth, 1, 50);
  const int w = source.Width(), h = source.Height();
  Picture result(w, h);
  // Each column is worked from its top row down, so the bar of a lower pixel covers what higher
  // pixels have drawn. Every pixel writes at least its own position, so the new picture is
  // completely filled.
  for (int x = 0; x < w; ++x)
    for (int i = 0; i < h; ++i) {
      const int r = h - 1 - i;
      const std::uint8_t* p = Px(source, x, r);
      // Integer division twice: a white pixel at depth 50 gives 255 / 50 = 5, and an average below
      // the depth gives 0.
      const int hh = ((p[0] + p[1] + p[2]) / 3) / depth;
      // i is the number of rows above this one. A bar at least that high is not drawn, only the
      // pixel itself, which also keeps the writes below inside the picture.
      if (hh >= i || hh == 0) {
        CopyPixel(Px(result, x, r), p);
      } else {
        // The offset stops at r, so a bar never passes row 2r. From row 3 with height 5 the
        // offsets are 0, 1, 2, 3, 3 and rows 3 to 6 are covered; in row 0 the bar is a single
        // pixel.
        for (int t = 0; t < hh; ++t) CopyPixel(Px(result, x, r + std::min(t, r)), p);
      }
    }
  target = result;
  lines = h;
}

TEST(DistortionReference, PixelDistortionsMatchThePlainVersion) {
  std::vector<Case> cases;
  std::vector<int> blocks = {-5, INT_MIN, 1000, INT_MAX};
  for (int s = 0; s <= 255; s += 3) blocks.push_back(s);
  for (const int b : blocks)
    cases.push_back({"Mosaic " + std::to_string(b),
                     [b](const Picture& s, Picture& t, int& l) { RefMosaic(s, t, l, b); },
                     [b](const DrawingContext& t, const DrawingContext& s, int* l) {
                       return FxMosaic(t, s, b, l);
                     }});
  for (const std::uint32_t tick : {0u, 1u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    cases.push_back({"Diffuse tick " + std::to_string(tick),
                     [tick](const Picture& s, Picture& t, int& l) {
                       // Both lambdas set the tick themselves, because routine and reference each
                       // seed from it. Setting it in only one would give them different draws.
                       FixTickCount(tick);
                       RefDiffuse(s, t, l);
                     },
                     [tick](const DrawingContext& t, const DrawingContext& s, int* l) {
                       FixTickCount(tick);
                       return FxDiffuse(t, s, l);
                     }});
  // At 8421505 the largest difference, 255, gives 2147483775, just past INT_MAX, while one depth
  // less still fits in an int.
  std::vector<int> depths = {-3, INT_MIN, 100, 257, 1000000, 8421505, INT_MAX};
  for (int s = 0; s <= 60; s += 2) depths.push_back(s);
  for (const int d : depths)
    cases.push_back({"Rock Effect " + std::to_string(d),
                     [d](const Picture& s, Picture& t, int& l) { RefRock(s, t, l, d); },
                     [d](const DrawingContext& t, const DrawingContext& s, int* l) {
                       return FxRockEffect(t, s, d, l);
                     }});
  std::vector<int> amounts = {-1000, 1000, INT_MIN, INT_MAX};
  for (int s = 0; s <= 510; s += 15) amounts.push_back(s - 255);
  for (const int a : amounts)
    cases.push_back({"Noise " + std::to_string(a),
                     [a](const Picture& s, Picture& t, int& l) {
                       // The sum is unsigned, so negative amounts wrap in a defined way, INT_MIN
                       // included.
                       FixTickCount(777u + a);
                       RefNoise(s, t, l, a);
                     },
                     [a](const DrawingContext& t, const DrawingContext& s, int* l) {
                       FixTickCount(777u + a);
                       return FxNoise(t, s, a, l);
                     }});
  cases.push_back({"Melt", RefMelt, [](const DrawingContext& t, const DrawingContext& s, int* l) {
                     return FxMelt(t, s, l);
                   }});
  std::vector<int> make3d = {-5, INT_MIN, 200, INT_MAX};
  for (int s = 0; s <= 100; ++s) make3d.push_back(100 - s);
  for (const int d : make3d)
    cases.push_back({"Make 3d " + std::to_string(d),
                     [d](const Picture& s, Picture& t, int& l) { RefMake3d(s, t, l, d); },
                     [d](const DrawingContext& t, const DrawingContext& s, int* l) {
                       return FxMake3d(t, s, d, l);
                     }});
  unsigned seed = 1;
  for (const Case& c : cases) Compare(c, seed++);
  // The tick fixed by the cases must not carry over into later tests.
  FixTickCount(std::nullopt);
}

// Make 3d on bright pictures: random pictures seldom raise bars high enough
// to reach the 2r cap, so a picture of near-white pixels is run as well, and
// pictures of bright and dark stripes, whose tall bars cover one another.
TEST(DistortionReference, Make3dBarsOnBrightPicturesMatchThePlainVersion) {
  const auto compare = [](const Picture& source, int depth) {
    Picture expected = source;
    int lines = 0;
    RefMake3d(source, expected, lines, depth);
    const Picture actual =
        test::Run(source, [depth](auto& t, auto& s, int* l) { return FxMake3d(t, s, depth, l); });
    EXPECT_EQ(FirstDifference(expected, actual), "")
        << source.Width() << "x" << source.Height() << " " << depth;
  };
  for (const Size size : kSizes)
    for (const int depth : {1, 3, 50}) {
      // The seed differs per depth; the loops below then whiten two pixels out of three along each
      // row.
      Picture source = RandomPicture(size.w, size.h, 99 + depth);
      for (int r = 0; r < size.h; ++r)
        for (int x = 0; x < size.w; ++x)
          if ((x + r) % 3 != 0) std::fill_n(Px(source, x, r), 3, std::uint8_t{255});
      compare(source, depth);
    }
  // The tall sizes make the cap matter. At height 300 and depth 1, a stripe in row 48 has 251 rows
  // above it and height 250, so its bar is drawn but ends at row 96.
  for (const Size size : {Size{1, 1}, {1, 40}, {9, 300}, {30, 17}, {3, 255}}) {
    Picture source = RandomPicture(size.w, size.h, static_cast<unsigned>(size.w * 7 + size.h));
    for (int r = 0; r < size.h; r += 3)
      std::fill_n(Px(source, 0, r), 3 * size.w, std::uint8_t{250});
    // -4 and 77 lie outside the range 1 to 50 and must act like its ends.
    for (const int depth : {-4, 1, 2, 5, 13, 50, 77}) compare(source, depth);
  }
}

// ---- Lens remaps -------------------------------------------------------

enum class Polar { FishEye, Caricature, FourCorners, Enroll };

// Turns each position into an angle and a distance from the centre, bends one or both according to
// kind, and copies the source pixel found there. Fish Eye shortens the distance to d * d / R and
// Caricature lengthens it to sqrt(d * R). Enroll halves the angle, and Four Corners doubles it as
// well as shortening the distance.
void RefPolarRemap(const Picture& source, Picture& target, int& lines, Polar kind) {
  const int w = source.Width(), h = source.Height();
  Picture result(w, h);
  const double R = 0.5 * std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
  const double k = kind == Polar::FourCorners ? 2.0 : (kind == Polar::Enroll ? 0.5 : 1.0);
  const int cx = w / 2, cy = h / 2;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      // dx is measured from x towards the centre, so the sample lands on the opposite side;
      // writing to the mirrored column turns that back. Fish Eye at width and height 300, x = 100,
      // y = 150: d = 50, m = 2500 / 212.1 = 11.8, so column 199 takes source column 161.
      const int column = kind == Polar::FourCorners ? x : w - 1 - x;
      const int dx = cx - x, dy = cy - y;
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      // Strict, so a position exactly at R is copied. In a 300 x 300 picture that is (0, 0), whose
      // distance equals half the diagonal.
      if (d < R) {
        const double a = Atan2(static_cast<double>(dy), static_cast<double>(dx)) * k;
        double m = d;
        if (kind == Polar::FishEye || kind == Polar::FourCorners) m = d * d / R;
        if (kind == Polar::Caricature) m = std::sqrt(d * R);
        // Caricature can point outside the picture, and the clamp then repeats the edge pixels.
        const int sx = Clamp(TruncateToInt(cx + m * Cos(a)), 0, w - 1);
        const int sy = Clamp(TruncateToInt(cy - m * Sin(a)), 0, h - 1);
        CopyPixel(Px(result, column, y), Px(source, sx, sy));
      } else {
        CopyPixel(Px(result, column, y), Px(source, column, y));
      }
    }
  target = result;
  lines = h;
}

// The lens curve; a NaN (a picture with no radius, where only the centre
// lies in the lens) truncates to 0 and leaves the centre in place.
double LensCurve(double c, double S, double t) {
  // Both branches give R at t = R, so the picture joins up at the rim. With c = 0.0255 and R =
  // 150, t = 75 gives about 46.9, which enlarges the middle; with c = -0.0255 it gives about
  // 101.9, which shrinks it.
  if (c > 0) return (Exp(t / S) - 1) / c;
  return S * Log(1 - c * t);
}

void RefCurvatureLens(const Picture& source, Picture& target, int& lines, double curvature,
                      bool cylinder) {
  // Neither target nor lines is touched, and LensCurve is never reached with c = 0.
  if (curvature == 0) return;
  const int w = source.Width(), h = source.Height();
  Picture result(w, h);
  const double c = curvature * 0.001;
  // The division is done in integers, so a smaller side of 17 gives a radius of 8. Positions
  // outside it keep their own pixel.
  const double R = std::min(w, h) / 2;
  const double S = R / Log(R * std::fabs(c) + 1);
  const int cx = w / 2, cy = h / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = x, sy = y;
      if (cylinder) {
        const int i = x - cx;
        const int t = std::abs(i);
        if (t <= R) {
          const int u = TruncateToInt(LensCurve(c, S, t));
          // The mapped distance can be extreme for extreme curvatures, so the sum is formed in 64
          // bits before it is clamped. Only the column changes; the row stays y.
          sx = Clamp(i >= 0 ? static_cast<long long>(cx) + u : static_cast<long long>(cx) - u, 0,
                     w - 1);
        }
      } else {
        const int i = x - cx, j = y - cy;
        const double r = std::sqrt(static_cast<double>(i * i + j * j));
        const double a = Atan2(static_cast<double>(j), static_cast<double>(i));
        if (r <= R) {
          const double u = LensCurve(c, S, r);
          // The offset is truncated before the centre is added, so -0.5 becomes 0 and stays on the
          // centre column. Adding first, as RefPolarRemap does, would give one column less.
          sx = Clamp(static_cast<long long>(cx) + TruncateToInt(u * Cos(a)), 0, w - 1);
          sy = Clamp(static_cast<long long>(cy) + TruncateToInt(u * Sin(a)), 0, h - 1);
        }
      }
      CopyPixel(Px(result, x, y), Px(source, sx, sy));
    }
  target = result;
  lines = h;
}

TEST(DistortionReference, LensRemapsMatchThePlainVersion) {
  std::vector<Case> cases;
  const struct {
    const char* name;
    Polar kind;
    Result (*routine)(const DrawingContext&, const DrawingContext&, int*);
  } polar[] = {{"Fish Eye", Polar::FishEye, FxFishEye},
               {"Caricature", Polar::Caricature, FxCaricature},
               {"Four Corners", Polar::FourCorners, FxFourCorners},
               {"Enroll", Polar::Enroll, FxEnroll}};
  for (const auto& p : polar)
    cases.push_back(
        {p.name,
         [kind = p.kind](const Picture& s, Picture& t, int& l) { RefPolarRemap(s, t, l, kind); },
         [routine = p.routine](const DrawingContext& t, const DrawingContext& s, int* l) {
           return routine(t, s, l);
         }});
  // Values beyond the slider; the loop below adds 0 to 25.5, and its 0 checks that the target is
  // left alone.
  std::vector<double> fishEye = {-7.5, 100.0, 1e6, 1e-9, 1e300};
  for (int s = 0; s <= 255; s += 5) fishEye.push_back(s * 0.1);
  for (const double c : fishEye)
    cases.push_back(
        {"Fish Eye Ex " + std::to_string(c),
         [c](const Picture& s, Picture& t, int& l) { RefCurvatureLens(s, t, l, c, false); },
         [c](const DrawingContext& t, const DrawingContext& s, int* l) {
           return FxFishEyeEx(t, s, c, l);
         }});
  std::vector<double> cylinder = {-1e300, -1e6, -100.0, 100.0, 1e6, -1e-9, 1e300};
  for (int s = 0; s <= 510; s += 5) cylinder.push_back((s - 255.0) * 0.1);
  for (const double c : cylinder)
    cases.push_back(
        {"Cilindrical " + std::to_string(c),
         [c](const Picture& s, Picture& t, int& l) { RefCurvatureLens(s, t, l, c, true); },
         [c](const DrawingContext& t, const DrawingContext& s, int* l) {
           return FxCilindrical(t, s, c, l);
         }});
  unsigned seed = 5000;
  for (const Case& c : cases) Compare(c, seed++);
  // The names must match std::to_string, which writes six decimals; a different spelling fails the
  // lookup.
  CompareOnShellSizes(cases,
                      {"Fish Eye", "Caricature", "Four Corners", "Enroll", "Fish Eye Ex 25.500000",
                       "Cilindrical -25.500000", "Cilindrical 25.500000"},
                      seed);
}

// ---- Twirls and polar mapping ------------------------------------------

// The radius between the half width and the half height that an angle
// (radians) picks: the longer half side at exactly 90 degrees, elsewhere a mix
// of the two weighted out of 256 (not 255) by the distance from 90 degrees.
double RefMixByAngle(int a, int b, double angle) {
  const double e = std::fabs(angle * 57.295);  // degrees, with the stored 57.295
  const double lo = std::min(a, b) * 0.5;
  const double hi = std::max(a, b) * 0.5;
  // An exact comparison: at 90 degrees a half side of 150 is returned whole, while just beside it
  // the weight 255 / 256 gives about 149.4.
  if (e == 90) return hi;
  const double weightPerDegree = 2.8333333333333335;  // 255 / 90 as stored
  double loWeight, hiWeight;
  if (e > 90) {
    // The weights add up to 255 but leave the range 0 to 255. At 180 degrees f is 510, so the
    // weights are -255 and 510; half sides of 100 and 150 give about 199.2, more than either. The
    // other branch gives the same at 0 degrees.
    const double f = e * weightPerDegree;
    loWeight = 255 - f;
    hiWeight = f;
  } else {
    const double f = (e - 90) * weightPerDegree;  // -255 .. 0
    loWeight = f;
    hiWeight = 255 - f;
  }
  return (lo * loWeight + hi * hiWeight) * 0.00390625;
}

void RefTwirl(const Picture& source, Picture& target, int& lines, int amount) {
  amount = Clamp(amount, -100, 100);
  const int w = source.Width(), h = source.Height();
  Picture result(w, h);
  const double cx = w * 0.5, cy = h * 0.5;
  // The turn is (hh - d) * k radians: largest at the centre and fading to 0 at the radius hh. At
  // width 300 and amount 100, k is 100 / 1500, or about 0.067 radians per pixel.
  const double k = amount / (cx * 10);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const double dx = cx - x, dy = cy - y;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double a = Atan2(dy, dx);
      const double hh = RefMixByAngle(h, w, a);
      int sxi = x, syi = y;
      if (d < hh) {
        const double a2 = a + (hh - d) * k;
        double sx = cx - d * Cos(a2);
        double sy = cy - d * Sin(a2);
        // The limits are applied to the real values, so the casts below receive numbers inside the
        // picture. There is no shortcut for amount 0, which still goes through sine and cosine.
        if (sx < 0) sx = 0;
        if (sx >= w) sx = w - 1;
        if (sy < 0) sy = 0;
        if (sy >= h) sy = h - 1;
        sxi = static_cast<int>(sx);
        syi = static_cast<int>(sy);
      }
      CopyPixel(Px(result, x, y), Px(source, sxi, syi));
    }
  target = result;
  lines = h;
}

void RefTwirlEx(const Picture& source, Picture& target, int& lines, double rimTurn,
                double centreTurn) {
  const int w = source.Width(), h = source.Height();
  Picture result(w, h);
  const double A = rimTurn * 3.1415 * 0.125;
  const double B = centreTurn * 3.1415 * 0.125;
  const int cx = w / 2, cy = h / 2;
  // D is the whole diagonal, so t reaches only about 0.5 in the corners, where the two turns count
  // equally. At the centre only centreTurn counts.
  const double D = std::sqrt(static_cast<double>(w * w + h * h));
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const int i = x - cx, j = y - cy;
      const double r = std::sqrt(static_cast<double>(i * i + j * j));
      const double t = r / D;
      const double a = Atan2(static_cast<double>(j), static_cast<double>(i));
      const double a2 = a + t * A + (1 - t) * B;
      // The centre is added before truncating, unlike in RefCurvatureLens; with a centre of 150,
      // an offset of -0.5 gives 149 here and not 150.
      const int sx = Clamp(TruncateToInt(r * Cos(a2) + cx), 0, w - 1);
      const int sy = Clamp(TruncateToInt(r * Sin(a2) + cy), 0, h - 1);
      CopyPixel(Px(result, x, y), Px(source, sx, sy));
    }
  target = result;
  lines = h;
}

void RefSwirl(const Picture& source, Picture& target, int& lines, int amount) {
  amount = Clamp(amount, -255, 255);
  const int w = source.Width(), h = source.Height();
  Picture result(w, h);
  const double R = 0.5 * std::sqrt(static_cast<double>(w * w + h * h));
  const int cx = w / 2, cy = h / 2;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const int dx = cx - x, dy = cy - y;
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      int sx = x, sy = y;
      if (d < R) {
        // The turn grows with the distance and shrinks with the amount: d = 200 at amount 100 adds
        // 2 radians. The amount must not be 0.
        const double a2 = Atan2(static_cast<double>(dy), static_cast<double>(dx)) + d / amount;
        sx = Clamp(TruncateToInt(cx + d * Cos(a2)), 0, w - 1);
        sy = Clamp(TruncateToInt(cy - d * Sin(a2)), 0, h - 1);
      }
      CopyPixel(Px(result, x, y), Px(source, sx, sy));
    }
  target = result;
  lines = h;
}

// Also reports which result pixels the rule defines: those written by a loop
// position, and those the fill pass computes from two defined neighbours.
void RefPolarCoordinates(const Picture& source, Picture& target, int& lines, int turns,
                         std::vector<bool>& defined) {
  const int w = source.Width(), h = source.Height();
  Picture result(w, h);
  // The mask marks pixels written by the first pass and decides what the fill pass computes.
  // defined also grows during the fill pass, so the two must stay separate.
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  defined.assign(static_cast<std::size_t>(w) * h, false);
  const double cx = w / 2, cy = h / 2;
  const auto clampReal = [](double v, int n) {
    if (v < 0) v = 0;
    if (v >= n) v = n - 1;
    return TruncateToInt(v);  // a 0 / 0 of a one-pixel-wide or -high picture gives 0
  };
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const double dx = cx - x, dy = y - cy;
      const double a = Atan2(dy, dx) * turns;
      const double hh = RefMixByAngle(h, w, a);
      const double r = std::sqrt(dx * dx + dy * dy);
      // The centre (r = 0) reads row h - 1 and the radius hh reads row 0, after clamping -1. The
      // column follows the angle, with a full turn spanning the width.
      const int sy = clampReal(h - r * h / hh - 1, h);
      const int sx = clampReal(a * w / 6.2832 + cx, w);
      // Column and row change places, scaled to the picture's sides. In a square picture this is
      // (y, x), so every pixel is written; otherwise some are skipped and others written
      // repeatedly, and the last write wins.
      const int tx = clampReal(y * cx / cy, w);
      const int ty = clampReal(x * cy / cx, h);
      CopyPixel(Px(result, tx, ty), Px(source, sx, sy));
      mask[static_cast<std::size_t>(ty) * w + tx] = 1;
      defined[static_cast<std::size_t>(ty) * w + tx] = true;
    }
  // At 64 x 48, tx is y * 32 / 24, so y = 2 gives column 2 and y = 3 gives column 4; column 3 is
  // filled with the average of its neighbours. The outer columns lack a neighbour on one side and
  // are left out.
  for (int i = 1; i <= w - 2; ++i)
    for (int j = 0; j < h; ++j) {
      if (mask[static_cast<std::size_t>(j) * w + i] != 0) continue;
      for (int ch = 0; ch < 3; ++ch)
        Px(result, i, j)[ch] =
            static_cast<std::uint8_t>((Px(result, i - 1, j)[ch] + Px(result, i + 1, j)[ch]) / 2);
      // Columns are filled from left to right, so the left neighbour may itself be a filled pixel,
      // but the right one counts only if the first pass wrote it.
      defined[static_cast<std::size_t>(j) * w + i] =
          defined[static_cast<std::size_t>(j) * w + i - 1] &&
          defined[static_cast<std::size_t>(j) * w + i + 1];
    }
  target = result;
  lines = h;
}

TEST(DistortionReference, MixByAngleMatchesThePlainVersion) {
  // The values of 90 / 57.295 aim at the exact 90 degree case. The range of -7 to 7 radians goes
  // past half a turn, because Polar Coordinates multiplies the angle by its turns before asking
  // for a radius.
  std::vector<double> angles = {0.0, 90 / 57.295, -90 / 57.295, 1.5707963267948966, 3.14159, 100.0};
  for (int i = -700; i <= 700; ++i) angles.push_back(i * 0.01);
  for (const double angle : angles)
    for (const auto& [a, b] : {std::pair{300, 300}, std::pair{300, 200}, std::pair{17, 31}})
      EXPECT_EQ(MixByAngle(a, b, angle), RefMixByAngle(a, b, angle))
          << a << " " << b << " " << angle;
}

TEST(DistortionReference, TwirlsMatchThePlainVersion) {
  std::vector<Case> cases;
  std::vector<int> twirl = {INT_MIN, -1000, 1000, INT_MAX};
  for (int s = 0; s <= 510; s += 5) twirl.push_back(s - 255);
  for (const int a : twirl)
    cases.push_back({"Twirl " + std::to_string(a),
                     [a](const Picture& s, Picture& t, int& l) { RefTwirl(s, t, l, a); },
                     [a](const DrawingContext& t, const DrawingContext& s, int* l) {
                       return FxTwirl(t, s, a, l);
                     }});
  std::vector<std::pair<double, double>> turnPairs = {{1e300, -1e300}, {0.0, 0.0}, {80.0, 3.0}};
  // The pairs run from (-255, -25.5) to (-204, -535.5); these two ends are looked up by name
  // below.
  for (int s = 0; s <= 510; s += 5) turnPairs.push_back({s * 0.1 - 255.0, -25.5 - s});
  for (const auto& [rim, centre] : turnPairs) {
    cases.push_back(
        {"TwirlEx " + std::to_string(rim) + " " + std::to_string(centre),
         [=](const Picture& src, Picture& t, int& l) { RefTwirlEx(src, t, l, rim, centre); },
         [=](const DrawingContext& t, const DrawingContext& src, int* l) {
           return FxTwirlEx(t, src, rim, centre, l);
         }});
  }
  std::vector<int> swirl = {INT_MIN, -1000, 1000, INT_MAX};
  // Amount 0 is left out because the rule divides by the amount.
  for (int s = 0; s <= 510; s += 5)
    if (s != 255) swirl.push_back(s - 255);
  for (const int a : swirl)
    cases.push_back({"Swirl " + std::to_string(a),
                     [a](const Picture& s, Picture& t, int& l) { RefSwirl(s, t, l, a); },
                     [a](const DrawingContext& t, const DrawingContext& s, int* l) {
                       return FxSwirl(t, s, a, l);
                     }});
  unsigned seed = 9000;
  for (const Case& c : cases) Compare(c, seed++);
  CompareOnShellSizes(cases,
                      {"Twirl -100", "Twirl 0", "Twirl 100", "TwirlEx -255.000000 -25.500000",
                       "TwirlEx -204.000000 -535.500000", "Swirl -255", "Swirl 255"},
                      seed);
}

// Polar Coordinates leaves some result pixels of a picture that is not
// square to the implementation; only the pixels the rule defines are compared.
TEST(DistortionReference, PolarCoordinatesMatchesThePlainVersion) {
  std::vector<int> turns = {-3, 150};
  for (int s = 0; s <= 100; s += 2) turns.push_back(s);
  unsigned seed = 12000;
  std::vector<std::pair<Size, int>> runs;
  for (const Size size : kSizes)
    for (const int n : turns) runs.push_back({size, n});
  // The shell's size is run for four values only, as additions to the full list on the small
  // sizes.
  for (const int n : {0, 1, 37, 100}) runs.push_back({{300, 300}, n});
  for (const auto& [size, n] : runs) {
    const Picture source = RandomPicture(size.w, size.h, seed++);
    Picture expected = source;
    int expectedLines = 0, actualLines = -1;
    std::vector<bool> defined;
    RefPolarCoordinates(source, expected, expectedLines, n, defined);
    // Starts as a failure, so that S_OK must come from the routine.
    Result result = E_FAIL;
    const Picture actual = test::Run(
        source, [n](auto& t, auto& s, int* l) { return FxPolarCoordinates(t, s, n, l); }, &result,
        &actualLines);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(actualLines, expectedLines);
    std::string difference;
    for (int r = 0; r < size.h && difference.empty(); ++r)
      for (int x = 0; x < size.w && difference.empty(); ++x)
        if (defined[static_cast<std::size_t>(r) * size.w + x] &&
            std::memcmp(Px(expected, x, r), Px(actual, x, r), 3) != 0)
          difference = "pixel (" + std::to_string(x) + ", row " + std::to_string(r) + ")";
    EXPECT_EQ(difference, "") << size.w << "x" << size.h << " turns " << n;
    // In a square picture the rule reaches every pixel, so this makes sure that the comparison
    // above skipped none.
    if (size.w == size.h) {
      EXPECT_TRUE(std::all_of(defined.begin(), defined.end(), [](bool b) { return b; }));
    }
  }
}

// With no source picture every routine fails the same way, early returns
// included: 0 lines, the target untouched and the generator not reseeded.
TEST(DistortionReference, EveryRoutineFailsWithoutASourcePicture) {
  using C = const DrawingContext&;
  // Parameters that end a routine early, such as block size 0 and curvature 0.0, are included,
  // because the missing source must be noticed before them.
  const Effect routines[] = {
      [](C t, C s, int* l) { return FxMosaic(t, s, 0, l); },
      [](C t, C s, int* l) { return FxMosaic(t, s, 8, l); },
      [](C t, C s, int* l) { return FxDiffuse(t, s, l); },
      [](C t, C s, int* l) { return FxRockEffect(t, s, 5, l); },
      [](C t, C s, int* l) { return FxNoise(t, s, 40, l); },
      [](C t, C s, int* l) { return FxMelt(t, s, l); },
      [](C t, C s, int* l) { return FxMake3d(t, s, 10, l); },
      [](C t, C s, int* l) { return FxFishEye(t, s, l); },
      [](C t, C s, int* l) { return FxCaricature(t, s, l); },
      [](C t, C s, int* l) { return FxFourCorners(t, s, l); },
      [](C t, C s, int* l) { return FxEnroll(t, s, l); },
      [](C t, C s, int* l) { return FxFishEyeEx(t, s, 0.0, l); },
      [](C t, C s, int* l) { return FxFishEyeEx(t, s, 5.0, l); },
      [](C t, C s, int* l) { return FxCilindrical(t, s, 0.0, l); },
      [](C t, C s, int* l) { return FxCilindrical(t, s, -5.0, l); },
      [](C t, C s, int* l) { return FxTwirl(t, s, 50, l); },
      [](C t, C s, int* l) { return FxTwirlEx(t, s, -200.0, -30.0, l); },
      [](C t, C s, int* l) { return FxSwirl(t, s, 50, l); },
      [](C t, C s, int* l) { return FxPolarCoordinates(t, s, 3, l); },
  };
  // A tick different from the seed 4242 below exposes a routine that seeds before checking its
  // source: its next draw would then follow from 99.
  FixTickCount(99u);
  int index = 0;
  for (const Effect& routine : routines) {
    const Picture before = RandomPicture(5, 4, 3);
    Picture target = before;
    int lines = -1;
    crt::srand(4242);
    EXPECT_EQ(routine(DrawingContext(&target), DrawingContext(), &lines), E_FAIL) << index;
    const int next = crt::rand();
    crt::srand(4242);
    EXPECT_EQ(next, crt::rand()) << index;
    EXPECT_EQ(lines, 0) << index;
    EXPECT_TRUE(target == before) << index;
    ++index;
  }
  FixTickCount(std::nullopt);
}

}  // namespace
}  // namespace rfx
