// SPDX-License-Identifier: MIT
// The transcendental functions of every effect. The C library picks its own
// versions of sin, cos, atan2, exp, log and pow by the processor (FMA, AVX2,
// SSE2), and those differ in the last bit for a few arguments in ten
// thousand: a sample position near a whole number then truncates to another
// pixel on another machine. SLEEF's deterministic functions (the cinz
// family: no FMA, the same algorithm in every width) return the same bits in
// scalar code and in every vector width, so a picture is the same on every
// processor and at every vector level (core/simd.h). Their error is at
// most 1 ulp, as the C library's. sqrt, floor, ceil, fabs and the arithmetic
// are exact in IEEE 754 and stay as they are.
#pragma once

#include <sleef.h>

namespace rfx {

inline double Sin(double x) { return Sleef_cinz_sind1_u10purec(x); }
inline double Cos(double x) { return Sleef_cinz_cosd1_u10purec(x); }
inline double Atan2(double y, double x) { return Sleef_cinz_atan2d1_u10purec(y, x); }
inline double Exp(double x) { return Sleef_cinz_expd1_u10purec(x); }
inline double Log(double x) { return Sleef_cinz_logd1_u10purec(x); }
inline double Pow(double x, double y) { return Sleef_cinz_powd1_u10purec(x, y); }

}  // namespace rfx
