// SPDX-License-Identifier: MIT
#include "cli/common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "catalogue/step.h"
#include "core/random.h"
#include "core/scale.h"
#include "core/scratch.h"
#include "files/whole_file.h"

namespace rfx::cli {
namespace {

// The bytes of standard input, or none with a reason.
std::optional<std::vector<std::uint8_t>> ReadStandardInput(std::string* why) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    // A pipe can return fewer bytes than the buffer holds, so a short read does not mean the end;
    // only 0 does. Input with no bytes at all gives an empty vector, not nullopt, and is left to
    // the decoder to judge.
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal that arrives before any byte was read is no failure; the read is tried again.
      if (errno == EINTR) continue;
      *why = std::strerror(errno);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// Set by the two signal handlers, polled through Interrupted() and handed by address to the runs
// as their cancel flag. Nothing sets it back to false, so once interrupted the process stays so.
std::atomic<bool> interrupted{false};

// A line of its own on standard error, above the status line when there is one.
void Say(StatusLine* line, const std::string& text) {
  if (line) {
    line->Message(text);
  } else {
    std::cerr << text << "\n";
  }
}

}  // namespace

// Relaxed order is enough because the flag stands alone: no other data is published with it.
extern "C" void Interrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

// exchange returns the value before this call. The first signal finds false, sets the flag and
// returns, so work can wind down; a second finds true and exits at once after removing the
// temporaries.
extern "C" void InterruptOnceThenExit(int signal) {
  if (interrupted.exchange(true)) RfxRemoveTemporariesAndExit(signal);
}

bool Interrupted() { return interrupted.load(std::memory_order_relaxed); }

// Unset and empty both give 0. "8" gives 8, while "-1" and "1025" throw. The range is checked
// before the cast, so narrowing to int cannot change the value.
int EnvironmentThreads() {
  const char* text = std::getenv("RASTERFX_THREADS");
  if (!text || !*text) return 0;
  const std::optional<long long> value = ParseNumber(text);
  // 0 is every core, as when it is not set.
  if (!value || *value < 0 || *value > 1024)
    throw UsageError{
        std::string("RASTERFX_THREADS must be a number 0..1024 (0: every core), not '") + text +
        "'"};
  return static_cast<int>(*value);
}

// Only checks the text and keeps nothing; an unset variable passes.
void CheckEnvironmentScratchLimit() {
  const char* text = std::getenv(kScratchLimitVariable);
  if (text && !ParseByteSize(text))
    throw UsageError{std::string(kScratchLimitVariable) +
                     " must be a size in bytes, or with K, M or G (512M), not '" + text + "'"};
}

// For messages only: the path itself must stay "-" for Load to recognise it.
std::string Name(const std::string& path) { return path == "-" ? "standard input" : path; }

std::optional<LoadedPicture> Load(const std::string& path, const RunOptions& options,
                                  StatusLine* line, std::string* why) {
  LoadOptions reading;
  reading.lenient = options.lenient;
  reading.autorotate = options.autorotate;
  reading.limitPixels = options.limitPixels;
  std::optional<LoadedPicture> loaded;
  if (path == "-") {
    if (const std::optional<std::vector<std::uint8_t>> bytes = ReadStandardInput(why))
      loaded = LoadPictureFromBytes(*bytes, reading, why);
  } else {
    loaded = LoadPicture(path, reading, why);
  }
  if (!loaded) return std::nullopt;
  if (!loaded->warning.empty())
    Say(line, "rasterfx-cli: " + Name(path) + ": warning: " + loaded->warning +
                  " (taken as far as it decodes: --lenient)");
  if (!loaded->notice.empty())
    Say(line, "rasterfx-cli: " + Name(path) + ": warning: " + loaded->notice);
  if (options.fit) {
    // ScaleTo300 works on an optional, so the picture is moved into one and back; the optional
    // must still hold a picture after the call.
    std::optional<Picture> picture(std::move(loaded->picture));
    ScaleTo300(picture);
    loaded->picture = std::move(*picture);
  }
  return loaded;
}

// Default options: strict decoding, autorotation on, no fit. Without a status line, warnings go
// straight to standard error.
std::optional<Picture> Load(const std::string& path, std::string* why) {
  std::optional<LoadedPicture> loaded = Load(path, RunOptions{}, nullptr, why);
  if (!loaded) return std::nullopt;
  return std::move(loaded->picture);
}

int FinishStandardOutput() {
  // The C++ stream is flushed first, then the C buffer beneath it, and ferror also catches an
  // earlier failed write. The chain stops at the first failure.
  if (std::cout.flush() && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  // The write that failed left its reason in errno: nothing since has
  // called the system.
  const int error = errno;
  std::cerr << "rasterfx-cli: standard output: " << (error ? std::strerror(error) : "write error")
            << "\n";
  return kFileError;
}

void Report(StatusLine* line, const std::string& file, const std::string& why) {
  Say(line, "rasterfx-cli: " + file + ": " + why);
}

bool WritePicture(const std::string& path, const Picture& picture, FileFormat format,
                  const EncodeOptions& encoding, std::string* why) {
  if (path == "-") return WritePictureToFd(1, picture, format, why, encoding);
  return WriteFileWhole(
      path,
      [&](int fd, std::string* reason) {
        return WritePictureToFd(fd, picture, format, reason, encoding);
      },
      why);
}

// nullopt means either that no blend was asked for or that it failed to load, which is already
// reported; callers tell them apart by blendPath. The picture is read with the same options as the
// input, fit included.
std::optional<Picture> LoadBlend(const RunOptions& options) {
  if (!options.blendPath) return std::nullopt;
  std::string why;
  std::optional<LoadedPicture> blend = Load(*options.blendPath, options, nullptr, &why);
  if (!blend) {
    Report(nullptr, Name(*options.blendPath), why);
    return std::nullopt;
  }
  return std::move(blend->picture);
}

// Without a given seed each call draws a new one, so a caller that reports the seed must call once
// per picture and keep the value.
std::uint32_t SeedOf(const RunOptions& options) {
  return options.seed ? *options.seed : crt::FreshSeed();
}

// True also when no recipe was asked for. Call it before RunSteps, which chooses its path by
// whether options.recipe is filled.
bool ReadRecipe(RunOptions& options) {
  if (!options.recipePath) return true;
  std::string why;
  options.recipe = LoadRecipe(*options.recipePath, &why);
  if (!options.recipe) Report(nullptr, *options.recipePath, why);
  return options.recipe.has_value();
}

namespace {

// A recipe's steps on the picture, its second pictures read as INPUT is.
bool ReplaySteps(const RunOptions& options, std::uint32_t seed, Picture& picture, Picture& result,
                 const std::string& file, StatusLine* line, int threads,
                 const std::function<ProgressHook(std::size_t)>& progress) {
  ReplayOptions replay;
  replay.threads = threads;
  replay.seed = seed;
  replay.cancel = &interrupted;
  replay.progress = progress;
  replay.readSecond = [&options](const std::string& path, std::string* why) {
    std::optional<LoadedPicture> loaded = Load(path, options, nullptr, why);
    return loaded ? std::optional<Picture>(std::move(loaded->picture)) : std::nullopt;
  };
  const Recipe& recipe = *options.recipe;
  if (options.time)
    replay.stepDone = [&](std::size_t i, const StepOutcome& outcome) {
      Say(line, (file.empty() ? "" : Name(file) + ": ") + recipe.steps[i].row->label + ": " +
                    std::to_string(outcome.elapsed) + " ms");
    };
  std::string why;
  const ReplayStatus status = ReplayRecipe(recipe, picture, result, replay, &why);
  // The bool result has no room for a failure, so that is thrown with its reason; false is left
  // for a run that did not finish.
  if (status == ReplayStatus::Failed) throw RecipeFailure{why};
  return status == ReplayStatus::Done;
}

}  // namespace

// A loaded recipe takes precedence over options.steps, and blend is not used then, as the recipe
// reads its own second pictures. Batch treats false as interrupted and writes picture, not result,
// after true.
bool RunSteps(const RunOptions& options, std::uint32_t seed, Picture& picture, Picture& result,
              const Picture* blend, const std::string& file, StatusLine* line, int threads,
              const std::function<ProgressHook(std::size_t)>& progress) {
  if (options.recipe)
    return ReplaySteps(options, seed, picture, result, file, line, threads, progress);
  std::vector<rasterfx::CheckedStep> steps;
  // Every step gets the same colour. The vector must outlive the run, because stepDone looks up
  // labels in it by step index.
  for (const Step& step : options.steps) steps.push_back({step.row, step.slider, options.color});
  rasterfx::StepRun run;
  run.threads = threads;
  run.seed = seed;
  run.cancel = &interrupted;
  run.progress = progress;
  if (options.time)
    run.stepDone = [&](std::size_t i, const StepOutcome& outcome) {
      Say(line, (file.empty() ? "" : Name(file) + ": ") + steps[i].row->label + ": " +
                    std::to_string(outcome.elapsed) + " ms");
    };
  return rasterfx::RunCheckedSteps(steps, picture, result, blend, run);
}

}  // namespace rfx::cli
