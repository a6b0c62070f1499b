// SPDX-License-Identifier: MIT
#include "core/run.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "core/clock.h"

namespace rfx {

namespace {

constexpr std::int64_t kDefaultMinPixelsPerBand = 16384;

// Columns of a piece of a wavefront: enough work to outweigh its handing
// over, and few enough pieces a row for the rows to overlap.
constexpr int kWavefrontColumns = 512;

thread_local RunContext* current = nullptr;

// The arena of a thread count below the pool's, made once for each thread
// that starts work of that count: making one costs far more than a small
// run. Work started on different threads never shares one, so each gets the
// threads it asks for.
tbb::task_arena& ArenaOf(int threads) {
  thread_local std::map<int, std::unique_ptr<tbb::task_arena>> arenas;
  std::unique_ptr<tbb::task_arena>& arena = arenas[threads];
  if (!arena) arena = std::make_unique<tbb::task_arena>(threads);
  return *arena;
}

}  // namespace

RunContext::RunContext(RunSettings settings)
    : settings_(std::move(settings)),
      generator_(settings_.seed ? *settings_.seed : settings_.generator) {}

std::uint32_t RunContext::TickCount() const {
  return settings_.seed ? *settings_.seed : MillisecondClock();
}

int RunContext::Threads() const {
  return settings_.threads > 0 ? settings_.threads : tbb::this_task_arena::max_concurrency();
}

std::int64_t RunContext::MinPixelsPerBand() const {
  return settings_.minPixelsPerBand > 0 ? settings_.minPixelsPerBand : kDefaultMinPixelsPerBand;
}

namespace {

// Code elsewhere in the process (the toolkit's drawing, for one) may leave
// the upper halves of the AVX registers in use on a thread; until they are
// cleared, every SSE instruction the effects run on that thread waits on
// them, several times slower. Clearing them costs one instruction, and
// changes no result.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void ClearUpperVectorHalvesWithAvx() { _mm256_zeroupper(); }

void ClearUpperVectorHalves() {
  static const bool hasAvx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
  if (hasAvx) ClearUpperVectorHalvesWithAvx();
}
#else
void ClearUpperVectorHalves() {}
#endif

}  // namespace

void RunContext::RunBands(int rows, int grain, void (*band)(void* context, int begin, int end),
                          void* context) {
  auto runBand = [&](int begin, int end) {
    if (Cancelled()) return;
    ClearUpperVectorHalves();
    band(context, begin, end);
    AddRows(end - begin);
  };
  if (Threads() <= 1) {
    // One thread: the bands still run one after another, so that progress
    // is told and a cancel is seen between them.
    for (int begin = 0; begin < rows; begin += grain) runBand(begin, std::min(rows, begin + grain));
    return;
  }
  auto all = [&] {
    const tbb::blocked_range<int> range(0, rows, grain);
    auto body = [&](const tbb::blocked_range<int>& r) { runBand(r.begin(), r.end()); };
    // A run that is watched gets bands no longer than the grain, so that a
    // cancel is seen, and progress told, soon; the automatic partitioner
    // would hand a thread many grains at once.
    if (Cancellable() || Reports())
      tbb::parallel_for(range, body, tbb::simple_partitioner());
    else
      tbb::parallel_for(range, body);
  };
  // Isolated: a thread that waits here for the bands of this run takes up
  // no band of another run (of another caller in the same arena), which
  // would run with this run in force on its thread.
  WithThreads(settings_.threads, [&] { tbb::this_task_arena::isolate(all); });
}

void RunContext::RunWavefront(int rows, int columns, int lag,
                              void (*piece)(void* context, int y, int x0, int x1), void* context) {
  if (rows <= 0 || columns <= 0) return;
  StartPass(rows);
  // A piece reaches at least lag columns past its end, so a piece of row y
  // waits for at most the next piece of row y - 1. A run with smaller bands
  // gets narrower pieces.
  const int width = static_cast<int>(std::max<std::int64_t>(
      lag + 1, std::min<std::int64_t>(kWavefrontColumns, MinPixelsPerBand())));
  const int pieces = (columns + width - 1) / width;
  auto run = [&](int y, int j) {
    ClearUpperVectorHalves();
    piece(context, y, j * width, std::min(columns, (j + 1) * width));
  };
  if (Threads() <= 1 || pieces < 2 || rows < 2) {
    for (int y = 0; y < rows && !Cancelled(); ++y) {
      for (int j = 0; j < pieces; ++j) run(y, j);
      AddRows(1);
    }
    return;
  }
  // The piece of the row above that piece j waits for.
  auto above = [&](int j) {
    return std::min(pieces - 1,
                    static_cast<int>((static_cast<std::int64_t>(j + 1) * width - 1 + lag) / width));
  };
  // For each piece of a row, how many of the pieces it waits for are not
  // done: the one to its left and the one above.
  std::vector<std::atomic<int>> waiting(static_cast<std::size_t>(rows) * pieces);
  for (int y = 0; y < rows; ++y)
    for (int j = 0; j < pieces; ++j)
      waiting[static_cast<std::size_t>(y) * pieces + j].store((j > 0) + (y > 0),
                                                              std::memory_order_relaxed);
  struct Piece {
    int y, j;
  };
  auto all = [&] {
    const Piece first[] = {{0, 0}};
    tbb::parallel_for_each(std::begin(first), std::end(first),
                           [&](const Piece& at, tbb::feeder<Piece>& feeder) {
                             if (Cancelled()) return;
                             run(at.y, at.j);
                             auto release = [&](int y, int j) {
                               if (waiting[static_cast<std::size_t>(y) * pieces + j].fetch_sub(
                                       1, std::memory_order_acq_rel) == 1)
                                 feeder.add({y, j});
                             };
                             if (at.j + 1 < pieces) release(at.y, at.j + 1);
                             if (at.j + 1 == pieces) AddRows(1);
                             if (at.y + 1 < rows)
                               for (int j = 0; j < pieces; ++j)
                                 if (above(j) == at.j) release(at.y + 1, j);
                           });
  };
  WithThreads(settings_.threads, [&] { tbb::this_task_arena::isolate(all); });
}

void RunInArena(int threads, void (*work)(void* context), void* context) {
  // A count the arena in force already keeps to needs no arena of its own.
  if (threads <= 0 || threads >= tbb::this_task_arena::max_concurrency()) {
    work(context);
    return;
  }
  ArenaOf(threads).execute([&] { work(context); });
}

void RunContext::StartPass(std::int64_t total) {
  if (!settings_.progress) return;
  std::lock_guard lock(reportMutex_);
  done_.store(0, std::memory_order_relaxed);
  total_ = total;
  lastReport_ = std::chrono::steady_clock::now();
}

void RunContext::AddRows(std::int64_t rows) {
  if (!settings_.progress) return;
  Report(done_.fetch_add(rows, std::memory_order_relaxed) + rows);
}

void RunContext::SetRows(std::int64_t done) {
  if (!settings_.progress) return;
  done_.store(done, std::memory_order_relaxed);
  Report(done);
}

void RunContext::Report(std::int64_t done) {
  // One reporter at a time; a band that finds the lock taken skips its turn,
  // except the one that finishes the pass.
  std::unique_lock lock(reportMutex_, std::try_to_lock);
  if (!lock.owns_lock() && done < total_) return;
  if (!lock.owns_lock()) lock.lock();
  const auto clock = std::chrono::steady_clock::now();
  if (done < total_ && clock - lastReport_ < std::chrono::milliseconds(kProgressIntervalMs)) return;
  lastReport_ = clock;
  settings_.progress(std::min(done, total_), total_);
}

RunContext& CurrentRun() {
  if (RunContext* run = current) return *run;
  thread_local RunContext own;
  return own;
}

RunScope::RunScope(RunContext& run) : previous_(current) {
  current = &run;
  ClearUpperVectorHalves();
}

RunScope::~RunScope() { current = previous_; }

bool RowsDone(std::int64_t done, std::int64_t total) {
  RunContext& run = CurrentRun();
  if (run.Reports()) {
    if (done == 0)
      run.StartPass(total);
    else
      run.SetRows(done);
  }
  return !run.Cancelled();
}

}  // namespace rfx
