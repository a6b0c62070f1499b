// SPDX-License-Identifier: MIT
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <system_error>

#include "api/internal.h"
#include "core/pixel_limit.h"

namespace rfx::cli {

// The whole text has to be one decimal number that fits a long long. from_chars takes a leading
// minus but no plus sign and no blanks, and reports overflow through ec. For "12x" it stops at the
// x, so ptr falls short of end and the result is none. "-5" is read as -5, which is why callers
// check the lower bound as well.
std::optional<long long> ParseNumber(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

int ParseCount(const std::string& option, const std::string& text) {
  const auto n = ParseNumber(text);
  // The range is tested while the number is still a long long: 4294967297 is refused here, where a
  // cast to int made first could turn it into 1.
  if (!n || *n < 1 || *n > 1024)
    throw UsageError{option + " takes a number 1..1024, not '" + text + "'"};
  return static_cast<int>(*n);
}

namespace {

// --threads N (or --threads=N), before the command or among the options of
// apply and batch: true when option is it, the count then in threads.
bool TakeThreads(const std::string& option, Arguments& args, std::optional<int>& threads) {
  // Nothing is taken from args before the name matches, so the caller can go on to try the same
  // option elsewhere with its value still unread.
  if (option != "--threads") return false;
  threads = ParseCount(option, args.Value(option));
  return true;
}

}  // namespace

const EffectRow* FindRow(const std::string& name) { return rasterfx::RowNamed(name); }

// The library's parser reads the text, and its failure becomes a usage error that points to the
// list command only when the effect is unknown. A step given without a value gets slider position
// 0. RunOptions::Check later reads the row without testing it, so a step has to leave here with
// one.
Step ParseStep(const std::string& text) {
  const rasterfx::ParsedStep parsed = rasterfx::ParseStep(text);
  if (!parsed.status)
    throw UsageError{parsed.status.reason +
                     (parsed.status.code == rasterfx::ErrorCode::UnknownEffect
                          ? " (see 'rasterfx-cli list')"
                          : "")};
  return {FindEffect(parsed.step.id), parsed.step.value.value_or(0)};
}

PackedColor ParseColor(const std::string& text) {
  int channels[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    // A comma must follow the first two numbers and none may follow the third: "1,2" fails at i =
    // 1, "1,2,3,4" at i = 2.
    if ((i < 2) != (comma != std::string::npos))
      throw UsageError{"--color takes R,G,B, not '" + text + "'"};
    // Blanks around a number are allowed, as in "1, 2, 3".
    std::string_view part =
        std::string_view(text).substr(start, i < 2 ? comma - start : std::string::npos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    const auto value = ParseNumber(part);
    if (!value || *value < 0 || *value > 255)
      throw UsageError{"--color channels must be 0..255, not '" + text + "'"};
    channels[i] = static_cast<int>(*value);
    // After the third number comma is npos, so start wraps to 0; the loop ends there and nothing
    // reads it.
    start = comma + 1;
  }
  return PackColor(channels[0], channels[1], channels[2]);
}

// The name is a parameter because the count comes from either --limit-pixels or the
// RASTERFX_LIMIT_PIXELS variable, and the message has to say which of them was wrong.
std::int64_t ParseLimitPixels(const std::string& name, const std::string& text) {
  const std::optional<std::int64_t> count = ParsePixelCount(text);
  if (!count)
    throw UsageError{name + " takes a count of pixels (150000000, or 150M; at most 536M), not '" +
                     text + "'"};
  return *count;
}

FileFormat ParseFormat(const std::string& text) {
  const auto format = FileFormatFromName(text);
  if (!format)
    throw UsageError{"--format takes bmp, png, jpg, tif, webp, avif or jxl, not '" + text + "'"};
  return *format;
}

const char* Extension(FileFormat format) { return FileFormatExtension(format); }

namespace {

// The options of apply and batch (RunOptions::Take), and batch's own.
constexpr std::string_view kRunOptionNames[] = {"-e",
                                                "--effect",
                                                "--color",
                                                "--blend",
                                                "--seed",
                                                "--format",
                                                "--fit",
                                                "--time",
                                                "-q",
                                                "--quiet",
                                                "--threads",
                                                "--lenient",
                                                "--no-autorotate",
                                                "--limit-pixels",
                                                "--quality",
                                                "--lossless",
                                                "--compression",
                                                "--subsampling",
                                                "--strip",
                                                "--recipe"};
// A name here only lets batch accept the option. The lambda in ParseBatch must handle it too, or
// it is still reported as unknown; handling it there without listing it here fails as well, since
// Knows is asked first.
constexpr std::string_view kBatchOptionNames[] = {
    "-o", "--output", "-j",        "--jobs", "-r",        "--recursive", "--files-from",
    "-0", "--null",   "--dry-run", "-v",     "--verbose", "--no-clobber"};

bool Knows(std::string_view command, std::string_view option) {
  const std::vector<std::string_view> names = CommandOptions(command);
  return std::find(names.begin(), names.end(), option) != names.end();
}

}  // namespace

// The names a command accepts, with the empty command standing for the options before the command
// word. Arguments resolves shortened long options against this list, so adding a name can make an
// abbreviation ambiguous that worked before. An unrecognised command gets just the two help
// options.
std::vector<std::string_view> CommandOptions(std::string_view command) {
  std::vector<std::string_view> names = {"-h", "--help"};
  if (command.empty()) {
    names.insert(names.end(), {"--threads", "--version"});
  } else if (command == "list") {
    names.push_back("--json");
  } else if (command == "ascii") {
    names.push_back("--width");
  } else if (command == "apply" || command == "batch") {
    names.insert(names.end(), std::begin(kRunOptionNames), std::end(kRunOptionNames));
    if (command == "batch")
      names.insert(names.end(), std::begin(kBatchOptionNames), std::end(kBatchOptionNames));
  }
  return names;
}

namespace {

// The short options that take no value, which may be bundled: "-rv0".
constexpr std::string_view kShortFlags = "hqrv0";

}  // namespace

// Completes a shortened long option. An exact name wins at once, and so does any name when no list
// was given. Otherwise a single match is taken: "--se" becomes "--seed", while "--s" fits --seed,
// --subsampling and --strip and is refused with those names. A name that matches nothing is
// returned unchanged, so that the caller reports it as the user typed it.
std::string Arguments::Resolved(const std::string& name) const {
  if (known_.empty() || std::find(known_.begin(), known_.end(), name) != known_.end()) return name;
  std::vector<std::string_view> matches;
  for (const std::string_view option : known_)
    if (option.starts_with("--") && option.starts_with(name)) matches.push_back(option);
  if (matches.size() == 1) return std::string(matches[0]);
  if (matches.empty()) return name;
  std::string names;
  for (const std::string_view match : matches)
    names += (names.empty() ? "" : ", ") + std::string(match);
  throw UsageError{"option '" + name + "' is ambiguous: " + names};
}

// Returns the next option's name, or none when the next word is positional, the words are used up
// or "--" has just been passed. A value attached to the option is kept in pending_, and the caller
// must follow with Value or NoValue, since a value left there would go to the next option that
// asks for one.
std::optional<std::string> Arguments::Option() {
  std::string arg;
  // The rest of a bundle comes before the next word and even before the end-of-options test,
  // because it belongs to a word already passed.
  if (bundled_) {
    arg = std::move(*bundled_);
    bundled_.reset();
  } else {
    if (endOfOptions_ || Done()) return std::nullopt;
    arg = args_[i_];
    if (arg == "--") {
      endOfOptions_ = true;
      ++i_;
      return std::nullopt;
    }
    // A lone "-" counts as positional, since it names standard input or output.
    if (arg.size() < 2 || arg[0] != '-') return std::nullopt;
    ++i_;
    // Keeps the whole word for Unknown, which checks whether a file of that name exists. Later
    // letters of a bundle do not change it.
    given_ = arg;
  }
  const std::size_t eq = arg.find('=');
  // Only the part before "=" is resolved, so "--qual=90" gives the option "--quality" and the
  // pending value "90". An empty value, as in "--seed=", is still pending and does not make Value
  // take the next word.
  if (arg.rfind("--", 0) == 0) {
    const std::string option = Resolved(arg.substr(0, eq));
    if (option == "--help") throw ShowUsage{usage_};
    if (eq != std::string::npos) pending_ = arg.substr(eq + 1);
    return option;
  }
  const std::string option = arg.substr(0, 2);
  if (option == "-h") throw ShowUsage{usage_};
  if (arg.size() > 2) {
    // Only a letter in kShortFlags can start a bundle. "-j4" is -j with the value 4, because j is
    // not among them, and "-rj4" gives -r first and then "-j4". A "=" right after a flag is kept
    // as a value, so that NoValue can refuse "-r=1".
    if (kShortFlags.find(arg[1]) != std::string_view::npos && arg[2] != '=') {
      bundled_ = "-" + arg.substr(2);  // "-rv": -r now, -v next
    } else {
      // A short option with its value attached, as "-eRelief" or "-e=Relief".
      pending_ = arg.substr(arg[2] == '=' ? 3 : 2);
    }
  }
  return option;
}

// A file whose name starts with a dash is easily taken for an option, so the message explains how
// to pass it when such a file exists. The error_code overload keeps a failed lookup from throwing
// in place of the usage error.
UsageError Arguments::Unknown(const std::string& option) const {
  std::string message = "unknown option '" + option + "'";
  std::error_code error;
  if (!given_.empty() && std::filesystem::exists(given_, error))
    message += "; for the file '" + given_ + "' write './" + given_ + "', or put '--' before it";
  return UsageError{message};
}

// An attached value comes first, otherwise the next word is taken whatever it looks like. That
// lets "--files-from -" work, and it also means "--seed -5" reaches the range check as -5 and is
// not read as an option.
std::string Arguments::Value(const std::string& option) {
  if (pending_) {
    std::string value = std::move(*pending_);
    pending_.reset();
    return value;
  }
  if (Done()) throw UsageError{option + " needs a value"};
  return args_[i_++];
}

std::vector<std::string> Arguments::Positionals() {
  std::vector<std::string> names;
  while (!Done()) {
    if (const auto option = Option()) throw Unknown(*option);
    // Option may just have passed a "--" that was the last word, which leaves nothing to take.
    if (!Done()) names.push_back(Positional());
  }
  return names;
}

std::vector<std::string> Arguments::Rest() const {
  return {args_.begin() + static_cast<std::ptrdiff_t>(i_), args_.end()};
}

// Call this for each flag: it is what turns "--strip=yes" into an error.
void Arguments::NoValue(const std::string& option) {
  if (pending_) throw UsageError{option + " takes no value"};
}

// Returns false, with args untouched, for an option it does not know. Each -e adds a step, so
// steps run in the order given, while a repeated option with a single setting keeps its last
// value. Which options may be combined is left to Check, as they can come in any order.
bool RunOptions::Take(const std::string& option, Arguments& args) {
  if (TakeThreads(option, args, threads)) return true;
  if (option == "-e" || option == "--effect") {
    steps.push_back(ParseStep(args.Value(option)));
  } else if (option == "--color") {
    color = ParseColor(args.Value(option));
    colorGiven = true;
  } else if (option == "--recipe") {
    recipePath = args.Value(option);
  } else if (option == "--blend") {
    blendPath = args.Value(option);
  } else if (option == "--seed") {
    const std::string text = args.Value(option);
    const auto n = ParseNumber(text);
    // The limit is the largest 32-bit number, compared as a long long so that the cast to the
    // seed's type loses nothing.
    if (!n || *n < 0 || *n > 0xFFFFFFFFll)
      throw UsageError{"--seed takes a number 0..4294967295, not '" + text + "'"};
    seed = static_cast<std::uint32_t>(*n);
  } else if (option == "--format") {
    format = ParseFormat(args.Value(option));
  } else if (option == "--quality") {
    const std::string text = args.Value(option);
    const auto n = ParseNumber(text);
    if (!n || *n < 1 || *n > 100) throw UsageError{"--quality takes 1..100, not '" + text + "'"};
    quality = static_cast<int>(*n);
  } else if (option == "--compression") {
    compression = args.Value(option);
  } else if (option == "--subsampling") {
    subsampling = args.Value(option);
  } else if (option == "--limit-pixels") {
    limitPixels = ParseLimitPixels(option, args.Value(option));
  } else if (option == "--no-autorotate") {
    args.NoValue(option);
    autorotate = false;
  } else if (option == "--fit" || option == "--time" || option == "--quiet" || option == "-q" ||
             option == "--lenient" || option == "--lossless" || option == "--strip") {
    args.NoValue(option);
    // The names in the condition above and in this chain must agree: one added only there would
    // end up setting quiet, the last choice, which stands for both --quiet and -q.
    bool& flag = option == "--fit"        ? fit
                 : option == "--time"     ? time
                 : option == "--lenient"  ? lenient
                 : option == "--lossless" ? lossless
                 : option == "--strip"    ? strip
                                          : quiet;
    flag = true;
  } else {
    return false;
  }
  return true;
}

// Runs once all options are read, because --blend may come after the -e that needs it. With
// --recipe the effect checks are passed over, since the recipe's steps are not loaded at this
// point. --seed stays allowed beside a recipe.
void RunOptions::Check() const {
  if (recipePath) {
    if (!steps.empty() || blendPath || colorGiven)
      throw UsageError{
          "--recipe gives the steps, colors and second pictures: no -e, --color or "
          "--blend with it"};
    return;
  }
  if (steps.empty()) throw UsageError{"at least one -e EFFECT (or --recipe FILE) is needed"};
  for (const Step& step : steps) {
    if (step.row->kind == RunKind::Blend && !blendPath)
      throw UsageError{"effect '" + std::string(step.row->label) + "' needs --blend FILE"};
    if (step.row->kind == RunKind::Ascii)
      throw UsageError{"effect '" + std::string(step.row->label) +
                       "' writes text: use 'rasterfx-cli ascii'"};
  }
}

// The format is a parameter and not the member, because OUTPUT's extension may have decided it.
EncodeOptions RunOptions::EncodingFor(FileFormat format) const {
  rasterfx::SaveOptions saving;
  saving.quality = quality;
  saving.lossless = lossless;
  saving.compression = compression;
  saving.subsampling = subsampling;
  EncodeOptions encoding;
  // The library's messages name its options as the command's are named.
  if (const rasterfx::Status status = rasterfx::EncodingFor(format, saving, encoding); !status)
    throw UsageError{"--" + status.reason};
  return encoding;
}

// Reads only the options before the command. The words after it are handed on unread in arguments,
// for the command's own parser with its own option list. An option unknown here is therefore an
// error even if apply or batch would take it.
CommandLine ParseCommandLine(const std::vector<std::string>& argv, const char* usage) {
  Arguments args(argv, usage, CommandOptions(""));
  CommandLine line;
  while (!args.Done()) {
    // Messages name an unknown option as given, with its value.
    const std::string given = args.Peek();
    // No command starts with a dash: before one, "--" has nothing to end.
    if (given == "--") throw UsageError{"unknown option '--'"};
    const auto option = args.Option();
    // None here means the next word is the command, as "--" was refused above.
    if (!option) break;
    if (*option == "--version") {
      line.version = true;
      return line;
    }
    if (!TakeThreads(*option, args, line.threads))
      throw UsageError{"unknown option '" + given + "'"};
  }
  if (args.Done()) throw UsageError{"a COMMAND is needed"};
  line.command = args.Positional();
  line.arguments = args.Rest();
  return line;
}

namespace {

// The positional arguments of a command that runs steps. own(option) takes
// the command's own options and says whether it did; the run options come
// next; anything else is an unknown option.
template <class Own>
std::vector<std::string> RunArguments(std::string_view command, Arguments& args,
                                      RunOptions& options, Own&& own) {
  // Options and names may be mixed in any order. After "--" Option gives none each time, so the
  // remaining words are all taken as names.
  std::vector<std::string> positional;
  while (!args.Done()) {
    if (const auto option = args.Option()) {
      // The list is asked first, then the command's own options, then the shared ones. Without the
      // Knows test, Take could accept an option that CommandOptions does not offer for this
      // command.
      if (!Knows(command, *option) || (!own(*option) && !options.Take(*option, args)))
        throw args.Unknown(*option);
    } else if (!args.Done()) {
      positional.push_back(args.Positional());
    }
  }
  // Zero stands for no limit given, so the environment variable counts only when the option has
  // not set one. An empty variable is treated as unset.
  if (options.limitPixels == 0) {
    const char* text = std::getenv("RASTERFX_LIMIT_PIXELS");
    if (text && *text) options.limitPixels = ParseLimitPixels("RASTERFX_LIMIT_PIXELS", text);
  }
  return positional;
}

}  // namespace

ApplyArguments ParseApply(const std::vector<std::string>& argv, const char* usage) {
  Arguments args(argv, usage, CommandOptions("apply"));
  ApplyArguments parsed;
  const std::vector<std::string> positional =
      RunArguments("apply", args, parsed.options, [](const std::string&) { return false; });
  if (positional.size() != 2)
    throw UsageError{"apply needs INPUT and OUTPUT, not " + std::to_string(positional.size()) +
                     " names"};
  parsed.options.Check();
  parsed.input = positional[0];
  parsed.output = positional[1];
  return parsed;
}

// Values are stored as they are met, and the rules that join several options are tested after the
// loop, so their order on the command line does not matter.
BatchArguments ParseBatch(const std::vector<std::string>& argv, const char* usage) {
  Arguments args(argv, usage, CommandOptions("batch"));
  BatchArguments parsed;
  // Kept apart from parsed as an optional, to tell a missing -o from one that was given.
  std::optional<std::string> dir;
  parsed.files = RunArguments("batch", args, parsed.options, [&](const std::string& option) {
    if (option == "-o" || option == "--output") {
      dir = args.Value(option);
    } else if (option == "-j" || option == "--jobs") {
      parsed.jobs = ParseCount(option, args.Value(option));
    } else if (option == "--files-from") {
      parsed.filesFrom = args.Value(option);
    } else {
      bool* flag = option == "-r" || option == "--recursive" ? &parsed.recursive
                   : option == "-0" || option == "--null"    ? &parsed.nulSeparated
                   : option == "--dry-run"                   ? &parsed.dryRun
                   : option == "-v" || option == "--verbose" ? &parsed.verbose
                   : option == "--no-clobber"                ? &parsed.noClobber
                                                             : nullptr;
      // Not one of batch's own: false passes the option on to RunOptions::Take with any attached
      // value still pending.
      if (!flag) return false;
      args.NoValue(option);
      *flag = true;
    }
    return true;
  });
  if (!dir) throw UsageError{"batch needs -o DIR"};
  parsed.options.Check();
  for (const std::string& file : parsed.files) {
    if (file == "-")
      throw UsageError{
          "batch reads named files, not '-' (names on standard input: --files-from -)"};
  }
  if (parsed.files.empty() && !parsed.filesFrom)
    throw UsageError{"batch needs at least one FILE or FOLDER, or --files-from LIST"};
  if (parsed.nulSeparated && !parsed.filesFrom)
    throw UsageError{"-0 is for the list of --files-from"};
  parsed.dir = std::move(*dir);
  return parsed;
}

// Has its own loop because the run options do not apply here; --width is the one option it takes,
// apart from help, which Option answers itself.
AsciiArguments ParseAscii(const std::vector<std::string>& argv, const char* usage) {
  Arguments args(argv, usage, CommandOptions("ascii"));
  AsciiArguments parsed;
  std::vector<std::string> positional;
  while (!args.Done()) {
    if (const auto option = args.Option()) {
      if (*option != "--width") throw args.Unknown(*option);
      const std::string text = args.Value(*option);
      const auto n = ParseNumber(text);
      if (!n || *n < 1 || *n > kMaxAsciiWidth)
        throw UsageError{"--width takes 1.." + std::to_string(kMaxAsciiWidth) + " columns, not '" +
                         text + "'"};
      parsed.width = static_cast<int>(*n);
    } else if (!args.Done()) {
      positional.push_back(args.Positional());
    }
  }
  if (positional.empty() || positional.size() > 2) throw UsageError{"ascii needs INPUT [OUTPUT]"};
  parsed.input = positional[0];
  // An OUTPUT of "-" leaves output as if it had not been given, so both spellings reach the
  // command alike.
  if (positional.size() == 2 && positional[1] != "-") parsed.output = positional[1];
  return parsed;
}

}  // namespace rfx::cli
