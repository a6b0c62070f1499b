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
// sum 16 bits: a class's blue, green and red sums share one 64-bit word, 16
// bits each from the lowest. Each field only ever holds a true sum, so
// adding and removing pixels never carries into the next. The counts are
// bytes, to be scanned 16 at a time for the most populated class.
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
    return p[0] | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 32);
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
// per intensity. A window holds at most 441 pixels, so a class's count, and
// the count of a group of 16 classes, fit 16 bits; they are kept as arrays
// of 16-bit lanes so that running totals of 16 of them are formed at once.
// A channel's sum stays below 2^17: a class's blue, green and red sums share
// one 64-bit word, 17 bits each from the lowest. Each field only ever holds a
// true sum, so adding and removing pixels never carries into the next.
struct SlidingHistogram {
  alignas(16) std::array<std::uint16_t, 256> count{};
  alignas(16) std::array<std::uint16_t, 16> groupCount{};
  std::array<std::uint64_t, 256> sums{};

  static constexpr int kField = 17;
  static constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kField) - 1;
  static constexpr int kClassAt = 56;

  void Clear() {
    count.fill(0);
    groupCount.fill(0);
    sums.fill(0);
  }
  // Adds (kSign +1) or removes (kSign -1) one pixel's FrostPixels word.
  template <int kSign>
  void Pixel(std::uint64_t word) {
    const unsigned c = static_cast<unsigned>(word >> kClassAt);
    groupCount[c >> 4] += kSign;
    count[c] += kSign;
    sums[c] += kSign * word;
  }
  // Removes column out and adds column in, rows y0..y1, of a plane of
  // FrostPixels words, but for the group counts: the caller keeps them. The
  // two columns go row by row together, so that the writes to the counts
  // of one row wait less for those of the last.
  void ReplaceColumnButGroups(const std::uint64_t* words, int w, int out, int in, int y0, int y1) {
    const std::uint64_t* p = words + static_cast<std::size_t>(y0) * w;
    for (int y = y0; y <= y1; ++y, p += w) {
      const std::uint64_t goes = p[out], comes = p[in];
      const unsigned c = static_cast<unsigned>(goes >> kClassAt);
      const unsigned d = static_cast<unsigned>(comes >> kClassAt);
      --count[c];
      sums[c] -= goes;
      ++count[d];
      sums[d] += comes;
    }
  }
  // Adds (kSign +1) or removes (kSign -1) column x, rows y0..y1, of a plane
  // of FrostPixels words, but for the group counts: the caller keeps them.
  template <int kSign>
  void ColumnButGroups(const std::uint64_t* words, int w, int x, int y0, int y1) {
    const std::uint64_t* p = words + static_cast<std::size_t>(y0) * w + x;
    for (int y = y0; y <= y1; ++y, p += w) {
      const std::uint64_t word = *p;
      const unsigned c = static_cast<unsigned>(word >> kClassAt);
      count[c] += kSign;
      sums[c] += kSign * word;
    }
  }
};

// The intensity of every pixel of a "Frost Glass" source, whether each row
// holds intensity 0, and for the rows a band reads, every pixel as a 64-bit
// word that a window adds to its class's sums as it is: blue, green and red
// in the fields of SlidingHistogram::sums, and the intensity in the top
// byte. Adding and removing words leaves the fields true sums, as they end
// below the top byte, and only changes the bits above them.
struct FrostPixels {
  PixelBytes intensity;
  std::vector<std::uint8_t> blackRows;

  explicit FrostPixels(const RowBuffer& source)
      : intensity(static_cast<std::size_t>(source.width) * source.height),
        blackRows(static_cast<std::size_t>(source.height)) {
    // The three weighted channels of IntensityOf, each product looked up
    // rather than computed: the same double either way. Their sum lies in
    // 0 .. 255.x, so it truncates as it converts.
    std::array<double, 256> blue, green, red;
    for (int v = 0; v < 256; ++v) {
      blue[v] = v * 0.11;
      green[v] = v * 0.59;
      red[v] = v * 0.3;
    }
    ForEachRowBand(source.height, source.width, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        std::uint8_t* row = intensity.data() + static_cast<std::size_t>(y) * source.width;
        int lowest = 255;
        for (int x = 0; x < source.width; ++x) {
          const std::uint8_t* p = source.At(x, y);
          const int c = static_cast<int>((green[p[1]] + red[p[2]]) + blue[p[0]]);
          lowest = std::min(lowest, c);
          row[x] = static_cast<std::uint8_t>(c);
        }
        blackRows[y] = lowest == 0;
      }
    });
  }

  // The words of rows first..last, from first's first pixel on.
  void Words(const RowBuffer& source, int first, int last,
             std::vector<std::uint64_t>& words) const {
    constexpr int kField = SlidingHistogram::kField;
    const int w = source.width;
    words.resize(static_cast<std::size_t>(last - first + 1) * w);
    std::uint64_t* to = words.data();
    for (int y = first; y <= last; ++y) {
      const std::uint8_t* c = intensity.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x, ++to) {
        const std::uint8_t* p = source.At(x, y);
        *to = p[0] | (std::uint64_t{p[1]} << kField) | (std::uint64_t{p[2]} << (2 * kField)) |
              (std::uint64_t{c[x]} << SlidingHistogram::kClassAt);
      }
    }
  }
};

// The group counts of every column of a picture over a span of rows, 16
// bytes a column, kept as the span moves down the picture a row at a time.
// A window's group counts then change by the counts of the column that comes
// less those of the column that goes: a few vector operations, where adding
// every pixel to its group's count would follow a chain of writes to the
// same few counts. r + 1 empty columns on either side stand for the columns
// past the picture's sides.
class ColumnGroups {
 public:
  ColumnGroups(int w, int r) : w_(w), r_(r), counts_((static_cast<std::size_t>(w) + 2 * r + 2)) {}

  // Moves the span to rows y0..y1, which start and end no higher than the
  // span before.
  void Cover(const PixelBytes& intensity, int y0, int y1) {
    if (y0 > last_) {
      std::fill(counts_.begin(), counts_.end(), Lanes{});
      first_ = y0;
      last_ = y0 - 1;
    }
    for (; first_ < y0; ++first_) AddRow<-1>(intensity, first_);
    for (; last_ < y1; ++last_) AddRow<1>(intensity, last_ + 1);
  }
  // The counts of column x, for -r - 1 <= x <= w + r.
  const std::uint8_t* At(int x) const { return counts_[x + r_ + 1].lane; }

 private:
  struct alignas(16) Lanes {
    std::uint8_t lane[16];
  };
  template <int kSign>
  void AddRow(const PixelBytes& intensity, int y) {
    static constexpr std::array<Lanes, 16> kOne = [] {
      std::array<Lanes, 16> one{};
      for (int g = 0; g < 16; ++g) one[g].lane[g] = 1;
      return one;
    }();
    const std::uint8_t* row = intensity.data() + static_cast<std::size_t>(y) * w_;
    Lanes* column = counts_.data() + r_ + 1;
    for (int x = 0; x < w_; ++x) {
      const Lanes& one = kOne[row[x] >> 4];
#if defined(__SSE2__)
      __m128i* to = reinterpret_cast<__m128i*>(column[x].lane);
      const __m128i add = _mm_load_si128(reinterpret_cast<const __m128i*>(one.lane));
      _mm_store_si128(to, kSign > 0 ? _mm_add_epi8(_mm_load_si128(to), add)
                                    : _mm_sub_epi8(_mm_load_si128(to), add));
#else
      for (int g = 0; g < 16; ++g)
        column[x].lane[g] += static_cast<std::uint8_t>(kSign * one.lane[g]);
#endif
    }
  }

  int w_, r_;
  int first_ = 0, last_ = -1;
  std::vector<Lanes> counts_;
};

#if defined(__SSE2__)
// Adds the counts of the column that comes and takes those of the one that
// goes from 16 group counts.
inline void SlideGroups(std::uint16_t* groups, const std::uint8_t* comes,
                        const std::uint8_t* goes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(comes));
  const __m128i out = _mm_load_si128(reinterpret_cast<const __m128i*>(goes));
  __m128i* low = reinterpret_cast<__m128i*>(groups);
  __m128i* high = low + 1;
  _mm_store_si128(low,
                  _mm_sub_epi16(_mm_add_epi16(_mm_load_si128(low), _mm_unpacklo_epi8(in, zero)),
                                _mm_unpacklo_epi8(out, zero)));
  _mm_store_si128(high,
                  _mm_sub_epi16(_mm_add_epi16(_mm_load_si128(high), _mm_unpackhi_epi8(in, zero)),
                                _mm_unpackhi_epi8(out, zero)));
}
#else
inline void SlideGroups(std::uint16_t* groups, const std::uint8_t* comes,
                        const std::uint8_t* goes) {
  for (int g = 0; g < 16; ++g)
    groups[g] = static_cast<std::uint16_t>(groups[g] + comes[g] - goes[g]);
}
#endif

#if defined(__SSE2__)
// The running totals of 16 counts of 16 bits, from the first: totals of 8
// lanes by shifts, then the first 8's total added to the last 8.
inline void RunningTotals(__m128i& low, __m128i& high) {
  low = _mm_add_epi16(low, _mm_slli_si128(low, 2));
  high = _mm_add_epi16(high, _mm_slli_si128(high, 2));
  low = _mm_add_epi16(low, _mm_slli_si128(low, 4));
  high = _mm_add_epi16(high, _mm_slli_si128(high, 4));
  low = _mm_add_epi16(low, _mm_slli_si128(low, 8));
  high = _mm_add_epi16(high, _mm_slli_si128(high, 8));
  const __m128i last = _mm_shufflehi_epi16(low, 0xFF);
  high = _mm_add_epi16(high, _mm_unpackhi_epi64(last, last));
}

// The first of 16 counts at which the running total of the counts of a and
// b exceeds below (a lane index, 16 when none does), and the total of the
// counts before it in before.
inline int FirstExceeding(const std::uint16_t* a, const std::uint16_t* b, int below, int& before) {
  const auto at = [](const std::uint16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  };
  __m128i low = _mm_add_epi16(at(a), at(b));
  __m128i high = _mm_add_epi16(at(a + 8), at(b + 8));
  RunningTotals(low, high);
  // The totals one lane on, after a zero: the total before lane i at i.
  alignas(16) std::array<std::int16_t, 24> totals{};
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&totals[1]), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&totals[9]), high);
  // Totals stay below 2^15, so the signed comparison is exact.
  const __m128i limit = _mm_set1_epi16(static_cast<short>(below));
  const int over =
      _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(low, limit), _mm_cmpgt_epi16(high, limit)));
  const int lane = __builtin_ctz(static_cast<unsigned>(over) | 0x10000u);
  before = totals[lane];
  return lane;
}
#endif

// The window of one row of "Frost Glass" as the sum of two histograms: the
// rows it shares with the windows of the other rows of its block, and the
// rows only it has (or none). Their fields add up to the window's true sums.
struct FrostWindow {
  const SlidingHistogram& shared;
  const SlidingHistogram& own;
  std::uint32_t pixels;

  std::uint32_t Pixels() const { return pixels; }
  std::uint64_t Sums(int c) const { return shared.sums[c] + own.sums[c]; }
  std::uint32_t Count(int c) const {
    return static_cast<std::uint32_t>(shared.count[c] + own.count[c]);
  }
  // The lowest class at which the running total of counts reaches m, for
  // 1 <= m <= Pixels(): a group of 16 classes, then a class in it.
  int ClassReaching(std::uint32_t m) const {
#if defined(__SSE2__)
    int before = 0, inGroup = 0;
    const int group = FirstExceeding(shared.groupCount.data(), own.groupCount.data(),
                                     static_cast<int>(m) - 1, before);
    const int c = FirstExceeding(shared.count.data() + 16 * group, own.count.data() + 16 * group,
                                 static_cast<int>(m) - 1 - before, inGroup);
    return 16 * group + c;
#else
    std::uint32_t total = 0;
    int group = 0;
    auto inGroup = [&](int g) {
      return static_cast<std::uint32_t>(shared.groupCount[g] + own.groupCount[g]);
    };
    while (group < 15 && total + inGroup(group) < m) total += inGroup(group++);
    int c = group << 4;
    while (c < 255 && total + Count(c) < m) total += Count(c++);
    return c;
#endif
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

// The most rows of "Frost Glass" that take their windows' words at once: a
// multiple of the blocks of 3 and of 4 rows.
constexpr int kFrostStretch = 60;

// The draw of a "Frost Glass" pixel from a window of n pixels: the running
// total of counts it must reach, the draw plus one times n / 32768. n / 32768
// is exact in double precision and so is its product with a 15-bit value
// plus one, so the truncated product is the integer quotient.
std::uint32_t DrawnTotal(int value, std::uint32_t n) {
  return (static_cast<std::uint32_t>(value + 1) * n) >> 15;
}

// A class drawn at random, weighted by its population, gives the pixel its
// mean colour. Only a draw of 0 can land on an empty class, class 0 with no
// pixel of intensity 0 (any other class a running total first reaches holds
// a pixel); such draws are repeated while no more than n draws have been
// made, and if all of them miss the pixel keeps its own colour.
PackedColor FrostPixel(const FrostWindow& window, const std::uint8_t* own, crt::Sequence& generator,
                       const FrostDivisors& perCount) {
  const std::uint32_t n = window.Pixels();
  for (std::uint32_t draws = 1;; ++draws) {
    const std::uint32_t m = DrawnTotal(generator.Next(), n);
    const int k = m != 0 ? window.ClassReaching(m) : 0;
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

// Whether the window rows y0..y1, columns x0..x1 hold a pixel of intensity
// 0; only the rows that hold one anywhere are looked through.
bool HoldsBlack(const FrostPixels& pixels, int w, int x0, int x1, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    if (!pixels.blackRows[y]) continue;
    const std::uint8_t* row = pixels.intensity.data() + static_cast<std::size_t>(y) * w;
    if (std::find(row + x0, row + x1 + 1, 0) != row + x1 + 1) return true;
  }
  return false;
}

// The states 1 to 4 draws on from any state s: A[j] s + C[j], the step
// s -> 214013 s + 2531011 composed j + 1 times.
struct FourDraws {
  std::array<std::uint32_t, 4> a{}, c{};
  constexpr FourDraws() {
    std::uint32_t totalA = 1, totalC = 0;
    for (int j = 0; j < 4; ++j) {
      totalA *= 214013u;
      totalC = totalC * 214013u + 2531011u;
      a[j] = totalA;
      c[j] = totalC;
    }
  }
};

// Moves generator on 4 draws at a time from pixel x as long as none of the
// 4 draws is below the bound and the 4 pixels are before end, and returns
// the first pixel not passed. A draw's value is bits 16..30 of the state,
// so it is below t when the state without bit 31 is below t x 2^16, that is
// when twice the state (mod 2^32) is below bound = t x 2^17. The 4 states
// come from the one before them, so the search follows one multiplication
// per 4 draws.
int SkipLargeDraws(crt::Sequence& generator, int x, int end, std::uint32_t bound) {
  static constexpr FourDraws kJump;
  std::uint32_t s = generator.State();
  for (; x + 4 <= end; x += 4) {
    const std::uint32_t s1 = s * kJump.a[0] + kJump.c[0], s2 = s * kJump.a[1] + kJump.c[1];
    const std::uint32_t s3 = s * kJump.a[2] + kJump.c[2], s4 = s * kJump.a[3] + kJump.c[3];
    if ((s1 << 1 < bound) | (s2 << 1 < bound) | (s3 << 1 < bound) | (s4 << 1 < bound)) break;
    s = s4;
  }
  generator = crt::Sequence(s);
  return x;
}

// The generator's state at the start of every row of "Frost Glass", and at
// the end in generator. A pixel takes one draw, and more only when a draw
// of 0 finds no pixel of intensity 0 in its window; that depends on the
// draws and the window's size alone, not on the window's statistics, so it
// is followed here without them, and the rows can then be computed on any
// thread from their own start.
std::vector<std::uint32_t> FrostRowStarts(const FrostPixels& pixels, int w, int h, int radius,
                                          crt::Sequence& generator) {
  std::vector<std::uint32_t> starts(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    starts[y] = generator.State();
    const int y0 = std::max(y - radius, 0), y1 = std::min(y + radius, h - 1);
    const std::uint32_t rows = static_cast<std::uint32_t>(y1 - y0 + 1);
    // The windows of pixels radius .. w - radius - 1 reach past neither
    // side and all hold rows x (2 radius + 1) pixels; a draw of value v is
    // 0 for them when (v + 1) n < 32768, that is when v < 32767 / n.
    const int inside = w - radius;
    const std::uint32_t bound = 32767 / (rows * static_cast<std::uint32_t>(2 * radius + 1)) << 17;
    for (int x = 0; x < w; ++x) {
      if (x >= radius) x = SkipLargeDraws(generator, x, inside, bound);
      const int x0 = std::max(x - radius, 0), x1 = std::min(x + radius, w - 1);
      const std::uint32_t n = rows * static_cast<std::uint32_t>(x1 - x0 + 1);
      if (DrawnTotal(generator.Next(), n) != 0) continue;
      if (HoldsBlack(pixels, w, x0, x1, y0, y1)) continue;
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
    const FrostPixels pixels(source);
    // The generator goes on from where the last effect left it, one pixel
    // after another; each row starts where the rows before it leave it, and
    // the run ends where the last row does.
    crt::Sequence generator(crt::State());
    const std::vector<std::uint32_t> starts = FrostRowStarts(pixels, w, h, radius, generator);
    crt::SetState(generator.State());
    RunContext& run = CurrentRun();
    const std::thread::id runThread = std::this_thread::get_id();
    // Rows go in blocks of up to 4 (of fewer when the windows hold fewer
    // rows): the windows of a block's rows share the rows from the last
    // one's first to the first one's last, which slide along the row once
    // for the whole block, and each row slides the rows only its window has.
    const int block = std::min(4, 2 * radius + 1);
    ForEachRowBand(h, w, [&](int begin, int end) {
      SlidingHistogram shared;
      std::vector<SlidingHistogram> own(static_cast<std::size_t>(block));
      std::vector<crt::Sequence> draws;
      std::vector<std::uint64_t> stretchWords;
      ColumnGroups columns(w, radius);
      // The band goes in stretches of rows, each with the words of the rows
      // its windows reach, from row top on: the words take the memory of a
      // few rows, however long the band.
      for (int from = begin; from < end; from += kFrostStretch) {
        const int to = std::min(end, from + kFrostStretch);
        const int top = std::max(from - radius, 0);
        pixels.Words(source, top, std::min(to - 1 + radius, h - 1), stretchWords);
        const std::uint64_t* words = stretchWords.data();
        for (int y = from; y < to; y += block) {
          const int rows = std::min(block, to - y);
          const int y0 = std::max(y + rows - 1 - radius, 0), y1 = std::min(y + radius, h - 1);
          // The rows above y0 that the windows of the block's first rows reach,
          // y - radius + j, each in the windows of rows y .. y + j, and those
          // below y1 that the windows of its last rows reach, y + radius + 1 + j,
          // each in the windows of rows y + j + 1 .. y + rows - 1; where they are
          // in the picture.
          const int above = y - radius, below = y + radius + 1;
          // The rows of each row's window, cut by the top and the bottom.
          std::array<std::uint32_t, 4> windowRows{};
          for (int i = 0; i < rows; ++i)
            windowRows[i] = static_cast<std::uint32_t>(std::min(y + i + radius, h - 1) -
                                                       std::max(y + i - radius, 0) + 1);
          columns.Cover(pixels.intensity, y0, y1);
          // each(row, i0, i1) for every row of the block's windows but the
          // shared ones, with the block's rows i0 .. i1 - 1 whose windows hold it.
          auto ownRows = [&](auto&& each) {
            for (int j = 0; j + 1 < rows; ++j) {
              if (above + j >= 0)
                each(words + static_cast<std::size_t>(above + j - top) * w, 0, j + 1);
              if (below + j < h)
                each(words + static_cast<std::size_t>(below + j - top) * w, j + 1, rows);
            }
          };
          auto slide = [&]<int kSign>(int x) {
            shared.ColumnButGroups<kSign>(words, w, x, y0 - top, y1 - top);
            ownRows([&](const std::uint64_t* row, int i0, int i1) {
              for (int i = i0; i < i1; ++i) own[i].Pixel<kSign>(row[x]);
            });
          };
          // The same as sliding column out away and column in in.
          auto replace = [&](int out, int in) {
            shared.ReplaceColumnButGroups(words, w, out, in, y0 - top, y1 - top);
            ownRows([&](const std::uint64_t* row, int i0, int i1) {
              for (int i = i0; i < i1; ++i) {
                own[i].Pixel<-1>(row[out]);
                own[i].Pixel<1>(row[in]);
              }
            });
          };
          shared.Clear();
          draws.clear();
          for (int i = 0; i < rows; ++i) {
            own[i].Clear();
            draws.emplace_back(starts[y + i]);
          }
          for (int x = 0; x <= std::min(radius, w - 1); ++x) {
            slide.template operator()<1>(x);
            SlideGroups(shared.groupCount.data(), columns.At(x), columns.At(-1));
          }
          for (int x = 0; x < w; ++x) {
            const int across = std::min(x + radius, w - 1) - std::max(x - radius, 0) + 1;
            for (int i = 0; i < rows; ++i)
              StoreColor(result.At(x, y + i), FrostPixel({shared, own[i], windowRows[i] * across},
                                                         source.At(x, y + i), draws[i], perCount));
            if (x - radius >= 0 && x + radius + 1 < w) {
              replace(x - radius, x + radius + 1);
            } else {
              if (x - radius >= 0) slide.template operator()<-1>(x - radius);
              if (x + radius + 1 < w) slide.template operator()<1>(x + radius + 1);
            }
            SlideGroups(shared.groupCount.data(), columns.At(x + radius + 1),
                        columns.At(x - radius));
          }
          // Lets the window repaint and its hooks run while the effect works,
          // once for every row done; only the run's own thread may.
          if (std::this_thread::get_id() == runThread)
            for (int done = 0; done < rows; ++done) run.DrainMessages();
        }
      }
    });
  });
}

}  // namespace rfx
