// SPDX-License-Identifier: MIT
#include "core/pixel.h"

namespace rfx {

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
