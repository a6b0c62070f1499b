// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "core/clock.h"
#include "core/context.h"
#include "core/pixel.h"
#include "core/random.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::PictureFromLines;
using test::PixelAt;

// Pins the numeric helpers, pixel buffers and per-run state that picture effects build on. The
// arithmetic tests fix results at the edges: negative halves, offsets at a border, out-of-range
// and NaN doubles. The picture tests follow rows from a source into a buffer and out to a target,
// and keep apart the pixel bytes and the padding that fills a row up to a multiple of four. Buffer
// rows count from the bottom while picture lines count from the top. The last tests cover the
// random sequence, which belongs to the current run.
TEST(RowStride, RoundsThreeBytesPerPixelUpToFour) {
  // Five pixels take 15 bytes and round up to 16; 28 take 84, already a multiple of four, and gain
  // nothing.
  const std::pair<int, int> cases[] = {{1, 4}, {2, 8}, {3, 12}, {5, 16}, {28, 84}, {300, 900}};
  for (auto [width, stride] : cases) EXPECT_EQ(RowStride(width), stride) << width;
}

TEST(SharedRoutines, ClampsMixesAndRounds) {
  EXPECT_EQ(ClampByte(-1), 0);
  EXPECT_EQ(ClampByte(256), 255);
  EXPECT_EQ(ClampByte(255), 255);
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(2.49), 2);
  // Halves go towards positive infinity, not away from zero, so -0.5 gives 0 and -1.5 gives -1.
  EXPECT_EQ(RoundHalfUp(-0.5), 0);
  EXPECT_EQ(RoundHalfUp(0.5), 1);
  EXPECT_EQ(RoundHalfUp(-1.5), -1);
  EXPECT_EQ(RoundHalfUp(-2.6), -3);
  // The offset is cut to what is left before the last index: from 298 of 300, a step of 2 becomes
  // 1. A position past the end gets a negative offset back to it, 299 - 301 = -2.
  EXPECT_EQ(ClampForwardOffset(299, 1, 300), 0);
  EXPECT_EQ(ClampForwardOffset(298, 1, 300), 1);
  EXPECT_EQ(ClampForwardOffset(298, 2, 300), 1);
  EXPECT_EQ(ClampForwardOffset(297, 2, 300), 2);
  EXPECT_EQ(ClampForwardOffset(0, 1, 1), 0);
  EXPECT_EQ(ClampForwardOffset(0, 0, 300), 0);
  EXPECT_EQ(ClampForwardOffset(301, 1, 300), -2);
  // Between the end weights a blend may fall one below the exact value: 255 mixed with itself
  // gives 254 here.
  EXPECT_EQ(MixByte(255, 255, 128), 254);
  EXPECT_EQ(MixByte(0, 255, 254), 253);
  EXPECT_EQ(MixByte(200, 100, 100), 160);
  // 15 and 17 both divide 255, so the loops reach 0 and 255 themselves. The end weights must
  // return an input exactly, without the unit lost above.
  for (int a = 0; a < 256; a += 15)
    for (int b = 0; b < 256; b += 17) {
      EXPECT_EQ(MixByte(a, b, 0), a);
      EXPECT_EQ(MixByte(a, b, 255), b);
    }
  EXPECT_EQ(TruncateToInt(-2.7), -2);
  // Casting a double that does not fit, or a NaN, to int is undefined in C++, so these inputs need
  // results of their own.
  EXPECT_EQ(TruncateToInt(1e300), 2147483647);
  EXPECT_EQ(TruncateToInt(0.0 / 0.0), 0);
}

TEST(SharedRoutines, Low16AndTruncateToIndex) {
  struct Low16Case {
    int value, low16, nonNegative;
  };
  // The low 16 bits are read as signed: 0x18000 leaves 0x8000, which is -32768, and the
  // non-negative form makes that 0.
  const Low16Case low16Cases[] = {{0x12345, 0x2345, 0x2345}, {0x18000, -32768, 0}, {-1, -1, 0},
                                  {0x7FFF, 32767, 32767},    {0x10000, 0, 0},      {-65536, 0, 0},
                                  {-32769, 32767, 32767},    {2147483647, -1, 0}};
  for (const Low16Case& c : low16Cases) {
    EXPECT_EQ(Low16(c.value), c.low16) << c.value;
    EXPECT_EQ(NonNegativeLow16(c.value), c.nonNegative) << c.value;
  }
  struct IndexCase {
    double position;
    int count, index;
  };
  // The result stays within 0 .. count - 1, so it can index an array: 10.0 with 10 entries gives
  // 9, and NaN gives 0.
  const IndexCase indexCases[] = {{2.9, 10, 2},    {-0.5, 10, 0}, {-3.0, 10, 0},
                                  {9.99, 10, 9},   {10.0, 10, 9}, {1e300, 10, 9},
                                  {-1e300, 10, 0}, {0.7, 1, 0},   {0.0 / 0.0, 10, 0}};
  for (const IndexCase& c : indexCases)
    EXPECT_EQ(TruncateToIndex(c.position, c.count), c.index) << c.position << " " << c.count;
}

TEST(SharedRoutines, StoreColorAndChannelBandMask) {
  // The 7 is a marker: a store of four bytes instead of three would overwrite it.
  std::uint8_t bgr[4] = {0, 0, 0, 7};
  StoreColor(bgr, PackColor(10, 20, 30));
  EXPECT_EQ(bgr[0], 30);
  EXPECT_EQ(bgr[1], 20);
  EXPECT_EQ(bgr[2], 10);
  EXPECT_EQ(bgr[3], 7);
  // 100 - 2.5 truncates to 97 and 100 + 2.5 to 102; the ends stay in 0..255.
  struct BandCase {
    int centre;
    double halfWidth;
    int low, high;
  };
  // Both ends belong to the band. Around 254, 248.9 truncates to 248 and 259.1 is held at 255.
  const BandCase bandCases[] = {
      {100, 2.5, 97, 102}, {100, 0.0, 100, 100}, {1, 3.0, 0, 4}, {254, 5.1, 248, 255}};
  for (const BandCase& c : bandCases) {
    const ChannelTable mask = ChannelBandMask(c.centre, c.halfWidth);
    for (int v = 0; v < 256; ++v)
      EXPECT_EQ(mask[v], c.low <= v && v <= c.high ? 0xFF : 0) << c.centre << " " << v;
  }
}

// Every divisor the effects divide by with a reciprocal (a window's area or
// class count, a line's sample count: 1 .. 441) and every sum of that many
// bytes, 0 .. 255 x divisor.
TEST(SharedRoutines, ReciprocalDividesEverySumOfBytesExactly) {
  for (std::uint32_t d = 1; d <= 441; ++d) {
    const Reciprocal divide(d);
    std::uint32_t wrong = 0;
    // Misses are counted, so a wrong divisor gives one failure with a total instead of one for
    // each sum.
    for (std::uint32_t x = 0; x <= 255 * d; ++x) wrong += divide.Divide(x) != x / d;
    EXPECT_EQ(wrong, 0u) << "divisor " << d;
  }
  // The edge of the proof's range: x d just below 2^32.
  const Reciprocal seven(7);
  // 613566755 x 7 = 4294967285, which is 11 short of 2^32.
  EXPECT_EQ(seven.Divide(613566755u), 613566755u / 7);
}

TEST(ApplyChannelTables, MapsEachChannelAndSkipsRowPadding) {
  ChannelTable red{}, green{}, blue{};
  for (int v = 0; v < 256; ++v) {
    // The three curves differ, so a table applied to the wrong channel shows in the bytes.
    red[v] = static_cast<std::uint8_t>(255 - v);
    green[v] = static_cast<std::uint8_t>(v / 2);
    blue[v] = static_cast<std::uint8_t>(v);
  }
  RowBuffer buffer(1, 2);  // 1 x 2: bytes 3 and 7 are padding
  const std::uint8_t before[] = {10, 20, 30, 99, 40, 50, 60, 77};
  std::copy(std::begin(before), std::end(before), buffer.bytes.begin());
  // 8 matches two rows of 4 bytes, padding included, not the 6 colour bytes.
  EXPECT_EQ(ApplyChannelTables(red, green, blue, buffer), 8);
  const std::uint8_t after[] = {10, 10, 225, 99, 40, 25, 195, 77};
  EXPECT_TRUE(std::equal(std::begin(after), std::end(after), buffer.bytes.begin()));
}

TEST(ReadWrite, RoundTripsOddWidthsAndZeroesPadding) {
  // These widths leave 1, 2, 3, 1 and 3 bytes of padding; a width of 4 would leave none to test.
  for (int w : {1, 2, 3, 5, 7}) {
    Picture source = test::RandomPicture(w, 3, w);
    for (int r = 0; r < 3; ++r)  // leftovers in the padding must not leak
      for (int i = 3 * w; i < source.pixels.stride; ++i) source.pixels.Row(r)[i] = 0xAB;
    int width = 0, height = 0;
    const Picture* current = ReadSourceRows(DrawingContext(&source), width, height);
    // An ASSERT, because the pointer is dereferenced below.
    ASSERT_EQ(current, &source);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, 3);
    RowBuffer buffer(width, height);
    EXPECT_EQ(ReadPixelRows(*current, buffer, height), 3);
    for (int r = 0; r < 3; ++r)
      for (int i = 3 * w; i < buffer.stride; ++i) EXPECT_EQ(buffer.Row(r)[i], 0);
    Picture target(w, 3);
    WriteTargetRows(DrawingContext(&target), buffer);
    // The comparison stops at 3 * w because the source's own padding still holds 0xAB.
    for (int r = 0; r < 3; ++r)
      EXPECT_TRUE(
          std::equal(target.pixels.Row(r), target.pixels.Row(r) + 3 * w, source.pixels.Row(r)));
  }
}

TEST(ReadWrite, NoSourcePictureFailsAndRowZeroIsTheBottomLine) {
  int width = -1, height = -1;
  EXPECT_EQ(ReadSourceRows(DrawingContext(), width, height), nullptr);
  EXPECT_EQ(width, -1);

  // A 1 x 2 buffer on a taller target lands at the top, row 0 lowest.
  RowBuffer buffer(1, 2);
  buffer.At(0, 0)[2] = 200;
  buffer.At(0, 1)[2] = 100;
  Picture target(2, 3);
  WriteTargetRows(DrawingContext(&target), buffer);
  EXPECT_EQ(PixelAt(target, 0, 0), (Bgr{0, 0, 100}));
  EXPECT_EQ(PixelAt(target, 0, 1), (Bgr{0, 0, 200}));
  EXPECT_EQ(PixelAt(target, 0, 2), (Bgr{0, 0, 0}));
}

TEST(RunInPlace, FailsWithoutSourceAndLeavesTargetAlone) {
  Picture target = test::FlatPicture(2, 2, {1, 2, 3});
  const Picture before = target;
  // Starts at 7 so that the reset to 0 on failure can be seen.
  int lines = 7;
  bool computed = false;
  EXPECT_EQ(RunInPlace(DrawingContext(&target), DrawingContext(), &lines,
                       [&](RowBuffer&) { computed = true; }),
            E_FAIL);
  EXPECT_EQ(lines, 0);
  EXPECT_FALSE(computed);
  EXPECT_EQ(target, before);
}

TEST(CopyBlock, ClipsToBothPictures) {
  // The blues 1 to 4 number the source pixels, so a copied value tells where it came from and 0
  // marks a target pixel left alone.
  const Picture source = PictureFromLines({{{1, 0, 0}, {2, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}});
  struct Case {
    int tx, ty, w, h, sx, sy;
    std::vector<int> blues;  // target blues, top line first
  } cases[] = {
      {0, 0, 2, 2, 0, 0, {1, 2, 3, 4}},   {1, 0, 5, 5, 0, 0, {0, 1, 0, 3}},  // runs off the target
      {0, 0, 2, 2, 1, 1, {4, 0, 0, 0}},                                      // runs off the source
      {-1, -1, 2, 2, 0, 0, {4, 0, 0, 0}},  // starts before the target
      {0, 0, 2, 2, -1, 0, {0, 1, 0, 3}},   // starts before the source
      {0, 0, 0, 2, 0, 0, {0, 0, 0, 0}},    // empty
      {0, 0, -3, 2, 0, 0, {0, 0, 0, 0}},   // negative
  };
  for (const Case& c : cases) {
    Picture target(2, 2);
    // Clipping a negative start moves the other side along with it: from target (-1, -1), the
    // pixel that lands on (0, 0) is source (1, 1), blue 4.
    CopyBlock(DrawingContext(&target), c.tx, c.ty, c.w, c.h, DrawingContext(&source), c.sx, c.sy);
    std::vector<int> blues;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) blues.push_back(PixelAt(target, x, y).b);
    EXPECT_EQ(blues, c.blues) << c.tx << "," << c.ty << " " << c.w << "x" << c.h;
  }
}

TEST(Random, FollowsTheCRuntimeSequence) {
  crt::srand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int v : expected) EXPECT_EQ(crt::rand(), v);
  crt::srand(12345);
  const int first = crt::rand();
  crt::srand(12345);
  EXPECT_EQ(crt::rand(), first);
}

// Each run has its own sequence: seeding in another run, on this thread or
// another, leaves this run's sequence alone, and a seeded run pins the tick.
TEST(Random, EachRunHasItsOwnSequence) {
  RunContext mine;
  const RunScope scope(mine);
  crt::srand(1);
  EXPECT_EQ(crt::rand(), 41);
  {
    RunSettings seeded;
    seeded.seed = 999u;
    RunContext other(seeded);
    // Declared after its context, so it is destroyed first at the closing brace, and the outer run
    // is current again for the checks below.
    const RunScope inner(other);
    EXPECT_EQ(TickCount(), 999u);
    crt::rand();
  }
  std::thread([] {
    EXPECT_EQ(crt::rand(), 41);  // a thread's own run starts at 1
    crt::srand(999);
  }).join();
  // The second value after seed 1: the draw in the inner run and the thread's reseeding, finished
  // by the join, have not moved this sequence.
  EXPECT_EQ(crt::rand(), 18467);
}

}  // namespace
}  // namespace rfx
