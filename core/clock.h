// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

namespace rfx {

// Monotonic millisecond clock used to time effect runs (wraps at 2^32).
std::uint32_t MillisecondClock();

// The system tick count the random effects seed from. FixTickCount pins it
// to a value (reproducible runs); std::nullopt returns to the real clock.
std::uint32_t TickCount();
void FixTickCount(std::optional<std::uint32_t> value);

// Lets the window handle pending events during a long effect. Effects call
// DrainMessageQueue without knowing who listens; nothing happens until a
// hook is installed.
using MessageDrainHook = void (*)();
void SetMessageDrainHook(MessageDrainHook hook);
void DrainMessageQueue();

}  // namespace rfx
