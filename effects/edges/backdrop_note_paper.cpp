// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "core/pixel.h"
#include "core/random.h"
#include "effects/edges/edges.h"

namespace rfx {

namespace {

struct Bgr {
  int b, g, r;
  int Mean() const { return (b + g + r) / 3; }
};

Bgr Unpack(PackedColor c) { return {BlueOf(c), GreenOf(c), RedOf(c)}; }

void Store(std::uint8_t* p, const Bgr& c) {
  p[0] = static_cast<std::uint8_t>(c.b);
  p[1] = static_cast<std::uint8_t>(c.g);
  p[2] = static_cast<std::uint8_t>(c.r);
}

// Very dark colours would leave no room for the grain to show; they are
// lifted to mid tones.
Bgr LiftIfDark(Bgr c) {
  if (c.Mean() <= 10) {
    c.b += 127;
    c.g += 127;
    c.r += 127;
  }
  return c;
}

}  // namespace

Result FxBackdropRemoval(const DrawingContext& target, const DrawingContext& source,
                         PackedColor keyColor, PackedColor newColor, int tolerance, int fromTop,
                         int fromLeft, int fromRight, int fromBottom, int* outLines) {
  const double halfWidth = (tolerance / 2) * 2.55;
  // Which values of each channel lie in the tolerance band around the key.
  const ChannelTable bandB = ChannelBandMask(BlueOf(keyColor), halfWidth);
  const ChannelTable bandG = ChannelBandMask(GreenOf(keyColor), halfWidth);
  const ChannelTable bandR = ChannelBandMask(RedOf(keyColor), halfWidth);
  const Bgr paint = Unpack(newColor);
  // A scan passes over pixels of the new colour and marks those in the band;
  // the first other pixel stops it. Painting a pixel that already has the
  // new colour changes nothing, so every pixel a scan passes, marked or not,
  // comes out in the new colour, and the rest keep their source colour. The
  // scans only read the source, so each line's reach can be found apart.
  const auto passes = [&](const std::uint8_t* p) {
    return (p[0] == paint.b && p[1] == paint.g && p[2] == paint.r) ||
           (bandB[p[0]] && bandG[p[1]] && bandR[p[2]]);
  };
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    const int w = from.width, h = from.height;
    // Column x is reached from the top down to row topEnd[x] and from the
    // bottom up to row bottomEnd[x] - 1. Walked row by row to read memory in
    // order, keeping the columns whose scans still run.
    std::vector<int> topEnd(static_cast<std::size_t>(w), fromTop ? 0 : h);
    std::vector<int> bottomEnd(static_cast<std::size_t>(w), fromBottom ? h : 0);
    std::vector<int> running;
    running.reserve(static_cast<std::size_t>(w));
    const auto follow = [&](int firstRow, int rowStep, std::vector<int>& end, int past) {
      running.clear();
      for (int x = 0; x < w; ++x) running.push_back(x);
      for (int y = firstRow; y >= 0 && y < h && !running.empty(); y += rowStep) {
        const std::uint8_t* row = from.Row(y);
        std::size_t kept = 0;
        for (const int x : running) {
          if (passes(row + 3 * x))
            running[kept++] = x;
          else
            end[x] = y + past;
        }
        running.resize(kept);
      }
    };
    if (fromTop) follow(h - 1, -1, topEnd, 1);
    if (fromBottom) follow(0, 1, bottomEnd, 0);
    ForEachRowBand(h, w, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const std::uint8_t* in = from.Row(y);
        std::uint8_t* out = result.Row(y);
        int leftEnd = 0, rightBegin = w;
        if (fromLeft)
          while (leftEnd < w && passes(in + 3 * leftEnd)) ++leftEnd;
        if (fromRight)
          while (rightBegin > 0 && passes(in + 3 * (rightBegin - 1))) --rightBegin;
        for (int x = 0; x < w; ++x) {
          const bool reached = x < leftEnd || x >= rightBegin || y >= topEnd[x] || y < bottomEnd[x];
          if (reached) {
            Store(out + 3 * x, paint);
          } else {
            std::copy_n(in + 3 * x, 3, out + 3 * x);
          }
        }
      }
    });
  });
}

Result FxNotePaper(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int grainStep, int grain, int relief, PackedColor darkColor,
                   PackedColor lightColor, int* outLines) {
  const Bgr dark = LiftIfDark(Unpack(darkColor));
  const Bgr light = LiftIfDark(Unpack(lightColor));
  const int limit = ClampByte(threshold);
  const int step = std::clamp(grainStep, 1, 5);
  const int grainRange = std::clamp(grain, 0, 60);
  const int depth = std::clamp(relief, 0, 10);
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    crt::srand(TickCount());
    const std::uint32_t seed = crt::State();
    const int w = from.width, h = from.height;
    // Row y of the two-colour, grained paper. The grain draws once per pixel
    // in buffer order, so the row's draws start at draw y x w.
    const auto paperRow = [&](int y, std::uint8_t* paper) {
      const std::uint8_t* in = from.Row(y);
      crt::Sequence draws(seed);
      if (grainRange != 0)
        draws.Skip(static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(w));
      for (int x = 0; x < w; ++x, in += 3, paper += 3) {
        const Bgr& c = GreyOf(in) < limit ? dark : light;
        if (grainRange == 0) {
          Store(paper, c);
          continue;
        }
        // Only even amounts count, and they darken light pixels and
        // lighten dark ones.
        int n = draws.Next() % grainRange;
        if (n % 2 != 0) n = 0;
        if (c.Mean() > 127) n = -n;
        Store(paper, {ClampByte(c.b + n), ClampByte(c.g + n), ClampByte(c.r + n)});
      }
    };
    // The relief compares each paper pixel with the one step columns right
    // and step rows up. A band keeps only the paper rows it still needs, the
    // last step + 1 in a ring, so the paper is never held whole.
    ForEachRowBand(h, w, [&](int begin, int end) {
      const int ring = step + 1;
      RowBuffer paper = RowBuffer::ForOverwrite(w, ring);
      int made = begin;  // the first paper row not made yet
      for (int y = begin; y < end; ++y) {
        const int up = y + ClampForwardOffset(y, step, h);
        for (; made <= up; ++made) paperRow(made, paper.Row(made % ring));
        const std::uint8_t* here = paper.Row(y % ring);
        const std::uint8_t* upper = paper.Row(up % ring);
        std::uint8_t* out = result.Row(y);
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* c = here + 3 * x;
          const std::uint8_t* n = upper + 3 * (x + ClampForwardOffset(x, step, w));
          const int d = depth * ((n[0] + n[1] + n[2]) - (c[0] + c[1] + c[2])) / 3;
          for (int k = 0; k < 3; ++k)
            out[3 * x + k] = static_cast<std::uint8_t>(ClampByte(c[k] - d));
        }
      }
    });
    // The generator ends where one draw per pixel leaves it.
    if (grainRange != 0) {
      crt::Sequence after(seed);
      after.Skip(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h));
      crt::SetState(after.State());
    }
  });
}

}  // namespace rfx
