// SPDX-License-Identifier: MIT
#include "catalogue/recipe.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace rfx {

namespace {

// Writes a list of effect steps as text, reads such text back and replays the steps on a picture.
// LoadRecipe passes a file's text to ParseRecipe, which feeds it line by line to a Reader; the
// Reader gathers the settings of one step and adds the step to the recipe when the next 'step' or
// the end closes it. RecipeText writes the form the Reader accepts, so the two have to change
// together. ReplayRecipe runs the steps in order, each on the result of the one before, and
// carries the random generator's state along.
constexpr std::string_view kHeader = "rasterfx recipe";
constexpr std::string_view kBlanks = " \t";

bool Takes(const EffectRow& row, unsigned what) { return (row.takes & what) != 0; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The whole text must be one decimal integer: a minus is read, but a plus, blanks, trailing
// characters or a value too large for long long give none. Callers test their own range before
// narrowing the result.
std::optional<long long> Number(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t from = text.find_first_not_of(kBlanks);
  // Text of blanks only has to leave here, because substr with npos as its start would throw.
  if (from == std::string_view::npos) return {};
  return text.substr(from, text.find_last_not_of(kBlanks) + 1 - from);
}

const EffectRow* RowNamed(std::string_view name) {
  // A number is tried first and is taken as an id only: "18" finds "Blur", and an unknown number
  // is not looked up as a label.
  if (const std::optional<long long> id = Number(name))
    return IsEffectId(static_cast<int>(*id)) ? FindEffect(static_cast<int>(*id)) : nullptr;
  return FindEffectByLabel(name);
}

std::optional<PackedColor> ColorOf(std::string_view text) {
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    // The first two parts end at a comma and the third takes all that is left, so "1,2,3,4" fails
    // when "3,4" does not read as a number. Blanks around a part are trimmed.
    const std::size_t comma = i < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<long long> n = Number(Trimmed(text.substr(0, comma)));
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    parts[i] = static_cast<int>(*n);
    text = i < 2 ? text.substr(comma + 1) : std::string_view();
  }
  return PackColor(parts[0], parts[1], parts[2]);
}

// A recipe being read: the steps so far, and the lines and words of the
// one under way.
class Reader {
 public:
  explicit Reader(const std::string& folder) : folder_(folder) {}

  // Takes one line (without its end); false with the reason in why_.
  bool Line(int number, std::string_view line) {
    line_ = number;
    // Lines are split at the line feed only, so text with CR LF line ends still has the carriage
    // return here; left in, it would become part of a file name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // For a line of blanks find_first_not_of gives npos; taking the smaller of it and the size
    // yields an empty text where substr would throw. Trailing blanks stay, since a file name may
    // end in them.
    const std::string_view text =
        line.substr(std::min(line.size(), line.find_first_not_of(kBlanks)));
    // Skipped before the header test, so comments and empty lines may come first. A '#' further
    // along a line belongs to its value.
    if (text.empty() || text.front() == '#') return true;
    if (!headerSeen_) return Header(Trimmed(text));
    const std::size_t blank = text.find_first_of(kBlanks);
    const std::string_view word = text.substr(0, blank);
    // Drops exactly one blank after the word. The other words trim the rest themselves, but
    // 'second' needs it untouched.
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (word == "step") return Step(Trimmed(rest));
    if (word == "value" || word == "color" || word == "seed" || word == "second")
      return Setting(word, rest);
    return Fail("unknown word " + Quoted(word) + " (step, value, color, seed or second)");
  }

  bool Finish() {
    if (!headerSeen_) {
      // For empty text no line was ever taken and line_ is still 0; the message should count from
      // 1.
      line_ = std::max(line_, 1);
      return Fail("not a rasterfx recipe: it is empty");
    }
    // The last step has no following 'step' to close it, so it is closed here. A header without
    // steps is accepted and gives an empty recipe.
    return EndStep();
  }

  Recipe recipe;
  std::string why;

 private:
  bool Fail(const std::string& text) {
    why = "line " + std::to_string(line_) + ": " + text;
    return false;
  }

  bool Header(std::string_view text) {
    if (text.substr(0, kHeader.size()) != kHeader)
      return Fail("not a rasterfx recipe (the first line must be 'rasterfx recipe " +
                  std::to_string(kRecipeVersion) + "')");
    const std::optional<long long> version = Number(Trimmed(text.substr(kHeader.size())));
    if (!version)
      return Fail("the first line must be 'rasterfx recipe " + std::to_string(kRecipeVersion) +
                  "'");
    if (*version != kRecipeVersion)
      return Fail("recipe version " + std::to_string(*version) + ": this rasterfx reads version " +
                  std::to_string(kRecipeVersion));
    headerSeen_ = true;
    return true;
  }

  bool Step(std::string_view name) {
    // The step before is complete only now, so its missing settings are found here, before
    // current_ is replaced.
    if (!EndStep()) return false;
    if (name.empty()) return Fail("'step' needs an effect");
    const EffectRow* row = RowNamed(name);
    if (!row) return Fail("unknown effect " + Quoted(name));
    // The Ascii row has a null run function and leaves no picture for a next step to work on.
    if (row->kind == RunKind::Ascii) return Fail(Quoted(row->label) + " makes text, not a picture");
    current_.emplace();
    current_->row = row;
    stepLine_ = line_;
    seen_.clear();
    return true;
  }

  bool Setting(std::string_view word, std::string_view rest) {
    if (!current_) return Fail(Quoted(word) + " before any 'step'");
    const EffectRow& row = *current_->row;
    const std::string label = Quoted(row.label);
    // emplace reports false when the word is already there. seen_ is emptied at each 'step', so
    // the same word may come again in another step.
    if (!seen_.emplace(std::string(word), line_).second)
      return Fail(Quoted(word) + " given twice for this step");
    const std::string_view value = Trimmed(rest);
    if (word == "value") {
      if (!row.HasSlider()) return Fail(label + " has no slider: no 'value'");
      const std::optional<long long> n = Number(value);
      // Tested as long long before the cast, so a huge number is refused and cannot wrap into the
      // slider's range.
      if (!n || *n < 0 || *n > row.sliderMax)
        return Fail("value " + Quoted(value) + " of " + label + " is not in 0.." +
                    std::to_string(row.sliderMax));
      current_->slider = static_cast<int>(*n);
    } else if (word == "color") {
      if (!Takes(row, kTakesColor)) return Fail(label + " takes no color");
      const std::optional<PackedColor> color = ColorOf(value);
      if (!color) return Fail("color " + Quoted(value) + " is not R,G,B (each 0..255)");
      current_->color = *color;
    } else if (word == "seed") {
      if (!Takes(row, kTakesRandom)) return Fail(label + " draws no random numbers: no 'seed'");
      const std::optional<long long> n = Number(value);
      if (!n || *n < 0 || *n > 0xFFFFFFFFll)
        return Fail("seed " + Quoted(value) + " is not in 0..4294967295");
      current_->seed = static_cast<std::uint32_t>(*n);
    } else {
      if (!Takes(row, kTakesSecondPicture)) return Fail(label + " takes no second picture");
      // The name as written after the one blank, blanks of its own kept.
      std::string path(rest);
      if (path.empty()) return Fail("'second' needs a file");
      // Relative names are taken from the recipe's folder: "b.png" in a recipe under "art" becomes
      // "art/b.png", while "/tmp/b.png" stays. With an empty folder the name is kept as written.
      if (path.front() != '/' && !folder_.empty()) path = folder_ + "/" + path;
      current_->second = std::move(path);
    }
    return true;
  }

  bool EndStep() {
    if (!current_) return true;
    const EffectRow& row = *current_->row;
    line_ = stepLine_;
    // Asks seen_ and not the slider field, because 0 is a proper value and cannot mark a missing
    // one. A missing color or seed is no error.
    if (row.HasSlider() && !seen_.count("value"))
      return Fail(Quoted(row.label) + " needs 'value' 0.." + std::to_string(row.sliderMax));
    if (Takes(row, kTakesSecondPicture) && current_->second.empty())
      return Fail(Quoted(row.label) + " needs 'second FILE', the second picture");
    recipe.steps.push_back(std::move(*current_));
    // Moving from the optional's content leaves it engaged, so without the reset the emptied step
    // would be closed and added a second time.
    current_.reset();
    return true;
  }

  const std::string folder_;
  bool headerSeen_ = false;
  int line_ = 0;
  int stepLine_ = 0;
  std::optional<RecipeStep> current_;
  std::map<std::string, int> seen_;
};

}  // namespace

std::optional<std::string> RecipeText(const Recipe& recipe, std::string* why) {
  std::ostringstream out;
  out << kHeader << " " << kRecipeVersion << "\n";
  for (const RecipeStep& step : recipe.steps) {
    const EffectRow* row = step.row;
    std::string trouble;
    if (!row) {
      trouble = "a step without an effect";
    } else if (row->kind == RunKind::Ascii) {
      trouble = Quoted(row->label) + " makes text, not a picture";
    } else if (Takes(*row, kTakesSecondPicture) && step.second.empty()) {
      trouble = Quoted(row->label) + " has no file for its second picture";
    } else if (step.second.find_first_of("\r\n") != std::string::npos) {
      trouble = "the file name " + Quoted(step.second) + " has a line break";
    }
    // The first bad step ends the writing without any text, so a caller never gets half a recipe.
    if (!trouble.empty()) {
      if (why) *why = trouble;
      return std::nullopt;
    }
    out << "step " << row->label << "\n";
    if (row->HasSlider()) out << "  value " << step.slider << "\n";
    if (Takes(*row, kTakesColor))
      out << "  color " << RedOf(step.color) << "," << GreenOf(step.color) << ","
          << BlueOf(step.color) << "\n";
    if (Takes(*row, kTakesRandom) && step.seed) out << "  seed " << *step.seed << "\n";
    if (Takes(*row, kTakesSecondPicture)) out << "  second " << step.second << "\n";
  }
  return out.str();
}

std::optional<Recipe> ParseRecipe(std::string_view text, const std::string& folder,
                                  std::string* why) {
  Reader reader(folder);
  int number = 0;
  bool ok = true;
  // Stops at the first failure, so its reason is the one reported. A last line without a line feed
  // is still read, and a final line feed adds no empty line.
  for (std::size_t from = 0; ok && from < text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    ++number;
    if (line.find('\0') != std::string_view::npos) {
      reader.why = "line " + std::to_string(number) + ": not text (a NUL byte)";
      ok = false;
    } else {
      ok = reader.Line(number, line);
    }
    from = end + 1;
  }
  if (ok) ok = reader.Finish();
  if (!ok) {
    if (why) *why = reader.why;
    return std::nullopt;
  }
  return std::move(reader.recipe);
}

std::optional<Recipe> LoadRecipe(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = "cannot read it";
    return std::nullopt;
  }
  // A recipe is a few lines; anything far larger is not one.
  constexpr std::streamsize kMostBytes = 1 << 20;
  // One byte more than the limit is asked for, so a file of exactly 1048576 bytes can be told from
  // a larger one without reading the rest.
  std::string text(static_cast<std::size_t>(kMostBytes) + 1, '\0');
  in.read(text.data(), kMostBytes + 1);
  // A file shorter than the buffer sets the end and fail flags, which is the normal case; only
  // bad() means a real read error.
  if (in.bad()) {
    if (why) *why = "cannot read it";
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > static_cast<std::size_t>(kMostBytes)) {
    if (why) *why = "too large for a recipe (over 1 MiB)";
    return std::nullopt;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  // "a/r.txt" gives "a" and "r.txt" gives no folder. "/r.txt" also leaves an empty text, which
  // would read as no folder, so the root is passed as "/".
  return ParseRecipe(text, folder.empty() && slash == 0 ? "/" : folder, why);
}

ReplayStatus ReplayRecipe(const Recipe& recipe, Picture& picture, Picture& scratch,
                          const ReplayOptions& options, std::string* why) {
  std::uint32_t generator = 1;
  // A second picture named by several steps is read once; ApplyStep brings
  // it to the picture's size.
  std::map<std::string, Picture> seconds;
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const RecipeStep& step = recipe.steps[i];
    const Picture* second = nullptr;
    if (step.row && Takes(*step.row, kTakesSecondPicture)) {
      auto found = seconds.find(step.second);
      if (found == seconds.end()) {
        std::string reason;
        std::optional<Picture> read =
            options.readSecond ? options.readSecond(step.second, &reason) : std::nullopt;
        if (!read) {
          if (why)
            *why = step.second + ": " + (reason.empty() ? std::string("cannot read it") : reason);
          // Steps already run stay applied: picture holds the result of the last finished one.
          return ReplayStatus::Failed;
        }
        found = seconds.emplace(step.second, std::move(*read)).first;
      }
      second = &found->second;
    }
    RunSettings settings;
    settings.threads = options.threads;
    // A step's own seed goes before the one for the whole replay. The generator state set below
    // comes from the step before, and is 1 for the first.
    settings.seed = step.seed ? step.seed : options.seed;
    settings.generator = generator;
    settings.cancel = options.cancel;
    if (options.progress) settings.progress = options.progress(i);
    RunContext run(std::move(settings));
    const StepOutcome outcome =
        ApplyStep({step.row, step.slider, step.color, second}, picture, scratch, run);
    // Returns before the state is taken over and the pictures are swapped, so the unfinished
    // step's output is not put in picture's place. Any other status goes to stepDone and the
    // replay continues.
    if (outcome.status == StepStatus::Cancelled) return ReplayStatus::Cancelled;
    generator = run.Generator().State();
    if (options.stepDone) options.stepDone(i, outcome);
    // Makes this step's output the next step's input. After the last step the result is therefore
    // in picture, and a recipe without steps leaves picture as it was.
    std::swap(picture, scratch);
  }
  return ReplayStatus::Done;
}

}  // namespace rfx
