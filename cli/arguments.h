// SPDX-License-Identifier: MIT
// The command line of rasterfx-cli as data: steps, colours, counts, formats
// and the option lists of apply and batch. Nothing here opens a file or
// writes a line; a bad argument throws UsageError with the message to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/recipe.h"
#include "core/picture.h"
#include "files/codec.h"
#include "files/save_format.h"

namespace rfx::cli {

struct UsageError {
  std::string message;
  // The command whose arguments are at fault, for the hint to its help;
  // empty for the options before the command.
  std::string command = {};
};

// Asked for a command's usage: it goes to standard output.
struct ShowUsage {
  const char* text;
};

struct Step {
  const EffectRow* row;
  int slider;
};

// A whole decimal number, nothing before or after it.
std::optional<long long> ParseNumber(std::string_view text);
// A count 1..1024 given to option (threads, jobs).
int ParseCount(const std::string& option, const std::string& text);
// An effect by id or by label in any case; null when there is none.
const EffectRow* FindRow(const std::string& name);
// EFFECT or EFFECT=S.
Step ParseStep(const std::string& text);
// R,G,B, each 0..255.
PackedColor ParseColor(const std::string& text);
FileFormat ParseFormat(const std::string& text);
// A count of pixels given to name (--limit-pixels, RASTERFX_LIMIT_PIXELS):
// a whole number, or with K, M or G.
std::int64_t ParseLimitPixels(const std::string& name, const std::string& text);
const char* Extension(FileFormat format);

// The options a command takes, every spelling ("-e", "--effect", ...):
// "" for those before the command. An option not listed is unknown.
std::vector<std::string_view> CommandOptions(std::string_view command);

// Walks the arguments of a command, or those before it: options (also as
// --name=value) until "--", positional arguments anywhere. Short options
// that take no value may be bundled ("-rv"); a long option may be cut to
// any prefix that names only one of known ("--qual" for "--quality").
class Arguments {
 public:
  Arguments(const std::vector<std::string>& args, const char* usage,
            std::vector<std::string_view> known = {})
      : args_(args), usage_(usage), known_(std::move(known)) {}

  // The next option, or nullopt when the next argument is positional (then
  // Positional() takes it) or there is none (Done()).
  bool Done() const { return !bundled_ && i_ >= args_.size(); }
  std::optional<std::string> Option();
  std::string Positional() { return args_[i_++]; }
  // The next argument as given, not taken; only when !Done().
  const std::string& Peek() const { return args_[i_]; }
  // The arguments not taken yet.
  std::vector<std::string> Rest() const;
  std::string Value(const std::string& option);
  // The positional arguments of a command without options of its own.
  std::vector<std::string> Positionals();
  // Called after an option that takes no value.
  void NoValue(const std::string& option);
  // The error for an option no one takes; when the argument it came from
  // names a file, the message says how to give that file.
  UsageError Unknown(const std::string& option) const;

 private:
  std::string Resolved(const std::string& name) const;

  const std::vector<std::string>& args_;
  const char* usage_;
  std::vector<std::string_view> known_;
  std::size_t i_ = 0;
  bool endOfOptions_ = false;
  std::optional<std::string> pending_;
  std::optional<std::string> bundled_;  // the rest of "-rv" once -r is taken
  std::string given_;                   // the argument the last option came from
};

// What comes before the command: the program's own options, then the
// command with its arguments. usage is what --help shows.
struct CommandLine {
  bool version = false;  // --version: what follows it is not looked at
  std::optional<int> threads;
  std::string command;
  std::vector<std::string> arguments;
};
CommandLine ParseCommandLine(const std::vector<std::string>& argv, const char* usage);

// What apply and batch do to each picture.
struct RunOptions {
  std::vector<Step> steps;
  std::optional<std::string> blendPath;
  std::optional<std::uint32_t> seed;
  std::optional<FileFormat> format;
  std::optional<int> threads;  // the threads of every run
  PackedColor color = 0;
  bool fit = false, time = false, quiet = false;
  // Reading: --lenient, --no-autorotate, --limit-pixels (or
  // RASTERFX_LIMIT_PIXELS; 0: from memory).
  bool lenient = false, autorotate = true;
  std::int64_t limitPixels = 0;
  // Writing: --quality, --lossless, --compression (as given: 0-9 for PNG, a
  // name for TIFF), --strip.
  std::optional<int> quality;
  bool lossless = false, strip = false;
  std::optional<std::string> compression;
  std::optional<std::string> subsampling;  // --subsampling, checked with the format
  // --recipe: the steps, colours, seeds and second pictures of a recipe
  // file (read by ReadRecipe) in place of -e, --color and --blend.
  std::optional<std::string> recipePath;
  std::optional<Recipe> recipe;
  bool colorGiven = false;

  // Takes the option if it is one of these; false otherwise.
  bool Take(const std::string& option, Arguments& args);
  // The steps can run: at least one, blends with their picture, no text art.
  void Check() const;
  // How pictures are written in format: the writing options checked against
  // it (a usage error when one does not apply), metadata not yet set.
  EncodeOptions EncodingFor(FileFormat format) const;
};

struct ApplyArguments {
  RunOptions options;
  std::string input, output;
};

struct BatchArguments {
  RunOptions options;
  std::string dir;
  int jobs = 0;                    // 0: every core
  std::vector<std::string> files;  // files and folders as given
  // --files-from: a list of names ("-": standard input), one a line or,
  // with -0, each ended by a NUL.
  std::optional<std::string> filesFrom;
  bool nulSeparated = false, recursive = false;
  bool dryRun = false, verbose = false, noClobber = false;
};

// The most columns ascii --width takes.
inline constexpr int kMaxAsciiWidth = 2000;

struct AsciiArguments {
  std::string input, output;  // output empty: standard output
  std::optional<int> width;   // --width: the columns
};

// The arguments after "apply" and after "batch"; usage is what --help shows.
ApplyArguments ParseApply(const std::vector<std::string>& argv, const char* usage);
BatchArguments ParseBatch(const std::vector<std::string>& argv, const char* usage);
AsciiArguments ParseAscii(const std::vector<std::string>& argv, const char* usage);

}  // namespace rfx::cli
