// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace rfx {

// Monotonic millisecond clock used to time effect runs (wraps at 2^32).
std::uint32_t MillisecondClock();

// The system tick count the random effects seed from: the run's seed when
// it has one (a run that repeats), the clock otherwise.
std::uint32_t TickCount();

// Lets the window handle pending events during a long effect. Effects call
// DrainMessageQueue without knowing who listens: the run that asked for it
// does, on its own thread.
void DrainMessageQueue();

}  // namespace rfx
