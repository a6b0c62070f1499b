// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects/other/other.h"
#include "test_util.h"

namespace rfx {
namespace {

// The text of a picture, in a buffer of exactly the reserved count (so the
// sanitizers see any write past it), blanks as the shell prepares it.
std::string AsciiOf(const Picture& picture, int* count = nullptr, int* lines = nullptr) {
  int n = -1;
  EXPECT_EQ(FxAsciiSize(DrawingContext(&picture), &n), S_OK);
  if (count) *count = n;
  std::vector<char> text(static_cast<std::size_t>(n), ' ');
  int scratch = 0;
  EXPECT_EQ(FxAscii(DrawingContext(&picture), text.data(), lines ? lines : &scratch), S_OK);
  const std::size_t length = strnlen(text.data(), text.size());
  EXPECT_LT(length, text.size()) << "no zero byte inside the reserve";
  return std::string(text.data(), length);
}

std::string Lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

TEST(Ascii, FlatPicturesOf300x300) {
  int count = 0, lines = 0;
  const std::string black = AsciiOf(test::FlatPicture(300, 300, {0, 0, 0}), &count, &lines);
  EXPECT_EQ(count, 30600);
  EXPECT_EQ(lines, 300);
  EXPECT_EQ(black.size(), 7650u);
  EXPECT_EQ(black, Lines(75, std::string(100, '#')));
  EXPECT_EQ(AsciiOf(test::FlatPicture(300, 300, {255, 255, 255})),
            Lines(75, std::string(100, ' ')));
}

TEST(Ascii, GreyLevelsToRamp) {
  const struct {
    int from, to;
    char c;
  } classes[] = {{0, 14, '#'},    {15, 28, 'W'},   {29, 42, 'M'},   {43, 56, 'B'},
                 {57, 71, 'R'},   {72, 85, 'X'},   {86, 99, 'V'},   {100, 113, 'Y'},
                 {114, 127, 'I'}, {128, 142, 't'}, {143, 156, 'i'}, {157, 170, '+'},
                 {171, 184, '='}, {185, 199, ';'}, {200, 213, ':'}, {214, 227, ','},
                 {228, 241, '.'}, {242, 255, ' '}};
  // One row of 256 samples (grey m at column 3m), other columns random noise
  // that must leave no trace; the mean is floored: (m, m, m + 2) has mean m.
  Picture picture = test::RandomPicture(3 * 256, 1, 8);
  for (int m = 0; m < 256; ++m) {
    std::uint8_t* at = picture.pixels.At(3 * m, 0);
    at[0] = static_cast<std::uint8_t>(m);
    at[1] = static_cast<std::uint8_t>(m);
    at[2] = static_cast<std::uint8_t>(m < 254 ? m + 2 : m);
  }
  std::string expected;
  for (auto c : classes) expected += std::string(c.to - c.from + 1, c.c);
  EXPECT_EQ(AsciiOf(picture), expected + "\r\n");
}

TEST(Ascii, SamplesEveryThirdColumnOfEveryFourthRowFromTheTop) {
  // 7 x 6: columns 0, 3, 6 and lines 0 and 4 from the top are read.
  Picture picture = test::FlatPicture(7, 6, {255, 255, 255});
  auto paint = [&](int x, int yFromTop) {
    std::uint8_t* at = picture.pixels.At(x, 5 - yFromTop);
    at[0] = at[1] = at[2] = 0;
  };
  for (int x = 0; x < 7; ++x)
    for (int y : {1, 2, 3, 5}) paint(x, y);              // rows never read
  for (int y = 0; y < 6; ++y) paint(1, y), paint(5, y);  // columns never read
  paint(3, 0);
  paint(6, 4);
  EXPECT_EQ(AsciiOf(picture), " # \r\n  #\r\n");
}

TEST(Ascii, ReserveCoversTheTextForEverySize) {
  for (int w = 1; w <= 10; ++w)
    for (int h = 1; h <= 9; ++h) {
      int count = 0;
      const std::string text = AsciiOf(test::RandomPicture(w, h, 1), &count);
      const int lines = (h - 1) / 4 + 1, columns = (w - 1) / 3 + 1;
      EXPECT_EQ(static_cast<int>(text.size()), lines * (columns + 2)) << w << "x" << h;
      EXPECT_GE(count, lines * (columns + 2) + 1);
      if (h > 1) {
        EXPECT_EQ(count, (w / 3 + 2) * h);
      }
    }
}

TEST(Ascii, NoPictureFails) {
  int count = 5;
  EXPECT_EQ(FxAsciiSize(DrawingContext(), &count), E_FAIL);
  EXPECT_EQ(count, 0);
  char text[4] = "abc";
  int lines = 5;
  EXPECT_EQ(FxAscii(DrawingContext(), text, &lines), E_FAIL);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(lines, 0);
}

}  // namespace
}  // namespace rfx
