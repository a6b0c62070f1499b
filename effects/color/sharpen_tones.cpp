// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "core/parallel.h"
#include "core/pixel.h"
#include "effects/color/color.h"

namespace rfx {

namespace {

// Byte offset of a channel inside a pixel: selector 1 red, 2 green, 4 blue.
int ChannelOffset(int selector) {
  switch (selector) {
    case 1:
      return 2;
    case 2:
      return 1;
    case 4:
      return 0;
    default:
      return -1;
  }
}

// Every pixel of source mapped into result by map(in, out), in row bands.
template <class Map>
void MapRows(const RowBuffer& source, RowBuffer& result, Map&& map) {
  ForEachRowBand(source.height, source.width, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const std::uint8_t* in = source.Row(y);
      std::uint8_t* out = result.Row(y);
      for (int x = 0; x < source.width; ++x, in += 3, out += 3) map(in, out);
    }
  });
}

// Maps low to 0 and high to range + g, g being strength x the room left
// above the range.
ChannelTable StretchTable(const ChannelHistogram& histogram, double strength) {
  const int range = histogram.high - histogram.low;
  const int g = RoundHalfUp(static_cast<double>(255 - range) * strength);
  const double scale = range == 0 ? 1.0 : static_cast<double>(range + g) / range;
  ChannelTable table;
  for (int v = 0; v < 256; ++v)
    table[v] = static_cast<std::uint8_t>(
        ClampByte(RoundHalfUp(static_cast<double>(v - histogram.low) * scale)));
  return table;
}

ChannelTable IdentityTable() {
  ChannelTable table;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v);
  return table;
}

}  // namespace

void BuildChannelHistogram(const RowBuffer& rows, int width, int height,
                           ChannelHistogram& histogram, int selector) {
  histogram.counts.fill(0);
  const int channel = ChannelOffset(selector);
  if (channel < 0) return;
  width = std::min(width, rows.width);
  height = std::min(height, rows.height);
  // Row by row rather than column by column: the counts are the same and the
  // rows are contiguous in memory.
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = rows.Row(y) + channel;
    for (int x = 0; x < width; ++x, p += 3) ++histogram.counts[*p];
  }
}

void FindHistogramBounds(ChannelHistogram& histogram) {
  int low = 0;
  while (low < 255 && histogram.counts[low] == 0) ++low;
  int high = 255;
  while (high > 0 && histogram.counts[high] == 0) --high;
  histogram.low = low;
  histogram.high = high;
}

Result FxSharpening(const DrawingContext& target, const DrawingContext& source, float gain,
                    int* outLines) {
  if (gain < 0.0f) gain = 0.0f;
  // trunc(d x gain) for every difference d = -255..255. Anything past +-255
  // already saturates the channel, so the clamp keeps huge gains from
  // overflowing without changing a pixel; a NaN product becomes 0.
  int change[511];
  for (int d = -255; d <= 255; ++d) {
    const double product = static_cast<double>(d) * static_cast<double>(gain);
    change[d + 255] = TruncateToInt(std::clamp(product, -1000.0, 1000.0));
  }
  return RunInPlace(target, source, outLines, [&](RowBuffer& pixels) {
    // The folded references need two rows and two columns: with one row the
    // first pixels' references lie past the buffer, with one column they
    // name pixels that do not exist. Such pictures are left as they are.
    if (pixels.width < 2 || pixels.height < 2) return;
    std::uint8_t* bytes = pixels.bytes.data();
    const std::ptrdiff_t stride = pixels.stride;
    // In place: the reference is read byte by byte from the buffer as it
    // stands, already sharpened or not, filler bytes included. In row 0 the
    // reference can overlap the pixel itself, so every byte is read just
    // before its own channel is written, red first.
    const auto sharpen = [&](std::ptrdiff_t at, std::ptrdiff_t ref) {
      for (int channel = 2; channel >= 0; --channel) {
        const int c = bytes[at + channel];
        const int n = bytes[ref + channel];
        bytes[at + channel] = static_cast<std::uint8_t>(ClampByte(c + change[c - n + 255]));
      }
    };
    // The reference offset is |(y - 1) x stride + 3 x (x - 1)|: folded in row
    // 0 and at x = 0, the lower-left neighbour everywhere else.
    for (int x = 0; x < pixels.width; ++x) sharpen(3 * x, std::abs(3 * (x - 1) - stride));
    for (int y = 1; RowsDone(y - 1, pixels.height - 1) && y < pixels.height; ++y) {
      const std::ptrdiff_t row = y * stride;
      sharpen(row, std::abs(row - stride - 3));
      for (std::ptrdiff_t at = row + 3; at < row + 3 * pixels.width; at += 3)
        sharpen(at, at - stride - 3);
    }
  });
}

Result FxMediumTones(const DrawingContext& target, const DrawingContext& source, int level,
                     int* outLines) {
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    // 64-bit sums and products: a large picture or level would overflow 32 bits.
    std::atomic<long long> sum[3] = {0, 0, 0};
    ForEachRowBand(from.height, from.width, [&](int begin, int end) {
      long long band[3] = {0, 0, 0};
      for (int y = begin; y < end; ++y) {
        const std::uint8_t* p = from.Row(y);
        for (int x = 0; x < from.width; ++x, p += 3) {
          band[0] += p[0];
          band[1] += p[1];
          band[2] += p[2];
        }
      }
      for (int c = 0; c < 3; ++c) sum[c] += band[c];
    });
    const long long n = static_cast<long long>(from.width) * from.height;
    ChannelTable table[3];
    for (int c = 0; c < 3; ++c) {
      // The added 1 keeps a black channel's divisor above 0.
      const long long mean = sum[c] / n + 1;
      for (int v = 0; v < 256; ++v) {
        const long long scaled = static_cast<long long>(level) * v / mean;
        table[c][v] = static_cast<std::uint8_t>(std::clamp(scaled, 0LL, 255LL));
      }
    }
    MapRows(from, result, [&](const std::uint8_t* in, std::uint8_t* out) {
      out[0] = table[0][in[0]];
      out[1] = table[1][in[1]];
      out[2] = table[2][in[2]];
    });
  });
}

Result FxStretchHistogram(const DrawingContext& target, const DrawingContext& source, int channels,
                          double strength, int* outLines) {
  // A NaN strength counts as 0.
  strength = strength >= 0.0 ? std::min(strength, 2.0) : 0.0;
  // With bit 8 the picture turns grey first: every channel then holds the
  // grey level, so one histogram of grey levels serves all three.
  const bool grey = (channels & 8) != 0;
  if (grey) channels = 1 | 2 | 4;
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    // Every bound is measured on the untouched (or greyed) source, before
    // any result pixel is written.
    ChannelHistogram histogram[3];  // red, green, blue
    std::mutex merge;
    ForEachRowBand(from.height, from.width, [&](int begin, int end) {
      ChannelHistogram band[3];
      for (int y = begin; y < end; ++y) {
        const std::uint8_t* p = from.Row(y);
        for (int x = 0; x < from.width; ++x, p += 3) {
          if (grey) {
            ++band[0].counts[GreyOf(p)];
            continue;
          }
          if (channels & 1) ++band[0].counts[p[2]];
          if (channels & 2) ++band[1].counts[p[1]];
          if (channels & 4) ++band[2].counts[p[0]];
        }
      }
      const std::lock_guard<std::mutex> lock(merge);
      for (int i = 0; i < 3; ++i)
        for (int v = 0; v < 256; ++v) histogram[i].counts[v] += band[i].counts[v];
    });
    if (grey) histogram[1] = histogram[2] = histogram[0];
    const ChannelTable identity = IdentityTable();
    ChannelTable table[3] = {identity, identity, identity};  // red, green, blue
    for (int i = 0; i < 3; ++i) {
      if (!(channels & (1 << i))) continue;
      FindHistogramBounds(histogram[i]);
      table[i] = StretchTable(histogram[i], strength);
    }
    if (grey) {
      MapRows(from, result, [&](const std::uint8_t* in, std::uint8_t* out) {
        const int m = GreyOf(in);
        out[0] = table[2][m];
        out[1] = table[1][m];
        out[2] = table[0][m];
      });
    } else {
      MapRows(from, result, [&](const std::uint8_t* in, std::uint8_t* out) {
        out[0] = table[2][in[0]];
        out[1] = table[1][in[1]];
        out[2] = table[0][in[2]];
      });
    }
  });
}

}  // namespace rfx
