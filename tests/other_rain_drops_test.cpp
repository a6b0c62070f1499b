// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/random.h"
#include "effects/other/other.h"
#include "test_util.h"

namespace rfx {
namespace {

// Each test starts from the same tick count, which seeds the effect. That makes two runs
// comparable and lets the tests replay the draws with srand(4321).
class RainDrops : public testing::Test {
 protected:
  void SetUp() override { FixTickCount(4321u); }
  void TearDown() override { FixTickCount(std::nullopt); }
};

TEST_F(RainDrops, StrengthAndSmallSizesAreClamped) {
  const Picture source = test::RandomPicture(40, 30, 2);
  auto rain = [&](int maxSize, int strength) {
    return test::Run(source, [&](auto& t, auto& s, int* l) {
      return FxRainDrops(t, s, maxSize, 20, strength, l);
    });
  };
  // The strength is held to 1..100.
  EXPECT_EQ(rain(20, 0), rain(20, 1));
  EXPECT_EQ(rain(20, 1000), rain(20, 100));
  // Below 5 every drop is 5 across, as at 5 itself.
  for (int maxSize : {4, 1, 0, -1000, INT_MIN}) EXPECT_EQ(rain(maxSize, 10), rain(5, 10));
}

TEST_F(RainDrops, NegativeDropCountLeavesThePicture) {
  const Picture source = test::RandomPicture(20, 10, 4);
  int lines = 0;
  EXPECT_EQ(test::Run(
                source, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, -1, 10, l); },
                nullptr, &lines),
            source);
  EXPECT_EQ(lines, 10);
}

TEST_F(RainDrops, DrawsPerDropAndGivingUpAfterTenThousandTries) {
  // One drop on an empty picture: a size and one placement try.
  const Picture wide = test::RandomPicture(80, 60, 1);
  // A drop count of 0 still makes one drop, and -1 is what makes none. The three draws are its
  // size, its column and its row.
  test::Run(wide, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, 0, 10, l); });
  const int afterOne = crt::rand();
  crt::srand(4321u);
  for (int i = 0; i < 3; ++i) crt::rand();
  EXPECT_EQ(crt::rand(), afterOne);

  // A lone pixel is full after the first drop; the second drop draws its
  // size, tries 10,000 times and no further drop is begun.
  const Picture lone = test::FlatPicture(1, 1, {100, 100, 100});
  Result result = E_FAIL;
  test::Run(
      lone, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, 5, 10, l); }, &result);
  // Giving up on a full picture still counts as success.
  EXPECT_EQ(result, S_OK);
  const int afterFull = crt::rand();
  crt::srand(4321u);
  // Three draws for the first drop, one for the second drop's size, then a column and a row for
  // each failed try: 20,004 in all.
  for (int i = 0; i < 3 + 1 + 2 * 10000; ++i) crt::rand();
  EXPECT_EQ(crt::rand(), afterFull);
}

TEST_F(RainDrops, FlatPictureChangesOnlyAroundTheDrop) {
  const Picture source = test::FlatPicture(80, 60, {120, 120, 120});
  const Picture out =
      test::Run(source, [](auto& t, auto& s, int* l) { return FxRainDrops(t, s, 20, 0, 10, l); });
  crt::srand(4321u);
  // The draws must be replayed in the effect's order: size 5..20, column 0..79, row 0..59.
  const int size = static_cast<int>(crt::rand() * (15 / 32767.0) + 5);
  const int cx = static_cast<int>(crt::rand() * (79 / 32767.0));
  const int cy = static_cast<int>(crt::rand() * (59 / 32767.0));
  const int r = size / 2;
  int changed = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool same = std::memcmp(out.pixels.At(x, y), source.pixels.At(x, y), 3) == 0;
      if (!same) {
        ++changed;
        // The change may reach a tenth past the radius: a drop of 20 has r = 10 and may touch
        // pixels up to 11 away.
        EXPECT_LE(std::hypot(x - cx, y - cy), 1.1 * r) << x << "," << y;
      }
    }
  // Without this an effect that did nothing would pass.
  EXPECT_GT(changed, 0);
}

// A suite name of its own, because GoogleTest doesn't allow TEST and TEST_F to share one.
TEST(RainDropsFailure, NoSourceFails) {
  Picture target = test::FlatPicture(3, 3, {1, 2, 3});
  int lines = 7;
  EXPECT_EQ(FxRainDrops(DrawingContext(&target), DrawingContext(), 20, 5, 10, &lines), E_FAIL);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(target, test::FlatPicture(3, 3, {1, 2, 3}));
}

}  // namespace
}  // namespace rfx
