// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/run.h"

namespace rfx {

// Runs body(begin, end) over bands of the rows 0..rows-1, on as many threads
// as the run in force allows. The bands cover every row once and never
// overlap; their number and order depend on the thread count, so body must
// compute each row from data no other band writes. Each band counts as
// progress of the run, and once the run is cancelled the bands left are
// skipped. Small pictures run as one band on the calling thread.
template <class Body>
void ForEachRowBand(int rows, int width, Body&& body) {
  if (rows <= 0) return;
  RunContext& run = CurrentRun();
  run.StartPass(rows);
  const std::int64_t perRow = width > 0 ? width : 1;
  const std::int64_t pixels = static_cast<std::int64_t>(rows) * perRow;
  const std::int64_t least = run.MinPixelsPerBand();
  const bool watched = run.Reports() || run.Cancellable();
  if ((!watched && run.Threads() <= 1) || pixels < 2 * least || rows < 2) {
    if (!run.Cancelled()) body(0, rows);
    run.AddRows(rows);
    return;
  }
  const int grain = static_cast<int>(std::max<std::int64_t>(1, least / perRow));
  using BodyType = std::remove_reference_t<Body>;
  run.RunBands(
      rows, grain,
      [](void* context, int begin, int end) { (*static_cast<BodyType*>(context))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&body)));
}

// Runs body(y, x0, x1) over columns x0..x1-1 of every row y of 0..rows-1,
// every pixel once, on as many threads as the run in force allows, with
// the result of visiting the rows in order, each from left to right, for a
// routine whose pixel (x, y) reads the rows below it only up to column
// x + lag, and the rows above it only from column x - lag on (see
// RunContext::RunWavefront).
template <class Body>
void ForEachRowWavefront(int rows, int columns, int lag, Body&& body) {
  using BodyType = std::remove_reference_t<Body>;
  CurrentRun().RunWavefront(
      rows, columns, lag,
      [](void* context, int y, int x0, int x1) { (*static_cast<BodyType*>(context))(y, x0, x1); },
      const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace rfx
