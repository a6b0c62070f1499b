// SPDX-License-Identifier: MIT
#include "core/pixel.h"

namespace rfx {

ChannelTable ChannelBandMask(int centre, double halfWidth) {
  int low = TruncateToInt(centre - halfWidth);
  int high = TruncateToInt(centre + halfWidth);
  if (low <= 0) low = 0;
  if (high >= 255) high = 255;
  ChannelTable mask;
  for (int v = 0; v < 256; ++v) mask[v] = low <= v && v <= high ? 0xFF : 0;
  return mask;
}

int ApplyChannelTables(const ChannelTable& tableR, const ChannelTable& tableG,
                       const ChannelTable& tableB, RowBuffer& buffer) {
  if (buffer.Empty()) return 0;
  for (int r = 0; r < buffer.height; ++r) {
    std::uint8_t* p = buffer.Row(r);
    for (int x = 0; x < buffer.width; ++x, p += 3) {
      p[0] = tableB[p[0]];
      p[1] = tableG[p[1]];
      p[2] = tableR[p[2]];
    }
  }
  return buffer.stride * buffer.height;
}

}  // namespace rfx
