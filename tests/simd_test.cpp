// SPDX-License-Identifier: MIT
// Every vector level of the row maths against the scalar functions, bit for
// bit, on the arguments the effects give them and on the awkward ones.
#include "core/simd.h"

#include <gtest/gtest.h>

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
