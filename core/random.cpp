// SPDX-License-Identifier: MIT
#include "core/random.h"

namespace rfx::crt {

namespace {
// One generator per thread, so that runs on different threads (the files of
// a batch) never draw from each other's sequence. A run that seeds and draws
// on one thread sees exactly the sequence a single-threaded program would.
thread_local std::uint32_t state = 1;
}  // namespace

void srand(std::uint32_t seed) { state = seed; }

int rand() {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

}  // namespace rfx::crt
