// SPDX-License-Identifier: MIT
#include "core/random.h"

#include "core/run.h"

namespace rfx::crt {

// The generator is the run's: runs on different threads (the files of a
// batch, a library's callers) never draw from each other's sequence, and a
// run that seeds and draws sees exactly the sequence a single-threaded
// program would. Row bands draw from Sequence copies handed out by the
// run's own thread.
void srand(std::uint32_t seed) { CurrentRun().Generator() = Sequence(seed); }

int rand() { return CurrentRun().Generator().Next(); }

std::uint32_t State() { return CurrentRun().Generator().State(); }

void SetState(std::uint32_t state) { CurrentRun().Generator() = Sequence(state); }

}  // namespace rfx::crt
