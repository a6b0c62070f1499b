// SPDX-License-Identifier: MIT
// The run context: each run's seed, threads, progress and cancel are its
// own, so that runs at once on several threads give exactly the bytes they
// give alone, and a cancelled run leaves its target as it was.
#include "core/run.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/step.h"
#include "catalogue_params.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/parallel.h"
#include "test_util.h"

namespace rfx {
namespace {

struct OneRun {
  const EffectRow* row;
  int slider;
  std::uint32_t seed;
  int threads;
  PackedColor color = PackColor(200, 40, 90);
  const Picture* second = nullptr;
};

// The result of one step on its own run; progress, when given, counts the
// hook's calls.
Picture Apply(const OneRun& r, const Picture& picture, std::atomic<int>* progress = nullptr,
              const std::atomic<bool>* cancel = nullptr, StepStatus* status = nullptr) {
  RunSettings settings;
  settings.seed = r.seed;
  settings.threads = r.threads;
  settings.minPixelsPerBand = 64;  // several bands even on small pictures
  settings.cancel = cancel;
  if (progress) settings.progress = [progress](std::int64_t, std::int64_t) { ++*progress; };
  RunContext run(std::move(settings));
  Picture result;
  const StepOutcome outcome = ApplyStep({r.row, r.slider, r.color, r.second}, picture, result, run);
  if (status) *status = outcome.status;
  return result;
}

std::vector<const EffectRow*> RowsTaking(unsigned takes) {
  std::vector<const EffectRow*> rows;
  for (const EffectRow& row : EffectCatalogue())
    if ((row.takes & takes) && row.run) rows.push_back(&row);
  return rows;
}

int Middle(const EffectRow& row) { return row.HasSlider() ? row.sliderMax / 2 : 0; }

TEST(RunContext, TwoRunsAtOnceGiveTheirSerialBytes) {
  const Picture picture = test::RandomPicture(61, 47, 3);
  const Picture second = test::RandomPicture(47, 61, 4);
  const std::vector<const EffectRow*> rows = RowsTaking(kTakesRandom);
  ASSERT_GE(rows.size(), 7u);
  for (const EffectRow* row : rows) {
    SCOPED_TRACE(row->label);
    const OneRun a{row, Middle(*row), 1u, 2, PackColor(9, 8, 7), &second};
    const OneRun b{row, row->sliderMax, 2u, 1, PackColor(200, 40, 90), &second};
    const Picture aloneA = Apply(a, picture);
    const Picture aloneB = Apply(b, picture);
    constexpr int kTimes = 20;
    std::vector<Picture> fromA(kTimes), fromB(kTimes);
    std::atomic<int> progressA{0}, progressB{0};
    std::thread other([&] {
      for (int i = 0; i < kTimes; ++i) fromB[i] = Apply(b, picture, &progressB);
    });
    for (int i = 0; i < kTimes; ++i) fromA[i] = Apply(a, picture, &progressA);
    other.join();
    for (int i = 0; i < kTimes; ++i) {
      EXPECT_TRUE(fromA[i] == aloneA) << "seed 1, run " << i;
      EXPECT_TRUE(fromB[i] == aloneB) << "seed 2, run " << i;
    }
  }
}

// A run of fewer threads than the arena it starts in keeps to an arena of
// its own size, with the same bytes.
TEST(RunContext, FewerThreadsThanTheArenaGiveTheSameBytes) {
  const Picture picture = test::RandomPicture(61, 47, 5);
  tbb::task_arena wide(8);
  for (const char* label : {"Oil Paint", "Noise", "Flip Both", "Twirl"}) {
    const EffectRow* row = FindEffectByLabel(label);
    const OneRun serial{row, Middle(*row), 3u, 1};
    const Picture expected = Apply(serial, picture);
    for (int threads : {2, 3, 5}) {
      OneRun some = serial;
      some.threads = threads;
      Picture result;
      wide.execute([&] { result = Apply(some, picture); });
      EXPECT_TRUE(result == expected) << label << " on " << threads << " threads";
    }
  }
}

// A seeded run leaves nothing set: the thread's own generator and tick go
// on as before it.
TEST(RunContext, ASeededRunLeavesNothingBehind) {
  crt::srand(5);
  const int expected = [] {
    crt::Sequence s(5);
    return s.Next();
  }();
  const EffectRow* noise = FindEffectByLabel("Noise");
  const Picture picture = test::RandomPicture(30, 20, 1);
  Apply({noise, 300, 7u, 1}, picture);
  EXPECT_EQ(crt::rand(), expected);
  EXPECT_NE(TickCount(), 7u);
}

// Runs started at once by two callers in the same arena (a host's, or a
// batch's): a caller that waits for the bands of its run takes up no band
// of the other's, which would find the wrong run in force on its thread.
TEST(RunContext, ACallersBandsNeverRunUnderAnotherCallersRun) {
  tbb::task_arena shared(3, 2);  // both callers and a worker
  std::atomic<RunContext*> callers[2] = {nullptr, nullptr};
  std::atomic<int> mixed{0}, bands{0};
  auto caller = [&](int me) {
    for (int i = 0; i < 200; ++i) {
      RunSettings settings;
      settings.minPixelsPerBand = 1;  // a band a row
      RunContext run(std::move(settings));
      const RunScope scope(run);
      callers[me] = &run;
      ForEachRowBand(32, 1, [&](int, int) {
        const RunContext* seen = &CurrentRun();
        if (seen != &run && (seen == callers[0] || seen == callers[1])) ++mixed;
        ++bands;
        // Long enough that the caller comes to wait for the workers' bands.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < until) {
        }
      });
      callers[me] = nullptr;
    }
  };
  std::thread other([&] { shared.execute([&] { caller(1); }); });
  shared.execute([&] { caller(0); });
  other.join();
  EXPECT_EQ(bands, 2 * 200 * 32);
  EXPECT_EQ(mixed, 0);
}

// What a front door does inside WithThreads keeps to its count, work
// outside the runs' bands included.
TEST(RunContext, WorkWithinThreadsKeepsToTheirCount) {
  for (const int threads : {1, 2}) {
    int concurrency = 0;
    std::set<std::thread::id> seen;
    std::mutex mutex;
    WithThreads(threads, [&] {
      concurrency = tbb::this_task_arena::max_concurrency();
      tbb::parallel_for(0, 64, [&](int) {
        const std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      });
    });
    EXPECT_LE(concurrency, threads);
    EXPECT_LE(seen.size(), static_cast<std::size_t>(threads));
  }
}

class EveryRow : public testing::TestWithParam<int> {};

// What a row does not take cannot change its picture: the seed for a row
// that draws no random numbers, the colour, the second picture.
TEST_P(EveryRow, WhatItDoesNotTakeChangesNothing) {
  const EffectRow& row = *FindEffect(GetParam());
  const Picture picture = test::RandomPicture(23, 17, 8);
  const Picture second = test::RandomPicture(17, 23, 9);
  const Picture otherSecond = test::RandomPicture(23, 17, 10);
  for (int s : {0, Middle(row), row.sliderMax}) {
    SCOPED_TRACE(s);
    const OneRun base{&row, s, 1u, 1, PackColor(200, 40, 90), &second};
    const Picture expected = Apply(base, picture);
    if (!(row.takes & kTakesRandom)) {
      OneRun other = base;
      other.seed = 99u;
      EXPECT_TRUE(Apply(other, picture) == expected) << "seed";
    }
    if (!(row.takes & kTakesColor)) {
      OneRun other = base;
      other.color = PackColor(1, 250, 3);
      EXPECT_TRUE(Apply(other, picture) == expected) << "colour";
    }
    if (!(row.takes & kTakesSecondPicture)) {
      OneRun other = base;
      other.second = &otherSecond;
      EXPECT_TRUE(Apply(other, picture) == expected) << "second picture";
      other.second = nullptr;
      EXPECT_TRUE(Apply(other, picture) == expected) << "no second picture";
    }
  }
}

// A run cancelled before it starts leaves the result as the picture itself,
// and a routine called on a target of its own leaves that target alone.
TEST_P(EveryRow, ACancelledRunLeavesItsTargetAsItWas) {
  const EffectRow& row = *FindEffect(GetParam());
  const Picture picture = test::RandomPicture(40, 30, 11);
  const Picture second = test::RandomPicture(40, 30, 12);
  const std::atomic<bool> cancel{true};
  StepStatus status = StepStatus::Done;
  const Picture result =
      Apply({&row, row.sliderMax, 1u, 2, 0, &second}, picture, nullptr, &cancel, &status);
  EXPECT_EQ(status, StepStatus::Cancelled);
  EXPECT_TRUE(result == picture);

  for (const bool sameSize : {true, false}) {
    const Picture before =
        sameSize ? test::RandomPicture(40, 30, 13) : test::RandomPicture(9, 5, 13);
    Picture target = before;
    RunSettings settings;
    settings.cancel = &cancel;
    RunContext run(std::move(settings));
    const RunScope scope(run);
    const DrawingContext targetContext(&target), source(&picture), secondContext(&second);
    int lines = 0;
    row.run({targetContext, source, secondContext, row.sliderMax, 0, target.Width(),
             target.Height(), &lines});
    EXPECT_TRUE(target == before) << (sameSize ? "a target of the picture's size"
                                               : "a small target");
  }
}

// Every row tells the progress of its run.
TEST_P(EveryRow, TellsItsProgress) {
  const EffectRow& row = *FindEffect(GetParam());
  // Wide enough for every fold of "Canvas Adjust".
  const Picture picture = test::RandomPicture(320, 24, 14);
  const Picture second = test::RandomPicture(320, 24, 15);
  std::atomic<int> calls{0};
  Apply({&row, row.sliderMax, 1u, 2, 0, &second}, picture, &calls);
  EXPECT_GE(calls.load(), 1);
}

// Every row that gives a picture ("Ascii Effect" gives text).
std::vector<int> PictureRowIds() {
  std::vector<int> ids;
  for (const EffectRow& row : EffectCatalogue())
    if (row.run) ids.push_back(row.id);
  return ids;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryRow, testing::ValuesIn(PictureRowIds()),
                         test::CatalogueRowName);

// Cancelled while it runs: the run stops between bands and the result is
// the picture.
TEST(RunContext, ACancelWhileRunningStopsTheRun) {
  const EffectRow* oil = FindEffectByLabel("Oil Paint");
  const Picture picture = test::RandomPicture(300, 200, 16);
  std::atomic<bool> cancel{false};
  RunSettings settings;
  settings.cancel = &cancel;
  settings.minPixelsPerBand = 300;
  int bands = 0;
  settings.progress = [&](std::int64_t, std::int64_t) {
    if (++bands == 1) cancel = true;
  };
  RunContext run(std::move(settings));
  Picture result;
  const StepOutcome outcome = ApplyStep({oil, oil->sliderMax, 0, nullptr}, picture, result, run);
  EXPECT_EQ(outcome.status, StepStatus::Cancelled);
  EXPECT_EQ(outcome.routineResult, E_FAIL);
  EXPECT_TRUE(result == picture);
}

}  // namespace
}  // namespace rfx
