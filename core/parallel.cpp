// SPDX-License-Identifier: MIT
#include "core/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace rfx {

namespace {

// Runs row bands on TBB under a process-wide cap on threads. The cap lasts only as long as the
// global_control object, so SetThreadCount keeps that object here under the mutex, while
// ThreadCount asks TBB for the value in force.
std::mutex controlMutex;
std::unique_ptr<tbb::global_control> control;
int setCount = 0;
std::atomic<std::int64_t> minPixelsPerBand{0};
constexpr std::int64_t kDefaultMinPixelsPerBand = 16384;

}  // namespace

void SetThreadCount(int threads) {
  std::lock_guard lock(controlMutex);
  setCount = threads > 0 ? threads : 0;
  // Dropping the old control lifts its cap, which is all that a count of 0 or less needs. TBB
  // applies the smallest live limit, so a new 8 has no effect while an old 2 exists.
  control.reset();
  if (setCount > 0)
    control = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    static_cast<std::size_t>(setCount));
}

int ThreadCount() {
  return static_cast<int>(
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}

std::int64_t MinPixelsPerBand() {
  const std::int64_t set = minPixelsPerBand.load(std::memory_order_relaxed);
  return set > 0 ? set : kDefaultMinPixelsPerBand;
}

void SetMinPixelsPerBand(std::int64_t pixels) {
  minPixelsPerBand.store(pixels > 0 ? pixels : 0, std::memory_order_relaxed);
}

void RunRowBands(int rows, int grain, void (*band)(void* context, int begin, int end),
                 void* context) {
  // A range splits only while it has more than grain rows, so 100 rows with grain 60 may run as
  // two bands of 50.
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, grain),
                    [&](const tbb::blocked_range<int>& r) { band(context, r.begin(), r.end()); });
}

bool UseThreadsFromEnvironment() {
  const char* text = std::getenv("RASTERFX_THREADS");
  if (!text || !*text) return true;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  // Comparing ptr with end refuses trailing text such as "8x"; a refusal leaves the thread count
  // as it was.
  if (ec != std::errc() || ptr != end || value < 1 || value > 1024) return false;
  SetThreadCount(value);
  return true;
}

}  // namespace rfx
