// SPDX-License-Identifier: MIT
#include "core/clock.h"

#include <chrono>

#include "core/run.h"

namespace rfx {

// Reads a steady clock cut to 32 bits of milliseconds, and passes tick-count and event requests on
// to the run in force.
std::uint32_t MillisecondClock() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t TickCount() { return CurrentRun().TickCount(); }

void DrainMessageQueue() { CurrentRun().DrainMessages(); }

}  // namespace rfx
