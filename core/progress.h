// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

namespace rfx {

// Told how far the effect run under way has come: rows done out of rows.
// Called from whichever thread finishes a band, at most about every
// kProgressIntervalMs and once more when the last row is done; never from
// two threads at once.
using ProgressHook = std::function<void(std::int64_t done, std::int64_t total)>;

inline constexpr int kProgressIntervalMs = 50;

// Installs the hook (an empty one removes it). Not to be changed while an
// effect runs.
void SetProgressHook(ProgressHook hook);

// The frame's side: StartProgress before the rows, AddProgress after each
// band, with nothing to pay when no hook is set.
void StartProgress(std::int64_t total);
void AddProgress(std::int64_t rows);

}  // namespace rfx
