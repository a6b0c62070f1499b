// SPDX-License-Identifier: MIT
// What the commands of rasterfx-cli share: exit statuses, reading pictures
// (from standard input too), reporting a file's trouble, and running the
// steps of apply and batch.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "api/internal.h"
#include "cli/arguments.h"
#include "cli/status_line.h"
#include "core/picture.h"
#include "core/run.h"
#include "files/load_picture.h"
#include "files/save_picture.h"

namespace rfx::cli {

inline constexpr int kUsageError = 2;
inline constexpr int kFileError = 1;
// As a shell reports a program stopped by Ctrl-C.
inline constexpr int kInterrupted = 130;

// RASTERFX_THREADS: the thread count when no --threads is given; 0 (every
// core) when it is not set or set to 0.
int EnvironmentThreads();

// RASTERFX_SCRATCH_LIMIT, when set, must be a size the scratch store reads.
void CheckEnvironmentScratchLimit();

// Flushes what went to standard output: 0, or kFileError after saying on
// standard error why it could not be written.
int FinishStandardOutput();

// A path as messages name it: "-" is standard input.
std::string Name(const std::string& path);

// The picture of a file or of standard input ("-"), or none with a reason:
// turned upright and taken leniently as options say (a damaged file so
// taken is said on line), then scaled with --fit.
std::optional<LoadedPicture> Load(const std::string& path, const RunOptions& options,
                                  StatusLine* line, std::string* why);
// The same with the default options: upright, strict, not scaled.
std::optional<Picture> Load(const std::string& path, std::string* why);

// "rasterfx-cli: FILE: WHY" above the status line, or on standard error.
void Report(StatusLine* line, const std::string& file, const std::string& why);

// Writes the picture whole to path ("-": standard output) in format.
bool WritePicture(const std::string& path, const Picture& picture, FileFormat format,
                  const EncodeOptions& encoding, std::string* why);

// A folder the results go to, checked before any work (the library's
// rule).
using rasterfx::UnwritableFolder;

// The blend picture of --blend; none, reported, when it cannot be read.
std::optional<Picture> LoadBlend(const RunOptions& options);

// Reads --recipe's file into options.recipe; false, after saying why (the
// file and the line at fault), when it cannot be read or is damaged.
bool ReadRecipe(RunOptions& options);

// The handler of SIGINT while the effects run: the run under way stops
// between bands and RunSteps gives false.
extern "C" void Interrupt(int);
// The same for a batch: the first SIGINT stops the runs under way and
// starts no other file; a second ends the process at once, removing the
// temporaries of writes under way.
extern "C" void InterruptOnceThenExit(int);
// Whether SIGINT came.
bool Interrupted();

// A recipe's second picture that cannot be read: what RunSteps throws.
struct RecipeFailure {
  std::string why;
};

// The seed a run goes by: --seed, or else one drawn afresh.
std::uint32_t SeedOf(const RunOptions& options);

// Runs the steps on picture, each step on the result of the one before and
// each starting from seed. progress, when given, hears of each step's rows.
// The steps' results are made in scratch. False when the run was
// interrupted.
bool RunSteps(const RunOptions& options, std::uint32_t seed, Picture& picture, Picture& scratch,
              const Picture* blend, const std::string& file, StatusLine* line, int threads,
              const std::function<ProgressHook(std::size_t)>& progress = {});

}  // namespace rfx::cli
