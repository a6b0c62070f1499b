// SPDX-License-Identifier: MIT
// rasterfx-cli batch: the same steps on many pictures, several at once.
#include <sys/stat.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/inputs.h"
#include "cli/status_line.h"
#include "cli/usage.h"
#include "core/scratch.h"
#include "files/whole_file.h"

namespace rfx::cli {
namespace {

namespace fs = std::filesystem;

// Files done of all, failures, time spent and an estimate of what is left.
class BatchProgress {
 public:
  BatchProgress(StatusLine& line, std::size_t total) : line_(line), total_(total) { Show(); }

  void FileDone(bool ok) {
    ++done_;
    if (!ok) ++failed_;
    Show();
  }

 private:
  void Show() {
    if (!line_.Enabled()) return;
    const std::size_t done = done_, failed = failed_;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    std::string text =
        "rasterfx-cli: " + std::to_string(done) + " of " + std::to_string(total_) + " files";
    if (failed) text += ", " + std::to_string(failed) + " failed";
    text += ", " + ClockText(elapsed);
    if (done > 0 && done < total_)
      text += ", about " + ClockText(elapsed * (total_ - done) / done) + " left";
    line_.Show(text);
  }

  StatusLine& line_;
  const std::size_t total_;
  std::atomic<std::size_t> done_{0}, failed_{0};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A time as the summary and --verbose give it: "0.42 s", "12.3 s", "2:05".
std::string DurationText(std::chrono::steady_clock::duration duration) {
  const double seconds = std::chrono::duration<double>(duration).count();
  if (seconds >= 60) return ClockText(duration);
  char text[32];
  std::snprintf(text, sizeof text, seconds < 10 ? "%.2f s" : "%.1f s", seconds);
  return text;
}

// One picture of the batch and what becomes of it.
struct Job {
  BatchInput input;
  std::string output;
  bool exists = false;  // the output is there before the run
};

}  // namespace

int Batch(const std::vector<std::string>& argv, int threads) {
  const auto start = std::chrono::steady_clock::now();
  BatchArguments parsed = ParseBatch(argv, kBatchUsage);
  if (!ReadRecipe(parsed.options)) return kFileError;
  const RunOptions& options = parsed.options;
  const std::string& dir = parsed.dir;
  const int jobs = parsed.jobs;
  const FileFormat format = options.format.value_or(FileFormat::Png);
  const EncodeOptions encoding = options.EncodingFor(format);
  if (const std::optional<std::string> trouble = UnwritableFolder(dir)) {
    Report(nullptr, dir, *trouble);
    return kFileError;
  }

  if (parsed.filesFrom == "-" && ::isatty(0))
    throw UsageError{"--files-from '-' is a terminal: redirect a list or a pipe into it"};
  std::vector<std::string> listed;
  if (parsed.filesFrom) {
    std::string why;
    std::optional<std::vector<std::string>> names =
        ReadNameList(*parsed.filesFrom, parsed.nulSeparated, &why);
    if (!names) {
      Report(nullptr, Name(*parsed.filesFrom), why);
      return kFileError;
    }
    listed = std::move(*names);
  }
  std::vector<InputTrouble> trouble;
  std::vector<Job> plan;
  // A file named twice (itself and in its folder, or by two names) is
  // taken once, as its first name gives it.
  std::set<std::pair<dev_t, ino_t>> named;
  for (BatchInput& input : CollectInputs(parsed.files, listed, parsed.recursive, dir, &trouble)) {
    const auto identity = rasterfx::FileIdentity(input.path);
    if (identity && !named.insert(*identity).second) continue;
    plan.push_back({std::move(input), {}});
  }
  for (const InputTrouble& t : trouble) Report(nullptr, t.what, t.why);

  // Every output name, checked before any work (as the library checks a
  // batch): all the clashes are said.
  std::vector<std::string> files, names;
  for (const Job& job : plan) {
    files.push_back(job.input.path);
    names.push_back(job.input.name.string());
  }
  rasterfx::BatchOutputs outputs =
      rasterfx::NameOutputs(files, names, dir, format, parsed.noClobber);
  const std::vector<std::string>& clashes = outputs.clashes;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    plan[i].output = std::move(outputs.outputs[i]);
    plan[i].exists = outputs.exists[i];
  }
  const auto skipped = [&](const Job& job) { return parsed.noClobber && job.exists; };

  if (parsed.dryRun) {
    std::size_t toWrite = 0;
    for (const Job& job : plan) {
      std::cout << job.input.path << " -> " << job.output
                << (skipped(job) ? " (exists: skipped)"
                    : job.exists ? " (replaces a file)"
                                 : "")
                << "\n";
      if (!skipped(job)) ++toWrite;
    }
    const int status = FinishStandardOutput();
    if (status == 0 && !options.quiet && clashes.empty())
      std::cerr << "rasterfx-cli: dry run: " << toWrite << " to write, " << plan.size() - toWrite
                << " skipped, " << trouble.size() << " failed; nothing written\n";
    if (status != 0) return status;
  }
  if (!clashes.empty()) {
    for (std::size_t i = 0; i + 1 < clashes.size(); ++i)
      std::cerr << "rasterfx-cli: " << clashes[i] << "\n";
    throw UsageError{clashes.back()};
  }
  if (parsed.dryRun) return trouble.empty() ? 0 : kFileError;

  const std::optional<Picture> blend = LoadBlend(options);
  if (options.blendPath && !blend) return kFileError;

  // The folders the results keep, made before any work.
  std::vector<std::size_t> todo;
  std::atomic<std::size_t> written{0}, failed{trouble.size()}, finished{0};
  std::map<fs::path, std::string> madeFolders;  // folder -> why it cannot be made ("" made)
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (skipped(plan[i])) continue;
    const fs::path folder = fs::path(plan[i].output).parent_path();
    if (plan[i].input.name.has_parent_path() && !madeFolders.count(folder)) {
      std::error_code error;
      fs::create_directories(folder, error);
      madeFolders[folder] = error ? error.message() : "";
    }
    const auto made = madeFolders.find(folder);
    if (made != madeFolders.end() && !made->second.empty()) {
      Report(nullptr, folder.string(), "cannot make the folder (" + made->second + ")");
      ++failed;
      continue;
    }
    todo.push_back(i);
  }

  RemoveTemporariesOnSignal();
  // Ctrl-C stops the files under way (those being written are finished)
  // and starts no other; the summary still comes.
  std::signal(SIGINT, InterruptOnceThenExit);
  StatusLine line(!options.quiet && StderrIsTerminal());
  BatchProgress progress(line, todo.size());

  // Without --seed each file draws a seed of its own, which -v names so
  // that a result can be made again.
  const bool random = std::any_of(options.steps.begin(), options.steps.end(), [](const Step& step) {
    return (step.row->takes & kTakesRandom) != 0;
  });
  const bool ownSeeds = random && !options.seed;
  auto runFile = [&](const Job& job) {
    const auto begun = std::chrono::steady_clock::now();
    const std::string& file = job.input.path;
    const std::uint32_t seed = SeedOf(options);
    std::string why;
    bool ok = false;
    if (Interrupted()) return;
    try {
      if (std::optional<LoadedPicture> loaded = Load(file, options, &line, &why)) {
        // The steps' results are made in memory the files' runs hand on to
        // each other; the runs take the threads of the batch's arena. An
        // interrupted file is not written, nor counted.
        ScratchPicture scratch(loaded->picture.Width(), loaded->picture.Height());
        if (!RunSteps(options, seed, loaded->picture, *scratch, blend ? &*blend : nullptr, file,
                      &line, 0))
          return;
        EncodeOptions fileEncoding = encoding;
        if (!options.strip) fileEncoding.metadata = &loaded->metadata;
        ok = WritePicture(job.output, loaded->picture, format, fileEncoding, &why);
        if (!ok) Report(&line, job.output, why);
      } else {
        Report(&line, file, why);
      }
    } catch (const std::bad_alloc&) {
      Report(&line, file, "not enough memory");
    } catch (const RecipeFailure& failure) {
      Report(&line, file, failure.why);
    }
    ++(ok ? written : failed);
    ++finished;
    if (ok && parsed.verbose)
      line.Message("rasterfx-cli: " + file + " -> " + job.output + ", " +
                   DurationText(std::chrono::steady_clock::now() - begun) +
                   (ownSeeds ? ", seed " + std::to_string(seed) : ""));
    progress.FileDone(ok);
  };

  // Files flow through a pipeline with jobs tokens: at most that many files
  // at once, in an arena of the command's threads, which the whole batch
  // keeps to.
  const int arenaThreads = options.threads.value_or(threads);
  tbb::task_arena arena(arenaThreads > 0 ? arenaThreads : tbb::task_arena::automatic);
  arena.execute([&] {
    const std::size_t tokens =
        static_cast<std::size_t>(jobs > 0 ? jobs : tbb::this_task_arena::max_concurrency());
    std::size_t next = 0;
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control& control) -> std::size_t {
                                              if (next == todo.size() || Interrupted())
                                                control.stop();
                                              return next++;
                                            }) &
            tbb::make_filter<std::size_t, void>(tbb::filter_mode::parallel, [&](std::size_t i) {
              if (i < todo.size()) runFile(plan[todo[i]]);
            }));
  });
  line.Clear();
  const bool stopped = Interrupted();
  if (stopped) std::cerr << "rasterfx-cli: interrupted\n";
  if (!options.quiet) {
    const std::size_t skips = std::count_if(plan.begin(), plan.end(), skipped);
    const std::size_t left = todo.size() - finished;
    std::cerr << "rasterfx-cli: " << written << " written, " << skips << " skipped, " << failed
              << " failed, ";
    if (stopped) std::cerr << left << " not done, ";
    std::cerr << DurationText(std::chrono::steady_clock::now() - start)
              << (ownSeeds ? "; each file its own seed (-v names them, --seed repeats one)" : "")
              << "\n";
  }
  if (stopped) return kInterrupted;
  return failed ? kFileError : 0;
}

}  // namespace rfx::cli
