// SPDX-License-Identifier: MIT
#include "core/random.h"

namespace rfx::crt {

namespace {
// One generator per thread, so that runs on different threads (the files of
// a batch) never draw from each other's sequence. A run that seeds and draws
// on one thread sees exactly the sequence a single-threaded program would;
// its row bands draw from Sequence copies handed out by the run's thread.
thread_local Sequence shared(1);
}  // namespace

void srand(std::uint32_t seed) { shared = Sequence(seed); }

int rand() { return shared.Next(); }

std::uint32_t State() { return shared.State(); }

void SetState(std::uint32_t state) { shared = Sequence(state); }

}  // namespace rfx::crt
