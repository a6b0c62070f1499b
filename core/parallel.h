// SPDX-License-Identifier: MIT
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

namespace rfx {

// How many threads the effects and the batch runner may use: 0 (the
// default) means every core. Applies to work started after the call. The
// RASTERFX_THREADS environment variable, read once by UseThreadsFromEnvironment,
// sets the same number.
void SetThreadCount(int threads);
int ThreadCount();  // the number in force: the set count, or the cores
// Reads RASTERFX_THREADS; returns false (leaving the count alone) when it is
// set to something other than a whole number from 1 to 1024.
bool UseThreadsFromEnvironment();

// Rows below this many pixels in all are not worth handing to other threads.
inline constexpr std::int64_t kMinPixelsPerTask = 16384;

// Runs body(begin, end) over bands of the rows 0..rows-1 on the shared pool.
// The bands cover every row once and never overlap; their number and order
// depend on the thread count, so body must compute each row from data no
// other band writes. Small pictures run as one band on the calling thread.
template <class Body>
void ForEachRowBand(int rows, int width, Body&& body) {
  if (rows <= 0) return;
  const std::int64_t pixels = static_cast<std::int64_t>(rows) * (width > 0 ? width : 1);
  if (ThreadCount() <= 1 || pixels < 2 * kMinPixelsPerTask || rows < 2) {
    body(0, rows);
    return;
  }
  const std::int64_t perRow = width > 0 ? width : 1;
  const int grain = static_cast<int>(std::max<std::int64_t>(1, kMinPixelsPerTask / perRow));
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, grain),
                    [&](const tbb::blocked_range<int>& band) { body(band.begin(), band.end()); });
}

}  // namespace rfx
