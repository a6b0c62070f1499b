// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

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

// Bands of fewer pixels than this are not worth handing to another thread.
// Tests lower it to split even the smallest pictures into bands.
std::int64_t MinPixelsPerBand();
void SetMinPixelsPerBand(std::int64_t pixels);  // 0: the default

// Runs band(context, begin, end) for bands of at least grain rows on the
// shared pool; ForEachRowBand below is the typed form.
void RunRowBands(int rows, int grain, void (*band)(void* context, int begin, int end),
                 void* context);

// Runs body(begin, end) over bands of the rows 0..rows-1 on the shared pool.
// The bands cover every row once and never overlap; their number and order
// depend on the thread count, so body must compute each row from data no
// other band writes. Small pictures run as one band on the calling thread.
template <class Body>
void ForEachRowBand(int rows, int width, Body&& body) {
  if (rows <= 0) return;
  const std::int64_t pixels = static_cast<std::int64_t>(rows) * (width > 0 ? width : 1);
  const std::int64_t least = MinPixelsPerBand();
  if (ThreadCount() <= 1 || pixels < 2 * least || rows < 2) {
    body(0, rows);
    return;
  }
  const std::int64_t perRow = width > 0 ? width : 1;
  const int grain = static_cast<int>(std::max<std::int64_t>(1, least / perRow));
  using BodyType = std::remove_reference_t<Body>;
  RunRowBands(
      rows, grain,
      [](void* context, int begin, int end) { (*static_cast<BodyType*>(context))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace rfx
