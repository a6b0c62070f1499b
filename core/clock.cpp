// SPDX-License-Identifier: MIT
#include "core/clock.h"

#include <chrono>

namespace rfx {

namespace {
std::optional<std::uint32_t> fixedTickCount;
MessageDrainHook drainHook = nullptr;
}  // namespace

std::uint32_t MillisecondClock() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t TickCount() { return fixedTickCount ? *fixedTickCount : MillisecondClock(); }

void FixTickCount(std::optional<std::uint32_t> value) { fixedTickCount = value; }

void SetMessageDrainHook(MessageDrainHook hook) { drainHook = hook; }

void DrainMessageQueue() {
  if (drainHook) drainHook();
}

}  // namespace rfx
