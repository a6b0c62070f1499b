// SPDX-License-Identifier: MIT
// rasterfx-cli batch: the same steps on many pictures, several at once.
#include <sys/stat.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "app/files/whole_file.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/status_line.h"
#include "cli/usage.h"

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

// The (device, inode) of an existing file, for telling whether two names
// are the same file.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

int Batch(const std::vector<std::string>& argv, int threads) {
  const BatchArguments parsed = ParseBatch(argv, kBatchUsage);
  const RunOptions& options = parsed.options;
  const std::string& dir = parsed.dir;
  const int jobs = parsed.jobs;
  const std::vector<std::string>& files = parsed.files;
  const FileFormat format = options.format.value_or(FileFormat::Png);
  const EncodeOptions encoding = options.EncodingFor(format);
  if (const std::optional<std::string> trouble = UnwritableFolder(dir)) {
    Report(nullptr, dir, *trouble);
    return kFileError;
  }

  // Every output name, checked before any work.
  std::vector<std::string> outputs;
  std::map<std::string, std::string> writer;  // output -> the file that writes it
  std::set<std::pair<dev_t, ino_t>> inputs;
  for (const std::string& file : files) {
    if (file == "-") throw UsageError{"batch reads named files, not '-'"};
    if (const auto identity = FileIdentity(file)) inputs.insert(*identity);
  }
  for (const std::string& file : files) {
    const std::string output =
        (fs::path(dir) / (fs::path(file).stem().string() + "." + Extension(format))).string();
    const auto [it, added] = writer.emplace(output, file);
    if (!added)
      throw UsageError{"'" + it->second + "' and '" + file + "' would both write '" + output + "'"};
    const auto identity = FileIdentity(output);
    if (identity && inputs.count(*identity))
      throw UsageError{"'" + output + "' (from '" + file + "') would overwrite an input"};
    outputs.push_back(output);
  }

  const std::optional<Picture> blend = LoadBlend(options);
  if (options.blendPath && !blend) return kFileError;

  RemoveTemporariesOnSignal();
  StatusLine line(!options.quiet && StderrIsTerminal());
  BatchProgress progress(line, files.size());
  std::atomic<bool> anyFailed{false};

  // Each thread makes its files' results in memory of its own, kept from
  // file to file; a file's run keeps to the thread that started it.
  tbb::enumerable_thread_specific<Picture> scratch;
  auto runFile = [&](std::size_t i) {
    std::string why;
    bool ok = false;
    try {
      if (std::optional<LoadedPicture> loaded = Load(files[i], options, &line, &why)) {
        // The file's runs take the threads of the batch's arena.
        RunSteps(options, loaded->picture, scratch.local(), blend ? &*blend : nullptr, files[i],
                 &line, 0);
        EncodeOptions fileEncoding = encoding;
        if (!options.strip) fileEncoding.metadata = &loaded->metadata;
        ok = WritePicture(outputs[i], loaded->picture, format, fileEncoding, &why);
        if (!ok) Report(&line, outputs[i], why);
      } else {
        Report(&line, files[i], why);
      }
    } catch (const std::bad_alloc&) {
      Report(&line, files[i], "not enough memory");
    }
    if (!ok) anyFailed = true;
    progress.FileDone(ok);
  };

  // Files flow through a pipeline with jobs tokens: at most that many files
  // at once, on the shared pool. Each file runs isolated, so that a thread
  // waiting for the rows of its effect never takes up another file's run on
  // the same stack: a file's run, random numbers included, keeps to the
  // thread that started it.
  // The whole batch keeps to an arena of the command's threads.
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
                                              if (next == files.size()) control.stop();
                                              return next++;
                                            }) &
            tbb::make_filter<std::size_t, void>(tbb::filter_mode::parallel, [&](std::size_t i) {
              if (i < files.size()) tbb::this_task_arena::isolate([&] { runFile(i); });
            }));
  });
  line.Clear(true);
  return anyFailed ? kFileError : 0;
}

}  // namespace rfx::cli
