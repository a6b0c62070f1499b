// SPDX-License-Identifier: MIT
#include "core/simd.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/maths.h"
#include "core/simd_samples.inc"

namespace rfx {

namespace {

// Picks, once per process, the table of row functions that callers run, and supplies the scalar
// table's maths loops, which call the one-value functions element by element. ChooseLevel weighs
// the processor's best level against RASTERFX_SIMD, ActiveSimdLevel keeps the answer in a static,
// and Rows keeps the table that RowsAt finds for it. Later changes to the environment therefore
// have no effect.
void SinRow(const double* in, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = Sin(in[i]);
}
void CosRow(const double* in, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = Cos(in[i]);
}
void Atan2Row(const double* y, const double* x, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = Atan2(y[i], x[i]);
}
void ExpRow(const double* in, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = Exp(in[i]);
}
void LogRow(const double* in, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = Log(in[i]);
}

SimdLevel BestLevel() {
  if (ProcessorHas(SimdLevel::kAvx512)) return SimdLevel::kAvx512;
  if (ProcessorHas(SimdLevel::kAvx2)) return SimdLevel::kAvx2;
  return SimdLevel::kSse2;
}

SimdLevel ChooseLevel() {
  const SimdLevel best = BestLevel();
  const char* forced = std::getenv("RASTERFX_SIMD");
  if (!forced) return best;
  for (SimdLevel level :
       {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512})
    if (std::strcmp(forced, SimdLevelName(level)) == 0)
      return static_cast<int>(level) < static_cast<int>(best) ? level : best;
  return best;
}

}  // namespace

// The sample rows are the plain loops of core/simd_samples.inc, built for
// baseline x86-64 as the SSE2 level's.
const MathsRows kScalarRows = {SinRow, CosRow,   Atan2Row,  ExpRow,
                               LogRow, AlongRow, TurnedRow, AddSamplesRow};

bool ProcessorHas(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
    // SSE2 is part of baseline x86-64, so there is nothing to ask the processor.
    case SimdLevel::kSse2:
      return true;
    case SimdLevel::kAvx2:
      return __builtin_cpu_supports("avx2");
    case SimdLevel::kAvx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return "scalar";
    case SimdLevel::kSse2:
      return "sse2";
    case SimdLevel::kAvx2:
      return "avx2";
    case SimdLevel::kAvx512:
      return "avx512";
  }
  // Reached only by a value outside the enumerators, as every one returns above.
  return "scalar";
}

SimdLevel ActiveSimdLevel() {
  static const SimdLevel level = ChooseLevel();
  return level;
}

// Does not check the processor: a caller naming a level itself must ask ProcessorHas first, or the
// table's functions may stop the process on an illegal instruction.
const MathsRows& RowsAt(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return kScalarRows;
    case SimdLevel::kSse2:
      return kSse2Rows;
    case SimdLevel::kAvx2:
      return kAvx2Rows;
    case SimdLevel::kAvx512:
      return kAvx512Rows;
  }
  return kScalarRows;
}

const MathsRows& Rows() {
  static const MathsRows& rows = RowsAt(ActiveSimdLevel());
  return rows;
}

}  // namespace rfx
