// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parallel.h"
#include "core/pixel.h"
#include "core/random.h"
#include "core/run.h"
#include "effects/other/other.h"

namespace rfx {

namespace {

// Weighted intensity of a pixel, truncated to 0..255; the weights are summed
// in this order on purpose, as the picture depends on the last bit.
int IntensityOf(const std::uint8_t* bgr) {
  return TruncateToInt((bgr[1] * 0.59 + bgr[2] * 0.3) + bgr[0] * 0.11);
}

// The class of every pixel (classOf of its intensity), computed once
// instead of once per window.
PixelBytes ClassPlane(const RowBuffer& source, const std::array<std::uint8_t, 256>& classOf) {
  PixelBytes plane(static_cast<std::size_t>(source.width) * source.height);
  ForEachRowBand(source.height, source.width, [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      for (int x = 0; x < source.width; ++x)
        plane[static_cast<std::size_t>(y) * source.width + x] =
            classOf[IntensityOf(source.At(x, y))];
  });
  return plane;
}

// The statistics of an "Oil Paint" window that slides along a row. A window
// holds at most 121 pixels, so a class's count fits a byte and a channel's
// sum 16 bits: a class's blue, green and red sums and its count share one
// 64-bit word, 16 bits each from the lowest. Each field only ever holds a
// true sum, so adding and removing pixels never carries into the next. The
// counts are kept once more as bytes, to be scanned 16 at a time for the
// most populated class.
struct OilWindow {
  // Three empty groups past the last class, for the scan's last four.
  alignas(16) std::array<std::uint8_t, 256 + 48> count{};
  std::array<std::uint64_t, 256> sums{};
  // The most populated class, the lowest on a tie, as its key: count x 256
  // + 255 - class. Pixels that come raise it to their class's key where that
  // is larger, so that no class's count ever exceeds the key's: while the
  // key's class still holds the key's count it is the best, as any class
  // that reached that count below it would have taken the key. Pixels that
  // go leave the key as it is; once its class holds fewer it is found anew.
  int bestKey = 255;
  // The classes that hold a pixel: when there are as many as pixels, each
  // holds one, and the lowest of them is the best.
  int held = 0;

  // Adds column x, rows y0..y1.
  void Add(const RowBuffer& source, const PixelBytes& classes, int x, int y0, int y1) {
    const std::uint8_t* p = source.At(x, y0);
    const std::uint8_t* c = classes.data() + static_cast<std::size_t>(y0) * source.width + x;
    for (int y = y0; y <= y1; ++y, p += source.stride, c += source.width) {
      const int k = ++count[*c];
      sums[*c] += Packed(p);
      held += k == 1;
      bestKey = std::max(bestKey, k << 8 | (255 - *c));
    }
  }
  // Removes column x, rows y0..y1.
  void Remove(const RowBuffer& source, const PixelBytes& classes, int x, int y0, int y1) {
    const std::uint8_t* p = source.At(x, y0);
    const std::uint8_t* c = classes.data() + static_cast<std::size_t>(y0) * source.width + x;
    for (int y = y0; y <= y1; ++y, p += source.stride, c += source.width) {
      held -= --count[*c] == 0;
      sums[*c] -= Packed(p);
    }
  }
  // The most populated class of a window of n pixels whose classes lie in
  // lo..hi.
  int Best(int n, int lo, int hi) {
    const int best = 255 - (bestKey & 255);
    if (count[best] == bestKey >> 8) return best;
    const int found = held == n ? lo : MostPopulated(lo, hi);
    bestKey = count[found] << 8 | (255 - found);
    return found;
  }
  // An empty window, whose best class is class 0 with no pixel.
  void Restart() {
    bestKey = 255;
    held = 0;
  }

  static std::uint64_t Packed(const std::uint8_t* p) {
    return p[0] | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 32) |
           (std::uint64_t{1} << 48);
  }

  // The class with the largest count, the lowest one on a tie, among the
  // classes lo..hi, which hold every pixel of the window (the others are
  // empty). The scan takes the groups of 16 classes that hold lo..hi, and
  // looks for the largest count 64 classes at a time.
  int MostPopulated(int lo, int hi) const {
    const int first = lo >> 4, last = hi >> 4;
#if defined(__SSE2__)
    const auto group = [&](int g) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(&count[16 * g]));
    };
    __m128i top = _mm_setzero_si128();
    for (int g = first; g <= last; ++g) top = _mm_max_epu8(top, group(g));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 8));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 4));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
    const __m128i best = _mm_set1_epi8(static_cast<char>(_mm_cvtsi128_si32(top)));
    // The groups past the last class are empty: they never hold the best.
    for (int g = first;; g += 4) {
      std::uint64_t hits = 0;
      for (int j = 0; j < 4; ++j)
        hits |= std::uint64_t{static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(group(g + j), best)))}
                << (16 * j);
      if (hits) return 16 * g + __builtin_ctzll(hits);
    }
#else
    int best = 16 * first;
    for (int c = best + 1; c < 16 * (last + 1); ++c)
      if (count[c] > count[best]) best = c;
    return best;
#endif
  }
};

// The lowest (kLowest) or highest class among the window columns of every
// pixel of a row: out[x] covers rows y0..y1 of columns x - r .. x + r, cut
// by the picture's sides. column is scratch of w + 2 r entries.
template <bool kLowest>
void WindowClassBound(const PixelBytes& classes, int w, int y0, int y1, int r,
                      std::vector<std::uint8_t>& column, std::uint8_t* out) {
  const auto pick = [](std::uint8_t a, std::uint8_t b) {
    return kLowest ? std::min(a, b) : std::max(a, b);
  };
  // The columns past the sides are neutral: they never win.
  const std::uint8_t neutral = kLowest ? 255 : 0;
  std::fill(column.begin(), column.begin() + r, neutral);
  std::fill(column.begin() + r + w, column.begin() + 2 * r + w, neutral);
  std::uint8_t* const inside = column.data() + r;
  const std::uint8_t* top = classes.data() + static_cast<std::size_t>(y0) * w;
  std::memcpy(inside, top, static_cast<std::size_t>(w));
  for (int y = y0 + 1; y <= y1; ++y) {
    const std::uint8_t* row = classes.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) inside[x] = pick(inside[x], row[x]);
  }
  std::memcpy(out, column.data(), static_cast<std::size_t>(w));
  for (int d = 1; d <= 2 * r; ++d)
    for (int x = 0; x < w; ++x) out[x] = pick(out[x], column[x + d]);
}

// Statistics of a "Frost Glass" window that slides along a row: one class
// per intensity, with a count per 16 classes so that the running total is
// found quickly. A window holds at most 441 pixels, so a channel's sum stays
// below 2^17 and a class's count below 2^9: the three sums and the count of
// a class share one 64-bit word, blue, green and red in 17 bits each from
// the lowest, then the count. Each field only ever holds a true sum, so
// adding and removing pixels never carries into the next.
struct SlidingHistogram {
  std::array<std::uint64_t, 256> sums{};
  std::array<std::uint16_t, 16> groupCount{};
  std::uint32_t n = 0;

  static constexpr int kField = 17;
  static constexpr int kCountAt = 3 * kField;
  static constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kField) - 1;

  void Clear() {
    sums.fill(0);
    groupCount.fill(0);
    n = 0;
  }
  // Adds (kSign +1) or removes (kSign -1) column x, rows y0..y1.
  template <int kSign>
  void Column(const RowBuffer& source, const PixelBytes& intensity, int x, int y0, int y1) {
    const std::uint8_t* p = source.At(x, y0);
    const std::uint8_t* c = intensity.data() + static_cast<std::size_t>(y0) * source.width + x;
    for (int y = y0; y <= y1; ++y, p += source.stride, c += source.width) {
      const std::uint64_t packed = p[0] | (std::uint64_t{p[1]} << kField) |
                                   (std::uint64_t{p[2]} << (2 * kField)) |
                                   (std::uint64_t{1} << kCountAt);
      if constexpr (kSign > 0) {
        ++groupCount[*c >> 4];
        sums[*c] += packed;
      } else {
        --groupCount[*c >> 4];
        sums[*c] -= packed;
      }
    }
    n += static_cast<std::uint32_t>(kSign * (y1 - y0 + 1));
  }
};

// The window of one row of "Frost Glass" as the sum of two histograms: the
// rows it shares with the window of the next or the last row, and the row
// only it has (or none). Their fields add up to the window's true sums.
struct FrostWindow {
  const SlidingHistogram& shared;
  const SlidingHistogram& own;

  std::uint32_t Pixels() const { return shared.n + own.n; }
  std::uint64_t Sums(int c) const { return shared.sums[c] + own.sums[c]; }
  std::uint32_t Count(int c) const {
    return static_cast<std::uint32_t>(Sums(c) >> SlidingHistogram::kCountAt);
  }
  // The lowest class at which the running total of counts reaches m.
  int ClassReaching(std::uint32_t m) const {
    std::uint32_t total = 0;
    int group = 0;
    auto inGroup = [&](int g) {
      return static_cast<std::uint32_t>(shared.groupCount[g] + own.groupCount[g]);
    };
    while (group < 15 && total + inGroup(group) < m) total += inGroup(group++);
    int c = group << 4;
    while (c < 255 && total + Count(c) < m) total += Count(c++);
    return c;
  }
};

// A class's mean divides by its count, at most 441, a sum below 2^17: the
// product stays below 2^32, where the reciprocal is exact.
using FrostDivisors = std::array<Reciprocal, 442>;

// The reciprocals of 1 .. N - 1, at their own indices.
template <std::size_t N>
std::array<Reciprocal, N> Reciprocals() {
  std::array<Reciprocal, N> perCount;
  for (std::uint32_t d = 1; d < N; ++d) perCount[d] = Reciprocal(d);
  return perCount;
}

// The draw of a "Frost Glass" pixel from a window of n pixels: the running
// total of counts it must reach. n / 32768 is exact in double precision and
// so is its product with a 15-bit value plus one, so the truncated product
// is the integer quotient.
std::uint32_t DrawnTotal(int value, std::uint32_t n) {
  return static_cast<std::uint32_t>((value + 1) * (n * 0.000030517578125));
}

// A class drawn at random, weighted by its population, gives the pixel its
// mean colour. Only a draw of 0 can land on an empty class (no pixel of
// intensity 0); such draws are repeated while no more than n draws have been
// made, and if all of them miss the pixel keeps its own colour.
PackedColor FrostPixel(const FrostWindow& window, const std::uint8_t* own, crt::Sequence& generator,
                       const FrostDivisors& perCount) {
  const std::uint32_t n = window.Pixels();
  for (std::uint32_t draws = 1;; ++draws) {
    const int k = window.ClassReaching(DrawnTotal(generator.Next(), n));
    if (const std::uint32_t count = window.Count(k); count != 0) {
      const std::uint64_t sums = window.Sums(k);
      constexpr int kField = SlidingHistogram::kField;
      constexpr std::uint64_t kMask = SlidingHistogram::kFieldMask;
      const Reciprocal& divide = perCount[count];
      return PackColor(
          static_cast<int>(
              divide.Divide(static_cast<std::uint32_t>((sums >> (2 * kField)) & kMask))),
          static_cast<int>(divide.Divide(static_cast<std::uint32_t>((sums >> kField) & kMask))),
          static_cast<int>(divide.Divide(static_cast<std::uint32_t>(sums & kMask))));
    }
    if (draws > n) return PackColor(own[2], own[1], own[0]);
  }
}

// Whether the window rows y0..y1, columns x0..x1 hold a pixel of intensity 0.
bool HoldsBlack(const PixelBytes& intensity, int w, int x0, int x1, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    const std::uint8_t* row = intensity.data() + static_cast<std::size_t>(y) * w;
    if (std::find(row + x0, row + x1 + 1, 0) != row + x1 + 1) return true;
  }
  return false;
}

// The generator's state at the start of every row of "Frost Glass", and at
// the end in generator. A pixel takes one draw, and more only when a draw
// of 0 finds no pixel of intensity 0 in its window; that depends on the
// draws and the window's size alone, not on the window's statistics, so it
// is followed here without them, and the rows can then be computed on any
// thread from their own start.
std::vector<std::uint32_t> FrostRowStarts(const PixelBytes& intensity, int w, int h, int radius,
                                          crt::Sequence& generator) {
  std::vector<std::uint32_t> starts(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    starts[y] = generator.State();
    const int y0 = std::max(y - radius, 0), y1 = std::min(y + radius, h - 1);
    const std::uint32_t rows = static_cast<std::uint32_t>(y1 - y0 + 1);
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(x - radius, 0), x1 = std::min(x + radius, w - 1);
      const std::uint32_t n = rows * static_cast<std::uint32_t>(x1 - x0 + 1);
      if (DrawnTotal(generator.Next(), n) != 0) continue;
      if (HoldsBlack(intensity, w, x0, x1, y0, y1)) continue;
      for (std::uint32_t draws = 1; draws <= n; ++draws)
        if (DrawnTotal(generator.Next(), n) != 0) break;
    }
  }
  return starts;
}

}  // namespace

Result FxOilPaint(const DrawingContext& target, const DrawingContext& source, int radius,
                  int levels, int* outLines) {
  radius = std::clamp(radius, 1, 5);
  levels = std::clamp(levels, 10, 255);
  std::array<std::uint8_t, 256> classOf;
  const double q = levels / 255.0;
  for (int v = 0; v < 256; ++v) classOf[v] = static_cast<std::uint8_t>(TruncateToInt(v * q));
  // A class's mean divides by its count, at most 121.
  const std::array<Reciprocal, 122> perCount = Reciprocals<122>();
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    const int w = from.width, h = from.height;
    const PixelBytes classes = ClassPlane(from, classOf);
    // Every pixel is computed from the source alone, so rows go to bands,
    // each with a window of its own. The statistics are exact integer sums,
    // so sliding the window along the row gives the same classes as
    // rebuilding it for every pixel.
    ForEachRowBand(h, w, [&](int begin, int end) {
      OilWindow window;
      // The lowest and highest class of every window of a row: the scan for
      // the most populated class looks no further.
      std::vector<std::uint8_t> column(static_cast<std::size_t>(w) + 2 * radius);
      std::vector<std::uint8_t> lowest(static_cast<std::size_t>(w));
      std::vector<std::uint8_t> highest(static_cast<std::size_t>(w));
      for (int y = begin; y < end; ++y) {
        const int y0 = std::max(y - radius, 0), y1 = std::min(y + radius, h - 1);
        WindowClassBound<true>(classes, w, y0, y1, radius, column, lowest.data());
        WindowClassBound<false>(classes, w, y0, y1, radius, column, highest.data());
        window.Restart();
        for (int x = 0; x <= std::min(radius - 1, w - 1); ++x) window.Add(from, classes, x, y0, y1);
        std::uint8_t* out = result.Row(y);
        for (int x = 0; x < w; ++x, out += 3) {
          if (x + radius < w) window.Add(from, classes, x + radius, y0, y1);
          const int best = window.Best(
              (y1 - y0 + 1) * (std::min(x + radius, w - 1) - std::max(x - radius, 0) + 1),
              lowest[x], highest[x]);
          const std::uint64_t sums = window.sums[best];
          const Reciprocal& divide = perCount[window.count[best]];
          out[0] = static_cast<std::uint8_t>(divide.Divide(sums & 0xFFFF));
          out[1] = static_cast<std::uint8_t>(divide.Divide((sums >> 16) & 0xFFFF));
          out[2] = static_cast<std::uint8_t>(divide.Divide((sums >> 32) & 0xFFFF));
          if (x - radius >= 0) window.Remove(from, classes, x - radius, y0, y1);
        }
        // What is left of the window goes, so that the next row starts empty.
        for (int x = std::max(w - radius, 0); x < w; ++x) window.Remove(from, classes, x, y0, y1);
      }
    });
  });
}

Result FxFrostGlass(const DrawingContext& target, const DrawingContext& source, int radius,
                    int* outLines) {
  radius = std::clamp(radius, 1, 10);
  const FrostDivisors perCount = Reciprocals<442>();
  return RunFromSource(target, source, outLines, [&](const RowBuffer& source, RowBuffer& result) {
    const int w = source.width, h = source.height;
    std::array<std::uint8_t, 256> same;
    for (int v = 0; v < 256; ++v) same[v] = static_cast<std::uint8_t>(v);
    const PixelBytes intensity = ClassPlane(source, same);
    // The generator goes on from where the last effect left it, one pixel
    // after another; each row starts where the rows before it leave it, and
    // the run ends where the last row does.
    crt::Sequence generator(crt::State());
    const std::vector<std::uint32_t> starts = FrostRowStarts(intensity, w, h, radius, generator);
    crt::SetState(generator.State());
    RunContext& run = CurrentRun();
    const std::thread::id runThread = std::this_thread::get_id();
    // Rows go in pairs: the windows of rows y and y + 1 share all their rows
    // but the first of y's and the last of y + 1's, so the shared rows slide
    // along the row once for both (a row left alone takes its window whole).
    ForEachRowBand(h, w, [&](int begin, int end) {
      SlidingHistogram shared, first, last;
      for (int y = begin; y < end; y += 2) {
        const bool pair = y + 1 < end;
        const int top = std::max(y - radius, 0);
        const int bottom = std::min(y + (pair ? 1 : 0) + radius, h - 1);
        // The shared rows, and whether row top belongs to y's window alone
        // and row bottom to y + 1's alone.
        const bool firstOwn = pair && y - radius >= 0;
        const bool lastOwn = pair && y + 1 + radius <= h - 1;
        const int y0 = top + (firstOwn ? 1 : 0), y1 = bottom - (lastOwn ? 1 : 0);
        auto slide = [&]<int kSign>(int x) {
          shared.Column<kSign>(source, intensity, x, y0, y1);
          if (firstOwn) first.Column<kSign>(source, intensity, x, top, top);
          if (lastOwn) last.Column<kSign>(source, intensity, x, bottom, bottom);
        };
        shared.Clear();
        first.Clear();
        last.Clear();
        for (int x = 0; x <= std::min(radius, w - 1); ++x) slide.template operator()<1>(x);
        crt::Sequence draws(starts[y]);
        crt::Sequence nextDraws(starts[pair ? y + 1 : y]);
        for (int x = 0; x < w; ++x) {
          StoreColor(result.At(x, y),
                     FrostPixel({shared, first}, source.At(x, y), draws, perCount));
          if (pair)
            StoreColor(result.At(x, y + 1),
                       FrostPixel({shared, last}, source.At(x, y + 1), nextDraws, perCount));
          if (x - radius >= 0) slide.template operator()<-1>(x - radius);
          if (x + radius + 1 < w) slide.template operator()<1>(x + radius + 1);
        }
        // Lets the window repaint and its hooks run while the effect works,
        // once for every row done; only the run's own thread may.
        if (std::this_thread::get_id() == runThread)
          for (int done = 0; done < (pair ? 2 : 1); ++done) run.DrainMessages();
      }
    });
  });
}

}  // namespace rfx
