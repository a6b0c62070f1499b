// SPDX-License-Identifier: MIT
// rasterfx-cli apply: the steps on one picture, from a file or standard
// input to a file or standard output.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/status_line.h"
#include "cli/usage.h"
#include "core/run.h"
#include "files/save_format.h"
#include "files/save_picture.h"
#include "files/whole_file.h"

namespace rfx::cli {
namespace {

namespace fs = std::filesystem;

// The output line of apply while a step takes longer than about a second.
ProgressHook EffectProgress(StatusLine& line, const std::string& label, std::size_t step,
                            std::size_t steps) {
  const auto start = std::chrono::steady_clock::now();
  return [&line, label, step, steps, start](std::int64_t done, std::int64_t total) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < std::chrono::seconds(1) || total <= 0) return;
    line.Show("rasterfx-cli: " + label + " " + std::to_string(done * 100 / total) + "% (step " +
              std::to_string(step) + " of " + std::to_string(steps) + ", " + ClockText(elapsed) +
              ")");
  };
}

// The format OUTPUT is written in: its extension's, or the chosen one for
// "-", a name without extension or one no format of ours claims (BMP when
// none is chosen). Another extension without --format is a usage error.
FileFormat OutputFormat(const std::string& path, std::optional<FileFormat> chosen) {
  const SaveFormat format = SaveFormatOf(path, chosen, SaveNaming::AllExtensions);
  if (format.differsFromChosen)
    throw UsageError{"--format " + std::string(Extension(*chosen)) + " differs from OUTPUT '" +
                     path + "'"};
  if (!format.format)
    throw UsageError{"OUTPUT '" + path +
                     "': unknown format (bmp, png, jpg, tif, webp, avif, jxl; or --format)"};
  return *format.format;
}

// INPUT read, the steps run on it and OUTPUT written, as apply does.
int ReadRunAndWrite(const ApplyArguments& parsed, FileFormat format, EncodeOptions encoding,
                    int threads) {
  const RunOptions& options = parsed.options;
  const std::string& input = parsed.input;
  const std::string& output = parsed.output;
  std::string why;
  std::optional<LoadedPicture> loaded = Load(input, options, nullptr, &why);
  if (!loaded) {
    Report(nullptr, Name(input), why);
    return kFileError;
  }
  Picture& picture = loaded->picture;
  if (!options.strip) encoding.metadata = &loaded->metadata;
  const std::optional<Picture> blend = LoadBlend(options);
  if (options.blendPath && !blend) return kFileError;

  StatusLine line(!options.quiet && StderrIsTerminal());
  std::function<ProgressHook(std::size_t)> progress;
  if (line.Enabled()) {
    progress = [&](std::size_t i) {
      if (options.recipe)
        return EffectProgress(line, options.recipe->steps[i].row->label, i + 1,
                              options.recipe->steps.size());
      return EffectProgress(line, options.steps[i].row->label, i + 1, options.steps.size());
    };
  }
  std::signal(SIGINT, Interrupt);
  Picture scratch;
  bool finished = false;
  try {
    finished = RunSteps(options, SeedOf(options), picture, scratch, blend ? &*blend : nullptr, "",
                        &line, options.threads.value_or(threads), progress);
  } catch (const RecipeFailure& failure) {
    std::signal(SIGINT, SIG_DFL);
    line.Clear();
    std::cerr << "rasterfx-cli: " << failure.why << "\n";
    return kFileError;
  }
  std::signal(SIGINT, SIG_DFL);
  line.Clear();
  if (!finished) {
    std::cerr << "rasterfx-cli: interrupted\n";
    return kInterrupted;
  }
  RemoveTemporariesOnSignal();
  const bool written = WritePicture(output, picture, format, encoding, &why);
  if (!written) {
    Report(nullptr, output == "-" ? "standard output" : output, why);
    return kFileError;
  }
  return 0;
}

}  // namespace

int Apply(const std::vector<std::string>& argv, int threads) {
  ApplyArguments parsed = ParseApply(argv, kApplyUsage);
  if (!ReadRecipe(parsed.options)) return kFileError;
  const RunOptions& options = parsed.options;
  const std::string& input = parsed.input;
  const std::string& output = parsed.output;
  if (input == "-" && ::isatty(0))
    throw UsageError{"INPUT '-' is a terminal: redirect a file or a pipe into it"};
  if (output == "-" && ::isatty(1))
    throw UsageError{"OUTPUT '-' is a terminal: redirect it to a file or a pipe"};
  const FileFormat format = OutputFormat(output, options.format);
  EncodeOptions encoding = options.EncodingFor(format);
  if (output != "-") {
    const std::string folder = fs::path(output).parent_path().string();
    if (const std::optional<std::string> trouble = UnwritableFolder(folder)) {
      Report(nullptr, folder.empty() ? "." : folder, *trouble);
      return kFileError;
    }
  }

  // The whole run keeps to the threads asked for: reading, the effects and
  // writing.
  int status = 0;
  WithThreads(options.threads.value_or(threads),
              [&] { status = ReadRunAndWrite(parsed, format, encoding, threads); });
  return status;
}

}  // namespace rfx::cli
