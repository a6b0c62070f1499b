// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The C-runtime style generator the effects are defined with: 15-bit values
// from a linear congruential state that starts at 1. The platform's own rand
// gives other numbers and must not be used. The state belongs to the calling
// thread: each thread starts at 1, and srand on one thread leaves the others
// alone.
namespace rfx::crt {

inline constexpr int RAND_MAX_VALUE = 0x7FFF;

void srand(std::uint32_t seed);
int rand();

}  // namespace rfx::crt
