// SPDX-License-Identifier: MIT
// Every vector level of the row maths against the scalar functions, bit for
// bit, on the arguments the effects give them and on the awkward ones.
#include "core/simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "core/maths.h"

namespace rfx {
namespace {

constexpr SimdLevel kVectorLevels[] = {SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512};

std::uint64_t Bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The same double, or NaN for NaN.
::testing::AssertionResult SameBits(double got, double want) {
  if (Bits(got) == Bits(want) || (std::isnan(got) && std::isnan(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (0x" << std::hex << Bits(got) << ") instead of "
                                       << want << " (0x" << Bits(want) << ")";
}

// Angles and distances as the effects make them, the edges of each
// function's range, and a count that leaves a part-filled last vector.
std::vector<double> Arguments(double lo, double hi) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                1e-300,
                                -1e-300,
                                5e-324,
                                1e300,
                                -1e300,
                                709.78,
                                710.0,
                                -745.2,
                                -746.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> spread(lo, hi);
  for (int i = 0; i < 200001; ++i) values.push_back(spread(gen));
  // The sample angles of "Radial Blur": whole degrees added to a pixel's angle.
  for (int dy = -40; dy <= 40; ++dy)
    for (int dx = -40; dx <= 40; ++dx)
      for (int i = -10; i <= 10; ++i) values.push_back(i * 0.01745329 + std::atan2(dy, dx));
  return values;
}

using Unary = void (*)(const double*, double*, std::size_t);

void ExpectSameAsScalar(SimdLevel level, Unary MathsRows::*function, double (*scalar)(double),
                        const std::vector<double>& in) {
  std::vector<double> out(in.size());
  (RowsAt(level).*function)(in.data(), out.data(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    ASSERT_TRUE(SameBits(out[i], scalar(in[i]))) << SimdLevelName(level) << " at " << in[i];
  // In place, and every short count (only a part-filled vector).
  for (std::size_t count = 1; count <= 9; ++count) {
    std::vector<double> inPlace(in.begin(), in.begin() + count);
    (RowsAt(level).*function)(inPlace.data(), inPlace.data(), count);
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_TRUE(SameBits(inPlace[i], scalar(in[i])))
          << SimdLevelName(level) << " count " << count;
  }
}

TEST(SimdRows, EveryLevelGivesTheScalarBits) {
  const std::vector<double> angles = Arguments(-20.0, 20.0);
  const std::vector<double> wide = Arguments(-1e6, 1e6);
  const std::vector<double> exponents = Arguments(-60.0, 60.0);
  const std::vector<double> positives = Arguments(0.0, 1e4);
  for (SimdLevel level : kVectorLevels) {
    if (!ProcessorHas(level)) {
      std::printf("this processor has no %s\n", SimdLevelName(level));
      continue;
    }
    for (const auto* in : {&angles, &wide}) {
      ExpectSameAsScalar(level, &MathsRows::sin, Sin, *in);
      ExpectSameAsScalar(level, &MathsRows::cos, Cos, *in);
    }
    ExpectSameAsScalar(level, &MathsRows::exp, Exp, exponents);
    ExpectSameAsScalar(level, &MathsRows::log, Log, positives);
    ExpectSameAsScalar(level, &MathsRows::log, Log, angles);  // zero, negatives, NaN
  }
}

TEST(SimdRows, Atan2OfEveryOffsetAtEveryLevel) {
  // Every (dy, dx) of a picture up to 400 x 400 around its centre, and the signed zeros
  // and infinities.
  std::vector<double> y, x;
  for (int dy = -200; dy <= 200; ++dy)
    for (int dx = -200; dx <= 200; ++dx) {
      y.push_back(dy);
      x.push_back(dx);
    }
  const double inf = std::numeric_limits<double>::infinity();
  for (double a : {0.0, -0.0, 1.0, -1.0, inf, -inf})
    for (double b : {0.0, -0.0, 1.0, -1.0, inf, -inf, std::nan("")}) {
      y.push_back(a);
      x.push_back(b);
    }
  for (SimdLevel level : kVectorLevels) {
    if (!ProcessorHas(level)) continue;
    std::vector<double> out(y.size());
    RowsAt(level).atan2(y.data(), x.data(), out.data(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
      ASSERT_TRUE(SameBits(out[i], Atan2(y[i], x[i])))
          << SimdLevelName(level) << " at (" << y[i] << ", " << x[i] << ")";
  }
}

// The sample rows from their definition: the position's pixel clamped into
// the picture, as a byte offset, and whether a position lies within the
// margin of a whole number.
int OffsetOf(double px, double py, const SampleFrame& frame) {
  auto index = [](double p, int count) {
    if (p < 0.0) return 0;
    if (p >= count) return count - 1;
    return static_cast<int>(p);
  };
  return index(py, frame.height) * frame.stride + 3 * index(px, frame.width);
}

bool Near(double p, double margin) {
  const double fraction = std::abs(p - std::trunc(p));
  return fraction < margin || fraction > 1.0 - margin;
}

// Angles of every kind around the centre with their distances, the
// distances at whole numbers and halves, positions off every edge, and a
// count that leaves a part-filled last vector.
struct Samples {
  std::vector<double> cos, sin, r, margin;
};

Samples SampleArguments() {
  Samples in;
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> angle(-7.0, 7.0), distance(0.0, 400.0);
  auto add = [&](double a, double r, double margin) {
    in.cos.push_back(Cos(a));
    in.sin.push_back(Sin(a));
    in.r.push_back(r);
    in.margin.push_back(margin);
  };
  for (int q = 0; q < 16; ++q)
    for (double r : {0.0, 0.5, 1.0, 2.0, 99.5, 100.0, 150.0, 1000.0})
      add(q * 0.39269908169872414, r, q % 2 ? 0.25 : 1e-12);
  // Margins as the effects take them, and wide ones that many positions lie
  // within, on either side of a whole number.
  for (int i = 0; i < 20001; ++i)
    add(angle(gen), distance(gen), i % 2 ? 0.2 : 1e-13 * (1.0 + distance(gen)));
  return in;
}

TEST(SimdRows, SamplePixelsAtEveryLevelMatchTheirDefinition) {
  const Samples in = SampleArguments();
  const std::size_t count = in.r.size();
  // Centred and off-centre frames, one a single pixel, strides with padding.
  const SampleFrame frames[] = {
      {100.0, 75.0, 201, 151, 604}, {0.0, 0.0, 1, 1, 4}, {3.0, 150.0, 7, 301, 21}};
  for (SimdLevel level :
       {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    if (!ProcessorHas(level)) continue;
    const MathsRows& rows = RowsAt(level);
    for (const SampleFrame& frame : frames) {
      std::vector<int> offset(count);
      for (double u : {0.0, 1.0, 37.0, 500.0}) {
        rows.along(in.cos.data(), in.sin.data(), in.r.data(), u, frame, offset.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
          const double d = in.r[i] - u;
          ASSERT_EQ(offset[i], OffsetOf(frame.cx - in.cos[i] * d, frame.cy - in.sin[i] * d, frame))
              << SimdLevelName(level) << " along, u " << u << ", sample " << i;
        }
      }
      // A margin of 0 finds no position near a whole number.
      const std::vector<double> noMargin(count, 0.0);
      for (int step : {-10, -1, 1, 7, 180}) {
        const double c = Cos(step * 0.01745329), s = Sin(step * 0.01745329);
        ASSERT_FALSE(rows.turned(in.cos.data(), in.sin.data(), in.r.data(), noMargin.data(), c, s,
                                 frame, offset.data(), count));
        for (std::size_t i = 0; i < count; ++i) {
          const double px = frame.cx - (in.cos[i] * c - in.sin[i] * s) * in.r[i];
          const double py = frame.cy - (in.sin[i] * c + in.cos[i] * s) * in.r[i];
          ASSERT_EQ(offset[i], OffsetOf(px, py, frame))
              << SimdLevelName(level) << " turned, step " << step << ", sample " << i;
        }
        // Runs of 19 (whole vectors and a part-filled one) in which one
        // sample alone has a margin: whether it is near tells.
        for (std::size_t first = 0; first + 19 <= count; first += first < 400 ? 19 : 1999)
          for (std::size_t one = first; one < first + 19; ++one) {
            std::vector<double> margin(19, 0.0);
            margin[one - first] = in.margin[one];
            const double px = frame.cx - (in.cos[one] * c - in.sin[one] * s) * in.r[one];
            const double py = frame.cy - (in.sin[one] * c + in.cos[one] * s) * in.r[one];
            ASSERT_EQ(rows.turned(in.cos.data() + first, in.sin.data() + first, in.r.data() + first,
                                  margin.data(), c, s, frame, offset.data(), 19),
                      Near(px, in.margin[one]) || Near(py, in.margin[one]))
                << SimdLevelName(level) << " step " << step << ", sample " << one;
          }
      }
    }
  }
}

// Samples added at every level: every pixel of a picture whose rows have no
// padding, so that the last pixel ends the buffer (read where it lies, a
// buffer of exactly its size shows a read past it under the sanitizers),
// in part-filled vectors, with and without a step limit per pixel.
TEST(SimdRows, SamplesAddedAtEveryLevelAreThePixelsBytes) {
  const int w = 4, h = 5, stride = 3 * w;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * h);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(7 * i + 3);
  std::vector<int> offset, until;
  for (int k = w * h - 1; k >= 0; --k) {
    offset.push_back(3 * k);
    until.push_back(k % 4);
  }
  const std::size_t count = offset.size();
  for (SimdLevel level :
       {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    if (!ProcessorHas(level)) continue;
    for (std::size_t n : {count, count - 3, std::size_t{1}})
      for (const bool limited : {false, true}) {
        std::vector<int> sums(3 * count, 1000);
        for (int step = 0; step < 3; ++step)
          RowsAt(level).addSamples(bytes.data(), static_cast<int>(bytes.size()) - 4, offset.data(),
                                   limited ? until.data() : nullptr, step, sums.data(),
                                   sums.data() + count, sums.data() + 2 * count, n);
        for (std::size_t i = 0; i < count; ++i) {
          const int taken = i >= n ? 0 : limited ? std::min(until[i], 3) : 3;
          for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(sums[ch * count + i], 1000 + taken * bytes[offset[i] + ch])
                << SimdLevelName(level) << " sample " << i << " of " << n << ", channel " << ch;
        }
      }
  }
}

TEST(SimdRows, TheLevelInForceIsOneTheProcessorHas) {
  EXPECT_TRUE(ProcessorHas(ActiveSimdLevel())) << SimdLevelName(ActiveSimdLevel());
  EXPECT_TRUE(ProcessorHas(SimdLevel::kSse2));
  // RASTERFX_SIMD, as the tests' runs at each level set it, is obeyed where it can be.
  if (const char* forced = std::getenv("RASTERFX_SIMD")) {
    for (SimdLevel level :
         {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512})
      if (std::strcmp(forced, SimdLevelName(level)) == 0 && ProcessorHas(level)) {
        EXPECT_EQ(ActiveSimdLevel(), level);
      }
  }
}

}  // namespace
}  // namespace rfx
