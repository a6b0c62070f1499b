// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>

#include "core/pixel.h"
#include "effects/other/other.h"

namespace rfx {

namespace {

// Darkest first; the last character is a blank.
constexpr char kRamp[] = "#WMBRXVYIti+=;:,. ";

// The ramp character of every grey level. The quotient is rounded to single
// precision before it is cut to an index, which decides the borders (14/15,
// 241/242) of the classes.
std::array<char, 256> RampTable() {
  std::array<char, 256> table;
  for (int m = 0; m < 256; ++m) {
    float x = static_cast<float>(m / 14.22);
    if (x > 17.0f) x = 17.0f;
    if (x < 0.0f) x = 0.0f;
    table[m] = kRamp[static_cast<int>(x)];
  }
  return table;
}

// Lines of every fourth row and characters of every third column.
int TextLines(int h) { return (h - 1) / 4 + 1; }
int LineCharacters(int w) { return (w - 1) / 3 + 1; }

}  // namespace

Result FxAsciiSize(const DrawingContext& context, int* outCount) {
  int w = 0, h = 0;
  if (!ReadSourceRows(context, w, h)) {
    if (outCount) *outCount = 0;
    return E_FAIL;
  }
  // (w / 3 + 2) x h is the customary reserve, but it falls short of the text
  // of a picture one row high; the text with its zero byte is the least
  // that is handed out.
  const long long reserve = (static_cast<long long>(w) / 3 + 2) * h;
  const long long text =
      static_cast<long long>(TextLines(h)) * (static_cast<long long>(LineCharacters(w)) + 2) + 1;
  if (outCount)
    *outCount = static_cast<int>(std::min<long long>(std::max(reserve, text), 0x7FFFFFFF));
  return S_OK;
}

Result FxAscii(const DrawingContext& context, char* text, int* outLines) {
  int w = 0, h = 0;
  const Picture* picture = ReadSourceRows(context, w, h);
  if (!picture || !text) {
    if (outLines) *outLines = 0;
    return E_FAIL;
  }
  // Read where it lies: the text only samples rows and columns.
  const RowBuffer& pixels = picture->pixels;
  const int lines = h;
  text[0] = 0;
  static const std::array<char, 256> ramp = RampTable();
  char* out = text;
  const int columns = LineCharacters(w);
  // The text starts with the top row of the picture.
  for (int k = 0; k < TextLines(h); ++k) {
    const std::uint8_t* row = pixels.Row(h - 1 - 4 * k);
    for (int j = 0; j < columns; ++j) *out++ = ramp[GreyOf(row + 9 * j)];
    *out++ = '\r';
    *out++ = '\n';
  }
  *out = 0;
  if (outLines) *outLines = lines;
  return S_OK;
}

}  // namespace rfx
