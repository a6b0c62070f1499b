// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

#include "core/random.h"

namespace rfx {

// Told how far a run has come: rows done out of rows of the pass under way.
// Called from whichever thread finishes a band, at most about every
// kProgressIntervalMs and once more when the last row of a pass is done;
// never from two threads at once.
using ProgressHook = std::function<void(std::int64_t done, std::int64_t total)>;

inline constexpr int kProgressIntervalMs = 50;

// What one run of an effect is given besides its pictures. Whoever starts a
// run chooses these; nothing of one run is seen by another.
struct RunSettings {
  // At most this many threads for the run's row bands; 0: as many as the
  // task arena the run is started in has (every core, unless a caller such
  // as a batch confines its work to a smaller arena).
  int threads = 0;
  // The run repeats: the tick count the random effects seed with is this
  // value, and the generator starts at it.
  std::optional<std::uint32_t> seed;
  // Without a seed, where the generator starts (the C runtime starts at 1).
  // A caller that continues one sequence over several runs, as one process
  // would, passes the state the last run ended at (RunContext::Generator).
  std::uint32_t generator = 1;
  ProgressHook progress;
  // Set (from any thread) to stop the run: it is checked between bands, and
  // a stopped run fails with its target left as it was.
  const std::atomic<bool>* cancel = nullptr;
  // Lets a window handle its pending events during the effects that offer
  // it; called on the run's own thread only.
  std::function<void()> drainMessages;
  // Bands of fewer pixels are not worth handing to another thread; 0 takes
  // the default. Tests lower it to split even the smallest pictures.
  std::int64_t minPixelsPerBand = 0;
};

// The state of one run: its generator and its progress counters.
// Made by whoever starts the run and put in force on the run's thread with
// a RunScope; the frames and the shared routines find it there.
class RunContext {
 public:
  explicit RunContext(RunSettings settings = {});
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const RunSettings& Settings() const { return settings_; }

  // The generator of the run (crt::rand draws from it).
  crt::Sequence& Generator() { return generator_; }
  // The tick count the random effects seed with: the seed, or the clock.
  std::uint32_t TickCount() const;

  bool Cancelled() const {
    return settings_.cancel && settings_.cancel->load(std::memory_order_relaxed);
  }
  // Whether the run can be cancelled: its frames then never write a target
  // they could not give back.
  bool Cancellable() const { return settings_.cancel != nullptr; }

  // How many threads the run's bands may use.
  int Threads() const;
  std::int64_t MinPixelsPerBand() const;

  // Runs band(context, begin, end) over bands of at least grain rows of
  // 0..rows-1 in the run's arena, skipping the bands left once the run is
  // cancelled, and counts each band's rows as progress. While the calling
  // thread waits for the bands it takes up no other work of the arena: a
  // band of another run would find this run in force on its thread.
  void RunBands(int rows, int grain, void (*band)(void* context, int begin, int end),
                void* context);

  // Runs piece(context, y, x0, x1) over every row y of 0..rows-1 in pieces
  // of its columns x0..x1-1 (of 0..columns-1), in the run's arena. A piece
  // of row y starts only after the pieces to its left and, of row y - 1,
  // every column up to lag past its end; so while it runs, row y + 1 is
  // done only short of lag columns before its start. Skips the pieces left
  // once the run is cancelled, and counts each row as progress when its
  // last piece is done. Pieces are at most 512 columns wide, and no wider
  // than the least pixels of a band.
  void RunWavefront(int rows, int columns, int lag,
                    void (*piece)(void* context, int y, int x0, int x1), void* context);

  // Progress: a pass of total rows starts; rows more are done; done rows
  // of the pass are done.
  void StartPass(std::int64_t total);
  void AddRows(std::int64_t rows);
  void SetRows(std::int64_t done);
  bool Reports() const { return static_cast<bool>(settings_.progress); }

  void DrainMessages() const {
    if (settings_.drainMessages) settings_.drainMessages();
  }

 private:
  void Report(std::int64_t done);

  RunSettings settings_;
  crt::Sequence generator_;
  std::atomic<std::int64_t> done_{0};
  std::int64_t total_ = 0;
  std::mutex reportMutex_;
  std::chrono::steady_clock::time_point lastReport_;
};

// The run in force on the calling thread: the one a RunScope put there, or
// else the thread's own default run (every core, the clock, a generator
// that goes on from call to call, no progress), which is what a routine
// called on its own sees.
RunContext& CurrentRun();

// Puts a run in force on this thread for the scope's lifetime.
class RunScope {
 public:
  explicit RunScope(RunContext& run);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  RunContext* previous_;
};

// Calls work(context) in a task arena of at most `threads` threads (0: the
// arena in force, every core unless a caller confined it), so that whatever
// it starts on oneTBB keeps to that count: the effects' bands, and the
// codecs, copies and scaler outside them. Each front door (rasterfx-cli, the
// library, the Python module) enters one around the whole of a run,
// reading, effects and writing. An arena is made once for each thread and
// count, as making one costs more than a small run.
void RunInArena(int threads, void (*work)(void* context), void* context);

template <class Work>
void WithThreads(int threads, Work&& work) {
  RunInArena(
      threads, [](void* context) { (*static_cast<std::remove_reference_t<Work>*>(context))(); },
      const_cast<void*>(static_cast<const void*>(&work)));
}

// For a routine that visits rows itself in an order of its own: `done` of
// `total` rows are finished (0 starts the pass). False once the run is
// cancelled, after which the routine stops (its frame then fails and gives
// the target back). Written into the row loop's condition, before the
// bound, it also tells of the last row:
//   for (int y = 0; RowsDone(y, h) && y < h; ++y)
bool RowsDone(std::int64_t done, std::int64_t total);

}  // namespace rfx
