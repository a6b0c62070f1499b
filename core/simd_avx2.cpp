// SPDX-License-Identifier: MIT
// Built with -mavx2 (and never -mfma), run only where the processor has it.
// SLEEF's deterministic functions of this width are its AVX ones: AVX2's own
// use fused multiply-adds.
#include <immintrin.h>

#define RFX_LEVEL_ROWS kAvx2Rows
#define RFX_VECTOR __m256d
#define RFX_LANES 4
#define RFX_SLEEF(f) Sleef_cinz_##f##d4_u10avx
#include "core/simd_kernels.inc"
