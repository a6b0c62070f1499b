// SPDX-License-Identifier: MIT
// rasterfx-cli: runs the effect catalogue without a window.
#include <sys/stat.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/codec_module.h"
#include "app/files/load_picture.h"
#include "app/files/save_format.h"
#include "app/files/save_picture.h"
#include "app/files/whole_file.h"
#include "app/model/catalogue.h"
#include "app/model/shell.h"
#include "cli/arguments.h"
#include "cli/status_line.h"
#include "core/clock.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/random.h"
#include "core/scale.h"

namespace {

namespace fs = std::filesystem;
using rfx::cli::StatusLine;

constexpr int kUsageError = 2;
constexpr int kFileError = 1;

const char* const kMainUsage =
    "usage: rasterfx-cli [--threads N] COMMAND [ARGUMENTS]\n"
    "       rasterfx-cli --help | --version\n"
    "\n"
    "Applies the raster effects of rasterfx to pictures, without a window.\n"
    "\n"
    "commands:\n"
    "  list [--json]       every effect: id, menu, label, slider maximum\n"
    "  help EFFECT         one effect: its slider, what it takes, an example\n"
    "  apply INPUT OUTPUT -e EFFECT[=S]...\n"
    "                      runs effects on one picture ('-': standard input/output)\n"
    "  batch -o DIR -e EFFECT[=S]... FILE...\n"
    "                      runs the same effects on many pictures at once\n"
    "  ascii INPUT [OUTPUT]\n"
    "                      the picture as text art\n"
    "\n"
    "options:\n"
    "  --threads N         at most N threads (default: every core)\n"
    "  --help              this text; 'rasterfx-cli COMMAND --help' describes a command\n"
    "  --version           the version\n"
    "\n"
    "environment:\n"
    "  RASTERFX_THREADS    the thread count when --threads is not given\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written, 2 a usage error.\n";

const char* const kListUsage =
    "usage: rasterfx-cli list [--json]\n"
    "\n"
    "Lists every effect: id, menu, label and slider maximum ('-' for none), one\n"
    "a line separated by tabs. With --json, a JSON array with one object per\n"
    "effect: id, menu, label, slider (the name of what it sets, or null),\n"
    "minimum, maximum, shows (the values shown at both ends) and takes (what\n"
    "it needs besides the picture: \"color\", \"second picture\", \"random\").\n";

const char* const kHelpUsage =
    "usage: rasterfx-cli help EFFECT\n"
    "       rasterfx-cli help COMMAND\n"
    "\n"
    "Describes one effect (by label, in any case, or by id): its menu, what its\n"
    "slider sets and over which range, what else it takes, and an example.\n";

// The options apply and batch share.
#define RFX_RUN_OPTIONS                                                              \
  "  -e, --effect EFFECT[=S]\n"                                                      \
  "                   a step: the effect's label (any case) or id, and its slider\n" \
  "                   position S; steps run in order, each on the result before\n"   \
  "  --color R,G,B    the colour of the effects that take one (default 0,0,0)\n"     \
  "  --blend FILE     the second picture of the blend effects\n"                     \
  "  --seed N         random effects repeat: their generator starts at N\n"          \
  "  --fit            scale the pictures to 300 x 300 first\n"                       \
  "  --time           the milliseconds of each step on standard error\n"             \
  "  --quiet          no progress line\n"                                            \
  "  --threads N      at most N threads (default: every core)\n"                     \
  "  --               the end of the options\n"

const char* const kApplyUsage =
    "usage: rasterfx-cli apply [OPTIONS] INPUT OUTPUT -e EFFECT[=S] [-e EFFECT[=S] ...]\n"
    "\n"
    "Runs the steps on INPUT and writes OUTPUT. INPUT '-' reads standard input,\n"
    "OUTPUT '-' writes standard output. OUTPUT's extension names its format\n"
    "(bmp, png, jpg, tif, webp); without one it is BMP unless --format says.\n"
    "\n"
    "options:\n" RFX_RUN_OPTIONS
    "  --format FMT     bmp, png, jpg, tif or webp, for an OUTPUT without extension or '-'\n"
    "\n"
    "example: rasterfx-cli apply photo.jpg - -e Brightness=300 -e Mosaic=8 --format png > "
    "out.png\n";

const char* const kBatchUsage =
    "usage: rasterfx-cli batch -o DIR [-j N] [--format FMT] [OPTIONS] -e EFFECT[=S]... FILE...\n"
    "\n"
    "Runs the same steps on each FILE and writes DIR/NAME.FMT, NAME being the\n"
    "file's name without its extension. A file that cannot be read or written\n"
    "is reported and skipped; the others go on. Before any work, a missing DIR,\n"
    "two files that would write the same name and an output that would\n"
    "overwrite an input are refused. Each output is what 'apply' writes for\n"
    "that file with the same options.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR the folder of the results (it must exist)\n"
    "  -j, --jobs N     at most N files at once (default: every core)\n"
    "  --format FMT     bmp, png, jpg, tif or webp (default png)\n" RFX_RUN_OPTIONS
    "\n"
    "example: rasterfx-cli batch -o out -j 4 -e 'Oil Paint=20' --seed 7 -e Noise=300 *.jpg\n";

const char* const kAsciiUsage =
    "usage: rasterfx-cli ascii INPUT [OUTPUT]\n"
    "\n"
    "Writes the picture as text art to OUTPUT, or to standard output. INPUT '-'\n"
    "reads standard input.\n";

using rfx::cli::Arguments;
using rfx::cli::Extension;
using rfx::cli::FindRow;
using rfx::cli::ParseCount;
using rfx::cli::RunOptions;
using rfx::cli::ShowUsage;
using rfx::cli::Step;
using rfx::cli::UsageError;

std::string Name(const std::string& path) { return path == "-" ? "standard input" : path; }

std::optional<rfx::Picture> ReadStandardInput(std::string* why) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = std::strerror(errno);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return rfx::LoadPictureBytes(bytes, why);
}

// The picture of a file or of standard input ("-"), or none with a reason.
std::optional<rfx::Picture> Load(const std::string& path, bool fit, std::string* why) {
  std::optional<rfx::Picture> picture =
      path == "-" ? ReadStandardInput(why) : rfx::LoadPictureFile(path, why);
  if (picture && fit) rfx::ScaleTo300(picture);
  return picture;
}

void Report(StatusLine* line, const std::string& file, const std::string& why) {
  const std::string text = "rasterfx-cli: " + file + ": " + why;
  if (line) {
    line->Message(text);
  } else {
    std::cerr << text << "\n";
  }
}

bool WritePicture(const std::string& path, const rfx::Picture& picture, rfx::FileFormat format,
                  std::string* why) {
  return rfx::WriteFileWhole(
      path,
      [&](int fd, std::string* reason) {
        return rfx::WritePictureToFd(fd, picture, format, reason);
      },
      why);
}

// Runs the steps on picture. The generator is reseeded before each step
// when a seed is given, on the calling thread, whose generator it is.
// beforeStep, when given, is told the number of each step as it starts.
rfx::Picture RunSteps(const RunOptions& options, rfx::Picture picture, const rfx::Picture* blend,
                      const std::string& file, StatusLine* line,
                      const std::function<void(std::size_t)>& beforeStep = {}) {
  rfx::Shell shell;
  shell.workingColor = options.color;
  shell.originalImage = std::move(picture);
  if (blend) shell.blendImage = *blend;
  for (std::size_t i = 0; i < options.steps.size(); ++i) {
    const Step& step = options.steps[i];
    if (beforeStep) beforeStep(i);
    if (options.seed) rfx::crt::srand(*options.seed);
    shell.ChooseMenuItem(step.row->id);
    shell.SetSliderPosition(step.slider);
    shell.RunCurrentEffect();
    if (options.time) {
      const std::string text = (file.empty() ? "" : Name(file) + ": ") + step.row->label + ": " +
                               std::to_string(shell.lastElapsed) + " ms";
      if (line) {
        line->Message(text);
      } else {
        std::cerr << text << "\n";
      }
    }
    shell.TakeResultAsOriginal();
  }
  return std::move(*shell.originalImage);
}

std::optional<rfx::Picture> LoadBlend(const RunOptions& options) {
  if (!options.blendPath) return std::nullopt;
  std::string why;
  std::optional<rfx::Picture> blend = Load(*options.blendPath, options.fit, &why);
  if (!blend) Report(nullptr, Name(*options.blendPath), why);
  return blend;
}

// JSON text of a string.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int List(const std::vector<std::string>& argv) {
  Arguments args(argv, kListUsage);
  bool json = false;
  while (!args.Done()) {
    const auto option = args.Option();
    if (!option) throw UsageError{"list takes no argument '" + args.Positional() + "'"};
    if (*option != "--json") throw UsageError{"unknown option '" + *option + "'"};
    args.NoValue(*option);
    json = true;
  }
  if (!json) {
    for (const rfx::EffectRow& row : rfx::EffectCatalogue()) {
      std::cout << row.id << '\t' << row.menu << '\t' << row.label << '\t'
                << (row.HasSlider() ? std::to_string(row.sliderMax) : "-") << '\n';
    }
    return std::cout.flush() ? 0 : kFileError;
  }
  std::cout << "[\n";
  const auto rows = rfx::EffectCatalogue();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const rfx::EffectRow& row = rows[i];
    std::cout << "  {\"id\": " << row.id << ", \"menu\": " << Json(row.menu)
              << ", \"label\": " << Json(row.label) << ", ";
    if (row.HasSlider()) {
      std::cout << "\"slider\": " << Json(row.sliderName)
                << ", \"minimum\": 0, \"maximum\": " << row.sliderMax << ", \"shows\": ["
                << Json(row.valueLabel(0)) << ", " << Json(row.valueLabel(row.sliderMax)) << "], ";
    } else {
      std::cout << "\"slider\": null, \"minimum\": null, \"maximum\": null, \"shows\": null, ";
    }
    std::cout << "\"takes\": [";
    const auto takes = rfx::TakesNames(row.takes);
    for (std::size_t t = 0; t < takes.size(); ++t) std::cout << (t ? ", " : "") << Json(takes[t]);
    std::cout << "]}" << (i + 1 < rows.size() ? "," : "") << "\n";
  }
  std::cout << "]\n";
  return std::cout.flush() ? 0 : kFileError;
}

std::string Quoted(std::string_view text) {
  if (text.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=_-.") ==
      std::string_view::npos)
    return std::string(text);
  return "'" + std::string(text) + "'";
}

const char* UsageOf(std::string_view command) {
  if (command == "list") return kListUsage;
  if (command == "help") return kHelpUsage;
  if (command == "apply") return kApplyUsage;
  if (command == "batch") return kBatchUsage;
  if (command == "ascii") return kAsciiUsage;
  return nullptr;
}

int Help(const std::vector<std::string>& argv) {
  const std::vector<std::string> names = Arguments(argv, kHelpUsage).Positionals();
  if (names.empty()) throw ShowUsage{kMainUsage};
  if (names.size() > 1) throw UsageError{"help takes one EFFECT"};
  if (const char* usage = UsageOf(names[0])) throw ShowUsage{usage};
  const rfx::EffectRow* row = FindRow(names[0]);
  if (!row) throw UsageError{"unknown effect '" + names[0] + "' (see 'rasterfx-cli list')"};

  std::string step = row->label;
  std::cout << row->label << " (id " << row->id << ", menu \"" << row->menu << "\")\n";
  if (row->kind == rfx::RunKind::Ascii) {
    std::cout << "slider:  none\n"
              << "writes the picture as text art, not a picture.\n"
              << "example: rasterfx-cli ascii photo.jpg art.txt\n";
    return 0;
  }
  if (row->HasSlider()) {
    const int middle = row->sliderMax / 2;
    std::cout << "slider:  " << row->sliderName << ", positions 0.." << row->sliderMax
              << ", showing " << row->valueLabel(0) << " at 0, " << row->valueLabel(middle)
              << " at " << middle << ", " << row->valueLabel(row->sliderMax) << " at "
              << row->sliderMax << "\n";
    step += "=" + std::to_string(middle);
  } else {
    std::cout << "slider:  none (runs as it is)\n";
  }
  std::string example = "rasterfx-cli apply photo.jpg result.png -e " + Quoted(step);
  std::cout << "takes:   ";
  if (!row->takes) std::cout << "nothing besides the picture\n";
  bool first = true;
  auto take = [&](unsigned bit, const char* text, const char* option) {
    if (!(row->takes & bit)) return;
    std::cout << (first ? "" : "         ") << text << "\n";
    first = false;
    example += option;
  };
  take(rfx::kTakesColor, "the working colour (--color R,G,B; default 0,0,0)", " --color 255,0,0");
  take(rfx::kTakesSecondPicture, "a second picture (--blend FILE)", " --blend other.png");
  take(rfx::kTakesRandom, "random numbers (--seed N repeats a result)", " --seed 1");
  std::cout << "example: " << example << "\n";
  return 0;
}

// The output line of apply while a run takes longer than about a second.
void ShowEffectProgress(StatusLine& line, const std::string& label, std::size_t step,
                        std::size_t steps, std::chrono::steady_clock::time_point& stepStart) {
  stepStart = std::chrono::steady_clock::now();
  rfx::SetProgressHook(
      [&line, label, step, steps, &stepStart](std::int64_t done, std::int64_t total) {
        const auto elapsed = std::chrono::steady_clock::now() - stepStart;
        if (elapsed < std::chrono::seconds(1) || total <= 0) return;
        line.Show("rasterfx-cli: " + label + " " + std::to_string(done * 100 / total) + "% (step " +
                  std::to_string(step) + " of " + std::to_string(steps) + ", " +
                  rfx::cli::ClockText(elapsed) + ")");
      });
}

// The format OUTPUT is written in: its extension's, or the chosen one for
// "-", a name without extension or one no format of ours claims (BMP when
// none is chosen). None leaves an unknown extension to the picture writer.
std::optional<rfx::FileFormat> OutputFormat(const std::string& path,
                                            std::optional<rfx::FileFormat> chosen) {
  const rfx::SaveFormat format = rfx::SaveFormatOf(path, chosen, rfx::SaveNaming::AllExtensions);
  if (format.differsFromChosen)
    throw UsageError{"--format " + std::string(Extension(*chosen)) + " differs from OUTPUT '" +
                     path + "'"};
  return format.format;
}

int Apply(const std::vector<std::string>& argv) {
  const rfx::cli::ApplyArguments parsed = rfx::cli::ParseApply(argv, kApplyUsage);
  const RunOptions& options = parsed.options;
  if (options.threads) rfx::SetThreadCount(*options.threads);
  const std::string& input = parsed.input;
  const std::string& output = parsed.output;
  if (output == "-" && ::isatty(1))
    throw UsageError{"OUTPUT '-' is a terminal: redirect it to a file or a pipe"};
  const std::optional<rfx::FileFormat> format = OutputFormat(output, options.format);
  if (options.seed) rfx::FixTickCount(*options.seed);

  std::string why;
  std::optional<rfx::Picture> picture = Load(input, options.fit, &why);
  if (!picture) {
    Report(nullptr, Name(input), why);
    return kFileError;
  }
  const std::optional<rfx::Picture> blend = LoadBlend(options);
  if (options.blendPath && !blend) return kFileError;

  StatusLine line(!options.quiet && rfx::cli::StderrIsTerminal());
  std::chrono::steady_clock::time_point stepStart;
  std::function<void(std::size_t)> beforeStep;
  if (line.Enabled()) {
    beforeStep = [&](std::size_t i) {
      ShowEffectProgress(line, options.steps[i].row->label, i + 1, options.steps.size(), stepStart);
    };
  }
  const rfx::Picture result =
      RunSteps(options, std::move(*picture), blend ? &*blend : nullptr, "", &line, beforeStep);
  rfx::SetProgressHook(nullptr);
  line.Clear();

  rfx::RemoveTemporariesOnSignal();
  bool written = false;
  if (output == "-") {
    written = rfx::WritePictureToFd(1, result, *format, &why);
  } else if (format) {
    written = WritePicture(output, result, *format, &why);
  } else {
    // An extension of another format Qt can write.
    written = rfx::SavePictureFile(output, result, &why);
  }
  if (!written) {
    Report(nullptr, output == "-" ? "standard output" : output, why);
    return kFileError;
  }
  return 0;
}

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
    text += ", " + rfx::cli::ClockText(elapsed);
    if (done > 0 && done < total_)
      text += ", about " + rfx::cli::ClockText(elapsed * (total_ - done) / done) + " left";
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

int Batch(const std::vector<std::string>& argv) {
  const rfx::cli::BatchArguments parsed = rfx::cli::ParseBatch(argv, kBatchUsage);
  const RunOptions& options = parsed.options;
  if (options.threads) rfx::SetThreadCount(*options.threads);
  const std::string& dir = parsed.dir;
  const int jobs = parsed.jobs;
  const std::vector<std::string>& files = parsed.files;
  std::error_code error;
  if (!fs::is_directory(dir, error)) throw UsageError{"-o " + dir + ": no such folder"};
  const rfx::FileFormat format = options.format.value_or(rfx::FileFormat::Png);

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

  if (options.seed) rfx::FixTickCount(*options.seed);
  const std::optional<rfx::Picture> blend = LoadBlend(options);
  if (options.blendPath && !blend) return kFileError;

  rfx::RemoveTemporariesOnSignal();
  StatusLine line(!options.quiet && rfx::cli::StderrIsTerminal());
  BatchProgress progress(line, files.size());
  std::atomic<bool> anyFailed{false};

  auto runFile = [&](std::size_t i) {
    std::string why;
    bool ok = false;
    try {
      if (std::optional<rfx::Picture> picture = Load(files[i], options.fit, &why)) {
        const rfx::Picture result =
            RunSteps(options, std::move(*picture), blend ? &*blend : nullptr, files[i], &line);
        ok = WritePicture(outputs[i], result, format, &why);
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
  const std::size_t tokens = static_cast<std::size_t>(jobs > 0 ? jobs : rfx::ThreadCount());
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
  line.Clear(true);
  return anyFailed ? kFileError : 0;
}

int Ascii(const std::vector<std::string>& argv) {
  const std::vector<std::string> positional = Arguments(argv, kAsciiUsage).Positionals();
  if (positional.empty() || positional.size() > 2) throw UsageError{"ascii needs INPUT [OUTPUT]"};
  rfx::Shell shell;
  std::string why;
  shell.originalImage = Load(positional[0], false, &why);
  if (!shell.originalImage) {
    Report(nullptr, Name(positional[0]), why);
    return kFileError;
  }
  shell.ChooseMenuItem(66);
  shell.RunCurrentEffect();
  if (positional.size() == 1 || positional[1] == "-") {
    std::cout << shell.asciiText;
    return std::cout.flush() ? 0 : kFileError;
  }
  const std::string& path = positional[1];
  rfx::RemoveTemporariesOnSignal();
  const bool ok = rfx::WriteFileWhole(
      path,
      [&](int fd, std::string* reason) {
        return rfx::WriteAll(fd, shell.asciiText.data(), shell.asciiText.size(), reason);
      },
      &why);
  if (!ok) {
    Report(nullptr, path, why);
    return kFileError;
  }
  return 0;
}

int Run(std::vector<std::string> args) {
  if (!rfx::UseThreadsFromEnvironment())
    throw UsageError{std::string("RASTERFX_THREADS must be a number 1..1024, not '") +
                     std::getenv("RASTERFX_THREADS") + "'"};
  // Options before the command.
  while (!args.empty() && args.front().size() > 1 && args.front()[0] == '-') {
    const std::string option = args.front();
    args.erase(args.begin());
    if (option == "--help" || option == "-h") throw ShowUsage{kMainUsage};
    if (option == "--version") {
      std::cout << "rasterfx-cli " RFX_VERSION "\n";
      return 0;
    }
    if (option == "--threads" || option.rfind("--threads=", 0) == 0) {
      std::string value;
      if (option.size() > 9) {
        value = option.substr(10);
      } else if (!args.empty()) {
        value = args.front();
        args.erase(args.begin());
      } else {
        throw UsageError{"--threads needs a value"};
      }
      rfx::SetThreadCount(ParseCount("--threads", value));
      continue;
    }
    throw UsageError{"unknown option '" + option + "'"};
  }
  if (args.empty()) throw UsageError{"a COMMAND is needed"};
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "list") return List(args);
  if (command == "help") return Help(args);
  if (command == "apply") return Apply(args);
  if (command == "batch") return Batch(args);
  if (command == "ascii") return Ascii(args);
  throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace

int main(int argc, char** argv) {
  // The decoders' own warnings would only repeat, less clearly, the one
  // message the CLI prints for a file it cannot read.
  rfx::QuietQtWarnings();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ShowUsage& usage) {
    std::cout << usage.text;
    return std::cout.flush() ? 0 : kFileError;
  } catch (const std::bad_alloc&) {
    std::cerr << "rasterfx-cli: not enough memory\n";
    return kFileError;
  } catch (const UsageError& error) {
    std::cerr << "rasterfx-cli: " << error.message << "\n"
              << "Try 'rasterfx-cli --help' for more information.\n";
    return kUsageError;
  }
}
