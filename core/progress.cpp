// SPDX-License-Identifier: MIT
#include "core/progress.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace rfx {

namespace {

// Passes the progress of a run to one installed hook. StartProgress resets the count and sets the
// total, then bands on several threads add their rows to the atomic counter, and reportMutex
// admits one of them at a time to the hook. With no hook, the active flag ends both calls before
// the lock.
ProgressHook hook;
std::atomic<bool> active{false};
std::atomic<std::int64_t> done{0};
std::int64_t total = 0;
std::mutex reportMutex;
std::chrono::steady_clock::time_point lastReport;

}  // namespace

void SetProgressHook(ProgressHook newHook) {
  hook = std::move(newHook);
  active.store(static_cast<bool>(hook), std::memory_order_relaxed);
}

void StartProgress(std::int64_t rows) {
  if (!active.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(reportMutex);
  done.store(0, std::memory_order_relaxed);
  total = rows;
  lastReport = std::chrono::steady_clock::now();
}

void AddProgress(std::int64_t rows) {
  if (!active.load(std::memory_order_relaxed)) return;
  const std::int64_t now = done.fetch_add(rows, std::memory_order_relaxed) + rows;
  // One reporter at a time; a band that finds the lock taken skips its turn.
  std::unique_lock lock(reportMutex, std::try_to_lock);
  // With a total of 100, a band reaching 90 gives up here, but the one reaching 100 waits, so the
  // last report is not lost.
  if (!lock.owns_lock() && now < total) return;
  if (!lock.owns_lock()) lock.lock();
  const auto clock = std::chrono::steady_clock::now();
  if (now < total && clock - lastReport < std::chrono::milliseconds(kProgressIntervalMs)) return;
  lastReport = clock;
  hook(now, total);
}

}  // namespace rfx
