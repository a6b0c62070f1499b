// SPDX-License-Identifier: MIT
// Built for baseline x86-64: SSE2 is always there.
#include <emmintrin.h>

#define RFX_LEVEL_ROWS kSse2Rows
#define RFX_VECTOR __m128d
#define RFX_LANES 2
#define RFX_SLEEF(f) Sleef_cinz_##f##d2_u10sse2
#include "core/simd_kernels.inc"
