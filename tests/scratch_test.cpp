// SPDX-License-Identifier: MIT
// The scratch store: pictures given back are taken again, within a cap,
// and freed once the store lies idle.
#include "core/scratch.h"

#include <gtest/gtest.h>

#include <thread>

namespace rfx {
namespace {

// The store is the process's: each test leaves it empty, with the cap it found.
struct Scratch : testing::Test {
  void SetUp() override {
    limit = ScratchLimit();
    SetScratchLimit(0);
    SetScratchLimit(std::size_t{64} << 20);
  }
  void TearDown() override {
    SetScratchLimit(0);
    SetScratchLimit(limit);
  }
  std::size_t limit = 0;
};

TEST_F(Scratch, APictureGivenBackIsTakenAgain) {
  Picture first = TakeScratch(300, 200);
  const std::uint8_t* memory = first.pixels.bytes.data();
  EXPECT_EQ(first.Width(), 300);
  EXPECT_EQ(first.Height(), 200);
  GiveScratch(std::move(first));
  EXPECT_GE(ScratchKept(), static_cast<std::size_t>(RowStride(300)) * 200);
  // A smaller picture fits in the same memory; its row ends are 0.
  const Picture again = TakeScratch(101, 50);
  EXPECT_EQ(again.pixels.bytes.data(), memory);
  EXPECT_EQ(again.pixels.stride, RowStride(101));
  EXPECT_EQ(again.pixels.Row(49)[303], 0);
  EXPECT_EQ(ScratchKept(), 0u);
  // None kept is large enough: new memory.
  const Picture larger = TakeScratch(400, 300);
  EXPECT_EQ(larger.Width(), 400);
}

TEST_F(Scratch, KeepsWithinItsCapDroppingTheLongestKept) {
  const std::size_t one = static_cast<std::size_t>(RowStride(1000)) * 1000;
  SetScratchLimit(2 * one + one / 2);
  Picture a = TakeScratch(1000, 1000), b = TakeScratch(1000, 1000), c = TakeScratch(1000, 1000);
  const std::uint8_t* newest = c.pixels.bytes.data();
  GiveScratch(std::move(a));
  GiveScratch(std::move(b));
  GiveScratch(std::move(c));
  EXPECT_LE(ScratchKept(), ScratchLimit());
  EXPECT_GE(ScratchKept(), 2 * one);
  // Lowering the cap frees what no longer fits, the longest kept first.
  SetScratchLimit(one + one / 2);
  EXPECT_LE(ScratchKept(), one + one / 2);
  EXPECT_EQ(TakeScratch(1000, 1000).pixels.bytes.data(), newest);
  // A picture larger than the cap is not kept at all.
  GiveScratch(TakeScratch(2000, 2000));
  EXPECT_EQ(ScratchKept(), 0u);
  SetScratchLimit(0);
  GiveScratch(TakeScratch(10, 10));
  EXPECT_EQ(ScratchKept(), 0u);
}

TEST_F(Scratch, AnIdleStoreIsFreed) {
  GiveScratch(TakeScratch(500, 400));
  EXPECT_GT(ScratchKept(), 0u);
  std::this_thread::sleep_for(kScratchIdle + std::chrono::milliseconds(700));
  EXPECT_EQ(ScratchKept(), 0u);
}

TEST(ScratchSize, ReadsBytesAndUnits) {
  const struct {
    const char* text;
    std::optional<std::size_t> bytes;
  } cases[] = {
      {"0", 0},
      {"1048576", 1048576},
      {"512K", 512u << 10},
      {"512m", std::size_t{512} << 20},
      {"2G", std::size_t{2} << 30},
      {"3GiB", std::size_t{3} << 30},
      {"100MB", std::size_t{100} << 20},
      {"7b", 7},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-1", std::nullopt},
      {"12 M", std::nullopt},
      {"1.5G", std::nullopt},
      {"4T", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"17179869184G", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace rfx
