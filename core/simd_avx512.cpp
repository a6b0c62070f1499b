// SPDX-License-Identifier: MIT
// Built with -mavx512f (and never -mfma), run only where the processor has
// it; SLEEF's deterministic AVX-512 functions use no fused multiply-add.
#include <immintrin.h>

#define RFX_LEVEL_ROWS kAvx512Rows
#define RFX_VECTOR __m512d
#define RFX_LANES 8
#define RFX_SLEEF(f) Sleef_cinz_##f##d8_u10avx512fnofma
#include "core/simd_kernels.inc"
