// SPDX-License-Identifier: MIT
// The functions of core/maths.h over whole rows of arguments, in the widest
// vector code the processor runs: SSE2 (2 lanes), AVX2 (4) or AVX-512 (8).
// SLEEF's deterministic functions give the same bits in every width, so a row
// computed at any level equals the scalar calls one by one, and a picture is
// the same at every level (tests/core_simd_test.cpp checks each level the
// machine has against the scalar one).
//
// The level is chosen once per process from the processor; RASTERFX_SIMD =
// scalar, sse2, avx2 or avx512 forces one (a level the processor lacks gives
// the highest it has below it; any other value is ignored).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rfx {

enum class SimdLevel { kScalar, kSse2, kAvx2, kAvx512 };

// The picture that samples are taken from, for the sample rows below: its
// centre (cx, cy), its size and the bytes from one row to the next (three a
// pixel). Every byte offset in it fits an int (the pixel limit).
struct SampleFrame {
  double cx, cy;
  int width, height, stride;
};

// One level's row functions: out[i] = f(in[i]) (or f(y[i], x[i])) for
// i < count. out may be the same array as an input.
struct MathsRows {
  void (*sin)(const double* in, double* out, std::size_t count);
  void (*cos)(const double* in, double* out, std::size_t count);
  void (*atan2)(const double* y, const double* x, double* out, std::size_t count);
  void (*exp)(const double* in, double* out, std::size_t count);
  void (*log)(const double* in, double* out, std::size_t count);
  // The pixels that samples around the centre fall on, as the byte offset
  // offset[i] = row stride + 3 column of column = TruncateToIndex(px, width)
  // and row = TruncateToIndex(py, height) (core/pixel.h) for i < count:
  //  along: (px, py) = (cx - cos[i] (r[i] - u), cy - sin[i] (r[i] - u)), the
  //    point u pixels nearer the centre than r[i] on the line at the angle
  //    whose cosine and sine are given;
  //  turned: (px, py) = (cx - (cos[i] c - sin[i] s) r[i],
  //    cy - (sin[i] c + cos[i] s) r[i]), that angle turned by the angle
  //    whose cosine and sine are c and s. It tells whether any px or py lies
  //    within margin[i] of a whole number; where none does, no error below
  //    margin[i] in them changes a pixel.
  // Cosines and sines are at most 1 in size and cx, cy and r[i] below 2^29,
  // as for every picture within the pixel limit, so that every position
  // lies inside the int range.
  void (*along)(const double* cos, const double* sin, const double* r, double u,
                const SampleFrame& frame, int* offset, std::size_t count);
  bool (*turned)(const double* cos, const double* sin, const double* r, const double* margin,
                 double c, double s, const SampleFrame& frame, int* offset, std::size_t count);
  // Adds the pixel at byte offset offset[i] of bytes to blue[i], green[i]
  // and red[i] for i < count; where until is not null, only for the i with
  // step < until[i]. lastWhole is the byte count of bytes less 4: every
  // offset is that of a pixel inside it.
  void (*addSamples)(const std::uint8_t* bytes, int lastWhole, const int* offset, const int* until,
                     int step, int* blue, int* green, int* red, std::size_t count);
};

// The level in force: the processor's best or the one RASTERFX_SIMD forces.
SimdLevel ActiveSimdLevel();
// Its lowercase name, as RASTERFX_SIMD spells it.
const char* SimdLevelName(SimdLevel level);
// Whether this processor runs the level's code.
bool ProcessorHas(SimdLevel level);
// The row functions of a level the processor has; of the level in force
// without an argument.
const MathsRows& RowsAt(SimdLevel level);
const MathsRows& Rows();

// The level kernels, each in a translation unit of its own built for its
// instruction set (core/simd_kernels.inc).
extern const MathsRows kScalarRows;
extern const MathsRows kSse2Rows;
extern const MathsRows kAvx2Rows;
extern const MathsRows kAvx512Rows;

}  // namespace rfx
