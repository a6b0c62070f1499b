// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>

#include "core/clock.h"
#include "core/random.h"
#include "effects/other/other.h"
#include "other_references.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::PixelAt;

TEST(OilPaint, TieTakesTheDarkerClassAndFlatStaysFlat) {
  // Every window holds one dark and one bright pixel: the dark class wins.
  const Picture source = test::PictureFromLines({{{10, 20, 30}, {200, 210, 220}}});
  const Picture out =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxOilPaint(t, s, 2, 10, l); });
  EXPECT_EQ(PixelAt(out, 0, 0), (Bgr{10, 20, 30}));
  EXPECT_EQ(PixelAt(out, 1, 0), (Bgr{10, 20, 30}));
  const Picture flat = test::FlatPicture(13, 9, {7, 77, 177});
  EXPECT_EQ(test::Run(flat, [](auto& t, auto& s, int* l) { return FxOilPaint(t, s, 2, 255, l); }),
            flat);
}

// Rows go in blocks of 4 (of 3 for radius 1), within bands of rows: on one
// thread the picture is one band, whose height leaves each number of rows
// for its last block; on several, bands of other lengths leave short blocks
// above other rows too. Wide rows pass their draws 4 at a time between those
// that can be 0: the largest picture is large enough for a draw of the
// highest value that is still 0 to fall there.
TEST(FrostGlass, MatchesWindowsRebuiltForEveryPixelAndContinuesTheSequence) {
  const struct {
    int w, h, radius;
  } cases[] = {{13, 9, 1},  {13, 9, 0}, {23, 19, 10},  {23, 19, 99},  {17, 11, 4},
               {1, 1, 1},   {1, 7, 2},  {7, 1, 2},     {9, 2, 1},     {6, 24, 10},
               {40, 13, 2}, {9, 13, 1}, {300, 200, 2}, {31, 125, 10}, {17, 64, 1}};
  test::OnThreadCounts([&] {
    for (auto c : cases) {
      // Dark pictures, so that intensity 0 occurs and the draws of 0 take both roads.
      Picture source = test::RandomPicture(c.w, c.h, static_cast<unsigned>(c.w + c.h));
      for (auto& byte : source.pixels.bytes) byte = static_cast<std::uint8_t>(byte % 4);
      for (const Picture& picture : {source, test::RandomPicture(c.w, c.h, 3)}) {
        crt::srand(99);
        const test::FrostReference expected = test::RefFrostGlass(picture, c.radius);
        const int next = crt::rand();
        crt::srand(99);
        int lines = 0;
        const Picture out = test::Run(
            picture, [&](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, c.radius, l); },
            nullptr, &lines);
        EXPECT_EQ(lines, c.h);
        EXPECT_EQ(test::FrostDifference(expected, out), "")
            << c.w << "x" << c.h << " radius " << c.radius;
        EXPECT_EQ(crt::rand(), next) << "draws made";
      }
    }
  });
}

TEST(FrostGlass, EmptyDrawsKeepTheOwnColour) {
  // A lone pixel: n = 1, and a draw gives 1 only for the largest value, so
  // both draws land on the empty class 0 for this seed.
  const Picture lone = test::FlatPicture(1, 1, {40, 50, 60});
  crt::srand(5);
  const int first = crt::rand(), second = crt::rand(), third = crt::rand();
  ASSERT_LT(first, 32767);
  ASSERT_LT(second, 32767);
  crt::srand(5);
  EXPECT_EQ(test::Run(lone, [](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, 1, l); }),
            lone);
  EXPECT_EQ(crt::rand(), third);

  // With a black pixel in the window a draw of 0 takes the black class.
  const Picture pair = test::PictureFromLines({{{0, 0, 0}, {255, 255, 255}}});
  crt::srand(5);
  const Picture out =
      test::Run(pair, [](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, 1, l); });
  EXPECT_EQ(PixelAt(out, 0, 0), (Bgr{0, 0, 0}));  // any draw below 2 takes the black class
}

TEST(FrostGlass, DrainsTheQueueAfterEveryRowAndFlatStaysFlat) {
  int drained = 0;
  RunSettings settings;
  settings.drainMessages = [&] { ++drained; };
  RunContext run(std::move(settings));
  const RunScope scope(run);
  const Picture flat = test::FlatPicture(13, 9, {7, 77, 177});
  EXPECT_EQ(test::Run(flat, [](auto& t, auto& s, int* l) { return FxFrostGlass(t, s, 3, l); }),
            flat);
  EXPECT_EQ(drained, 9);  // one run thread: every row
}

TEST(OilFrost, NoSourceFails) {
  const Picture before = test::FlatPicture(3, 3, {1, 2, 3});
  Picture target = before;
  int lines = 7;
  EXPECT_EQ(FxOilPaint(DrawingContext(&target), DrawingContext(), 2, 50, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  lines = 7;
  EXPECT_EQ(FxFrostGlass(DrawingContext(&target), DrawingContext(), 2, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(target, before);
}

}  // namespace
}  // namespace rfx
