// SPDX-License-Identifier: MIT
// The library's calls on pictures in the caller's memory: the caller's
// pictures are copied into pictures of our own layout once on the way in
// and once on the way out, and the steps run as rasterfx-cli runs them.
#include "rasterfx/rasterfx.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/internal.h"
#include "catalogue/catalogue.h"
#include "catalogue/step.h"
#include "core/picture.h"
#include "core/pixel.h"
#include "core/pixel_limit.h"
#include "core/random.h"
#include "core/run.h"
#include "core/scratch.h"

namespace rasterfx {

// Checks the caller's pictures, options and steps, copies the pixels into pictures borrowed from a
// scratch store, runs the steps there and copies the result back, or returns text from Ascii. The
// checks come before the pixel work, so a call they refuse leaves its output alone, and the later
// code uses checked rows and second pictures without testing them again. RunCheckedSteps works
// between two pictures and swaps them after each step, so the result ends in the one passed as
// picture. Failures come back as a Status, and the pixel work runs inside Guarded with the
// caller's thread count.
static_assert(kMostPixels == rfx::kMostPixelsEver, "the public ceiling is the loader's");

namespace {

// Rows of fewer pixels than this in all are copied on the calling thread.
constexpr std::int64_t kPixelsPerCopyBand = 1 << 16;

// Keeps the catalogue's order and gives one effect for each row. EffectOf finds effects by
// position, so skipping or sorting rows here would make it return the wrong ones.
std::vector<Effect> MakeEffects() {
  std::vector<Effect> effects;
  for (const rfx::EffectRow& row : rfx::EffectCatalogue()) {
    Effect effect;
    effect.id = row.id;
    effect.menu = row.menu;
    effect.label = row.label;
    // A row without a slider leaves parameter, maxValue and both end labels at their defaults; its
    // slider fields are not read.
    if (row.HasSlider()) {
      effect.parameter = row.sliderName;
      effect.maxValue = row.sliderMax;
      effect.lowLabel = row.valueLabel(0);
      effect.highLabel = row.valueLabel(row.sliderMax);
    }
    // takes is a set of flag bits, so one effect may want a colour, a second picture and random
    // numbers together.
    effect.takesColor = row.takes & rfx::kTakesColor;
    effect.takesSecond = row.takes & rfx::kTakesSecondPicture;
    effect.takesRandom = row.takes & rfx::kTakesRandom;
    effect.givesText = row.kind == rfx::RunKind::Ascii;
    effects.push_back(std::move(effect));
  }
  return effects;
}

// Built on the first call and kept until the process ends; the language runs that first build once
// even when several threads arrive together. Effects and FindEffect hand out pointers into this
// vector, so it must not change afterwards.
const std::vector<Effect>& AllEffects() {
  static const std::vector<Effect> effects = MakeEffects();
  return effects;
}

// The effect of a row: the rows and the effects are in the same order.
const Effect* EffectOf(const rfx::EffectRow* row) {
  // A lookup that found nothing passes through as null, which is how the public FindEffect calls
  // tell that an effect is unknown.
  if (!row) return nullptr;
  // The distance from the first catalogue row is the index: the third row gives 2. So row must
  // point into the catalogue's own array, not at a copy of a row.
  return &AllEffects()[static_cast<std::size_t>(row - rfx::EffectCatalogue().data())];
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A stride of 0 stands for packed pixels of 3 bytes. ImageTrouble refuses 1 and 2, so after the
// checks the result is at least 3.
std::size_t PixelStride(const ImageView& image) {
  return image.pixelStride ? image.pixelStride : 3;
}

// Memory row of the picture row r (counted from the bottom, as ours are).
std::size_t MemoryRow(int r, int height, RowOrder rows) {
  // In a top-down picture of height 4, picture row 0 is memory row 3 and picture row 3 is memory
  // row 0.
  return static_cast<std::size_t>(rows == RowOrder::BottomUp ? r : height - 1 - r);
}

// Runs copy(begin, end) over bands of 0..height-1 on the run's threads.
template <class Copy>
void ForEachBand(int height, int width, int threads, Copy&& copy) {
  // A width of 1000 gives bands of 65 rows (65536 / 1000). Rows wider than 65536 pixels would give
  // 0, which max raises to 1. The width must not be 0 here; ImageTrouble refuses such pictures
  // before any copy.
  const std::int64_t grain = std::max<std::int64_t>(1, kPixelsPerCopyBand / width);
  // A height within the grain makes a single band, so no run context is set up for it.
  if (threads == 1 || height <= grain) {
    copy(0, height);
    return;
  }
  rfx::RunSettings settings;
  settings.threads = threads;
  rfx::RunContext bands(std::move(settings));
  // RunBands takes a plain function and a pointer, so the lambda captures nothing and finds copy
  // through the context. The bands share that one object, so copy must write only to the rows of
  // its own begin..end. It must be passed as a temporary: for a named object Copy would be a
  // reference type, and a pointer to that does not compile.
  bands.RunBands(
      height, static_cast<int>(grain),
      [](void* context, int begin, int end) { (*static_cast<Copy*>(context))(begin, end); }, &copy);
}

// One row between the caller's layout and ours (blue, green, red, packed):
// the same swap either way; `theirs` is the caller's pixel stride.
void RowIn(const std::uint8_t* from, std::uint8_t* to, int width, ChannelOrder channels,
           std::size_t theirs) {
  // Packed pixels are moved a row at a time; wider ones need the loop below, which steps over the
  // extra bytes.
  if (theirs == 3) {
    if (channels == ChannelOrder::BGR)
      std::memcpy(to, from, 3 * static_cast<std::size_t>(width));
    else
      rfx::SwapRedAndBlue(from, to, width);
    return;
  }
  // Our pixels are blue, green, red, so for an RGB caller byte 2 goes to place 0 and byte 0 to
  // place 2. Bytes after the third are not read.
  const bool swap = channels == ChannelOrder::RGB;
  for (int x = 0; x < width; ++x, from += theirs, to += 3) {
    to[0] = from[swap ? 2 : 0];
    to[1] = from[1];
    to[2] = from[swap ? 0 : 2];
  }
}

void RowOut(const std::uint8_t* from, std::uint8_t* to, int width, ChannelOrder channels,
            std::size_t theirs) {
  // Exchanging red and blue undoes itself, so for packed pixels the way in serves as the way out.
  if (theirs == 3) {
    RowIn(from, to, width, channels, 3);
    return;
  }
  // Only three bytes of each of the caller's pixels are written; with a stride of 4 the fourth
  // byte keeps what it held.
  const bool swap = channels == ChannelOrder::RGB;
  for (int x = 0; x < width; ++x, from += 3, to += theirs) {
    to[swap ? 2 : 0] = from[0];
    to[1] = from[1];
    to[swap ? 0 : 2] = from[2];
  }
}

// Gives the two ends as the labels show them, not as slider positions. Its callers have made sure
// that the row has a slider.
std::string RangeShown(const rfx::EffectRow& row) {
  return row.valueLabel(0) + ".." + row.valueLabel(row.sliderMax);
}

// The settings of step i of count: the caller's threads, seed and cancel
// flag, and progress told with the step.
StepRun RunOf(const Options& options, std::uint32_t seed, std::size_t count) {
  // The run borrows from options: it holds the cancel pointer and, through StepProgress, a
  // reference to options itself. The options must outlive the run.
  StepRun run;
  run.threads = options.threads;
  run.seed = seed;
  run.cancel = options.cancel;
  run.progress = StepProgress(options, count);
  return run;
}

// The sizes are compared last, between two pictures already found valid. Channel order, row order
// and strides may differ between them, since the copies convert.
Status CheckPair(const ImageView& in, const MutableImageView& out, std::int64_t limitPixels) {
  if (const auto trouble = ImageTrouble(in, limitPixels))
    return Fail(ErrorCode::BadImage, "input picture: " + *trouble);
  if (const auto trouble = ImageTrouble(out, limitPixels))
    return Fail(ErrorCode::BadImage, "output picture: " + *trouble);
  if (in.width != out.width || in.height != out.height)
    return Fail(ErrorCode::SizeMismatch, "output picture is " + SizeText(out.width, out.height) +
                                             ", input picture " + SizeText(in.width, in.height) +
                                             ": they must be the same size");
  return {};
}

// Fills checked place for place, so checked[i] belongs to steps[i]; Seconds and RunWithSeconds
// count on that. It stops at the first refused step and leaves the rest unfilled, so checked must
// not be run after a failure.
Status CheckSteps(std::span<const Step> steps, const Options& options,
                  std::vector<CheckedStep>& checked) {
  checked.resize(steps.size());
  // The true asks for the second pictures to be checked as well, because Seconds reads them
  // without a test.
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (Status status = CheckStep(steps[i], i, options.limitPixels, true, checked[i]); !status)
      return status;
  return {};
}

// The second picture of the run's blend steps (they share one in a run of
// the CLI; here each step may have its own), copied into ours.
struct Seconds {
  // One place for each step, left empty for steps that are not blends, so a step's index leads
  // straight to its picture.
  std::vector<std::optional<rfx::ScratchPicture>> pictures;

  // Needs steps that have passed CheckSteps: the row and a blend step's second picture are used
  // without a null test.
  Seconds(std::span<const Step> steps, std::span<const CheckedStep> checked, int threads)
      : pictures(steps.size()) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (checked[i].row->kind != rfx::RunKind::Blend) continue;
      const ImageView& view = *steps[i].second;
      pictures[i].emplace(view.width, view.height);
      ToPicture(view, threads, **pictures[i]);
    }
  }
};

// The steps on picture, each with its own second picture.
bool RunWithSeconds(std::span<const CheckedStep> checked, const Seconds& seconds,
                    rfx::Picture& picture, rfx::Picture& scratch, const StepRun& run) {
  // RunCheckedSteps gives one second picture to all the steps it is handed, so it is called here
  // with a single step at a time.
  for (std::size_t i = 0; i < checked.size(); ++i) {
    StepRun one = run;
    // Within a one-step call the index is 0 each time. The wrapper ignores it and passes i
    // instead, so the third step of five reports index 2.
    if (run.progress) one.progress = [&run, i](std::size_t) { return run.progress(i); };
    const auto& second = seconds.pictures[i];
    if (!RunCheckedSteps(checked.subspan(i, 1), picture, scratch, second ? &**second : nullptr,
                         one))
      return false;
  }
  return true;
}

// The options are checked first because limitPixels goes into the later checks. The input is
// copied in full before the output is written, so both views may name the same memory. The output
// is written only after the last step, so a cancelled run leaves it as it was.
Status ApplyToViews(const ImageView& in, const MutableImageView& out, std::span<const Step> steps,
                    const Options& options) {
  if (Status status = CheckOptions(options); !status) return status;
  if (Status status = CheckPair(in, out, options.limitPixels); !status) return status;
  std::vector<CheckedStep> checked;
  if (Status status = CheckSteps(steps, options, checked); !status) return status;

  // The two pictures of the run come from the process's scratch store, and
  // go back to it for the calls that come next.
  rfx::ScratchPicture taken(in.width, in.height), other(in.width, in.height);
  ToPicture(in, options.threads, *taken);
  // Every step starts from the seed (rasterfx-cli apply does the same); a
  // run without one draws its own.
  const std::uint32_t seed = options.seed ? *options.seed : rfx::crt::FreshSeed();
  // The result is in *taken whether the number of steps is odd or even, because each step ends
  // with a swap.
  if (!RunSteps(steps, checked, *taken, *other, options, seed))
    return Fail(ErrorCode::Cancelled, "cancelled");
  FromPicture(*taken, out, options.threads);
  return {};
}

}  // namespace

// ---- Shared with the library's other calls and rasterfx-cli ----------------

std::optional<std::string> ImageTrouble(const ImageView& image, std::int64_t limitPixels) {
  // Used for input, output and second pictures. The order matters: the size must be known to be at
  // least 1 x 1 before the sums below, where width - 1 becomes unsigned.
  if (!image.data) return "no data";
  if (image.width < 1 || image.height < 1)
    return "size " + SizeText(image.width, image.height) + ": width and height must be at least 1";
  const std::int64_t most = rfx::PixelLimit(limitPixels);
  // Widened before the product: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
  if (static_cast<std::int64_t>(image.width) * image.height > most)
    return "size " + SizeText(image.width, image.height) + " is too large (at most " +
           std::to_string(most) + " pixels)";
  const std::size_t pixel = PixelStride(image);
  if (pixel < 3)
    return "pixel stride " + std::to_string(pixel) + " is less than the 3 bytes of a pixel";
  // The last pixel needs only its 3 colour bytes, not a whole pixel stride: 10 pixels of 4 bytes
  // need 4 * 9 + 3 = 39 bytes.
  const std::size_t least = pixel * static_cast<std::size_t>(image.width - 1) + 3;
  if (image.stride < least)
    return "row stride " + std::to_string(image.stride) + " is less than the " +
           std::to_string(least) + " bytes of a row";
  return std::nullopt;
}

// The image must have passed ImageTrouble, since its strides and size are used as they are. The
// picture takes the image's size, and its former pixels are lost.
void ToPicture(const ImageView& image, int threads, rfx::Picture& picture) {
  picture.pixels.ReshapeForOverwrite(image.width, image.height);
  const std::size_t pixel = PixelStride(image);
  ForEachBand(image.height, image.width, threads, [&](int begin, int end) {
    for (int r = begin; r < end; ++r)
      RowIn(image.data + MemoryRow(r, image.height, image.rows) * image.stride,
            picture.pixels.Row(r), image.width, image.channels, pixel);
  });
}

// The loop follows the size of the image, so the picture must have that same size.
void FromPicture(const rfx::Picture& picture, const MutableImageView& image, int threads) {
  const std::size_t pixel = PixelStride(image);
  ForEachBand(image.height, image.width, threads, [&](int begin, int end) {
    for (int r = begin; r < end; ++r)
      RowOut(picture.pixels.Row(r),
             image.data + MemoryRow(r, image.height, image.rows) * image.stride, image.width,
             image.channels, pixel);
  });
}

// A name that reads as a number to its last character is an id; anything else is a label. "12" is
// looked up as an id, while "12 dots" stops at the space and is looked up as a label.
const rfx::EffectRow* RowNamed(std::string_view name) {
  long long id = 0;
  const char* end = name.data() + name.size();
  const auto [ptr, error] = std::from_chars(name.data(), end, id);
  if (!name.empty() && ptr == end && error == std::errc()) {
    // Every id is an int: a number beyond one names no effect, rather than
    // the id its low bits happen to spell.
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
      return nullptr;
    return rfx::FindEffect(static_cast<int>(id));
  }
  // from_chars moves past the digits even when the number does not fit, so reaching the end here
  // still means that no label was given.
  if (!name.empty() && ptr == end) return nullptr;  // a number out of range
  return rfx::FindEffectByLabel(name);
}

// An id of 0 means that the step is named by its label; with any other id the label is ignored.
const rfx::EffectRow* RowOf(const Step& step) {
  return step.id != 0 ? rfx::FindEffect(step.id) : rfx::FindEffectByLabel(step.label);
}

// Turns a step into a catalogue row, a slider position and a packed colour. checked is written
// only after the last test, so a refused step leaves it untouched. index counts from 0, but the
// messages count from 1.
Status CheckStep(const Step& step, std::size_t index, std::int64_t limitPixels, bool needSecond,
                 CheckedStep& checked) {
  const std::string which = "step " + std::to_string(index + 1);
  const rfx::EffectRow* row = RowOf(step);
  if (!row)
    return Fail(ErrorCode::UnknownEffect,
                which + ": unknown effect " +
                    (step.id != 0 ? std::to_string(step.id) : "'" + step.label + "'"));
  const std::string named = which + " (" + row->label + ")";
  // A step must leave a picture for the next step or the output; text effects go through Ascii
  // instead.
  if (row->kind == rfx::RunKind::Ascii)
    return Fail(ErrorCode::TextEffect, named + ": gives text, not a picture");
  const std::string range = "0.." + std::to_string(row->sliderMax);
  std::optional<int> value = step.value;
  // A shown value is turned into a slider position here, so the tests below treat both ways of
  // giving it alike. PositionShowing comes after the test for a slider.
  if (step.shown) {
    if (!row->HasSlider()) return Fail(ErrorCode::BadValue, named + ": takes no value");
    if (step.value) return Fail(ErrorCode::BadValue, named + ": give value or shown, not both");
    const rfx::ShownPosition found = rfx::PositionShowing(*row, *step.shown);
    if (!found.position) return Fail(ErrorCode::BadValue, named + ": " + found.why);
    value = found.position;
  }
  if (row->HasSlider() && !value)
    return Fail(ErrorCode::BadValue,
                named + ": needs a value " + range + " (shown " + RangeShown(*row) + ")");
  if (!row->HasSlider() && value) return Fail(ErrorCode::BadValue, named + ": takes no value");
  if (value && (*value < 0 || *value > row->sliderMax))
    return Fail(ErrorCode::BadValue,
                named + ": value must be " + range + ", not " + std::to_string(*value));
  // With needSecond false a blend step passes without its picture being looked at, so the caller
  // must see to that picture itself.
  if (needSecond && row->kind == rfx::RunKind::Blend) {
    if (!step.second) return Fail(ErrorCode::MissingSecond, named + ": needs a second picture");
    if (const auto trouble = ImageTrouble(*step.second, limitPixels))
      return Fail(ErrorCode::BadImage, named + ": second picture: " + *trouble);
  }
  checked.row = row;
  // An effect without a slider gets position 0. A step without a colour leaves checked.color as it
  // was.
  checked.slider = value.value_or(0);
  if (step.color) checked.color = rfx::PackColor(step.color->r, step.color->g, step.color->b);
  return {};
}

Status CheckOptions(const Options& options) {
  if (options.threads < 0)
    return Fail(ErrorCode::BadOptions,
                "threads must be 0 (every core) or more, not " + std::to_string(options.threads));
  if (options.limitPixels < 0)
    return Fail(ErrorCode::BadOptions, "limitPixels must be 0 (from memory) or more, not " +
                                           std::to_string(options.limitPixels));
  return {};
}

// Returns a maker of hooks: given a step's index, it makes the hook for that step. Without a
// progress callback it returns an empty function, which must be tested before it is called.
std::function<rfx::ProgressHook(std::size_t step)> StepProgress(const Options& options,
                                                                std::size_t count) {
  if (!options.progress) return {};
  // Both lambdas hold options by reference, so options must outlive the run. The inner one has its
  // own i and count, so it may outlive the maker, as it does in Ascii.
  return [&options, count](std::size_t i) -> rfx::ProgressHook {
    return [&options, i, count](std::int64_t done, std::int64_t total) {
      options.progress(options.progressUser, Progress{i, count, done, total});
    };
  };
}

// The second pictures are copied before the first step runs and stay alive until the run returns.
bool RunSteps(std::span<const Step> steps, std::span<const CheckedStep> checked,
              rfx::Picture& picture, rfx::Picture& scratch, const Options& options,
              std::uint32_t seed) {
  const Seconds seconds(steps, checked, options.threads);
  return RunWithSeconds(checked, seconds, picture, scratch, RunOf(options, seed, steps.size()));
}

// Makes a new run context for each step from the same seed, so the numbers a random step draws do
// not depend on how many the steps before it drew. Returns false when a step is cancelled.
bool RunCheckedSteps(std::span<const CheckedStep> steps, rfx::Picture& picture,
                     rfx::Picture& scratch, const rfx::Picture* second, const StepRun& run) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    rfx::RunSettings settings;
    settings.threads = run.threads;
    settings.seed = run.seed;
    settings.cancel = run.cancel;
    if (run.progress) settings.progress = run.progress(i);
    rfx::RunContext context(std::move(settings));
    const CheckedStep& step = steps[i];
    // Other steps than blends get null even when the run has a second picture.
    const rfx::StepOutcome outcome =
        rfx::ApplyStep({step.row, step.slider, step.color,
                        step.row->kind == rfx::RunKind::Blend ? second : nullptr},
                       picture, scratch, context);
    // Leaves before the swap, so picture still holds the result of the last finished step and
    // scratch whatever was done of this one.
    if (outcome.status == rfx::StepStatus::Cancelled) return false;
    // The step wrote into scratch; the swap makes that the next step's input or, after the last,
    // the result. With no steps the picture stays as it came.
    std::swap(picture, scratch);
    // Called after the swap, so picture already holds this step's result.
    if (run.stepDone) run.stepDone(i, outcome);
  }
  return true;
}

// ---- The calls -------------------------------------------------------------

const char* Version() { return RASTERFX_VERSION_STRING; }

// The rfx:: is needed: the plain name would make this function call itself without end. The same
// holds for SetScratchLimit.
std::size_t ScratchLimit() { return rfx::ScratchLimit(); }

void SetScratchLimit(std::size_t bytes) { rfx::SetScratchLimit(bytes); }

std::span<const Effect> Effects() { return AllEffects(); }

const Effect* FindEffect(int id) { return EffectOf(rfx::FindEffect(id)); }

const Effect* FindEffect(std::string_view label) { return EffectOf(rfx::FindEffectByLabel(label)); }

// The part before the sign goes to RowNamed, so an id or a label will do, and either kind of value
// ends as a slider position. Callers must look at the status first: when only the value is
// missing, the step still carries the effect's id.
ParsedStep ParseStep(std::string_view text) {
  // EFFECT=S gives the slider position, EFFECT@V the value the window's
  // label shows; no label holds either sign.
  const std::size_t sign = text.find_last_of("=@");
  const std::string_view name = sign == std::string_view::npos ? text : text.substr(0, sign);
  const auto refused = [](ErrorCode code, std::string reason) {
    return ParsedStep{Fail(code, std::move(reason)), Step()};
  };
  const rfx::EffectRow* row = RowNamed(name);
  if (!row) return refused(ErrorCode::UnknownEffect, "unknown effect '" + std::string(name) + "'");
  const std::string label = row->label;
  ParsedStep parsed;
  parsed.step.id = row->id;
  if (sign == std::string_view::npos) {
    if (row->HasSlider())
      parsed.status =
          Fail(ErrorCode::BadValue,
               "effect '" + label + "' needs a value: EFFECT@V, V as shown " + RangeShown(*row) +
                   ", or EFFECT=S, S the slider position 0.." + std::to_string(row->sliderMax));
    return parsed;
  }
  if (!row->HasSlider() || row->kind == rfx::RunKind::Ascii)
    return refused(ErrorCode::BadValue, "effect '" + label + "' takes no value");
  const std::string value(text.substr(sign + 1));
  if (text[sign] == '@') {
    const rfx::ShownPosition found = rfx::PositionShowing(*row, value);
    if (!found.position)
      return refused(ErrorCode::BadValue, found.why + " (EFFECT=S for slider positions)");
    parsed.step.value = *found.position;
    return parsed;
  }
  // Read into a long long so that a number too large for an int, such as 3000000000, still counts
  // as a number and is refused for its range.
  long long s = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), s);
  // The whole value must be digits: "40x" stops at the x and is no number, and neither is an empty
  // value. The message then leaves out the hint about shown values.
  const bool number = !value.empty() && error == std::errc() && end == value.data() + value.size();
  if (!number || s < 0 || s > row->sliderMax)
    return refused(
        ErrorCode::BadValue,
        "slider position for '" + label + "' must be 0.." + std::to_string(row->sliderMax) +
            ", not '" + value + "'" +
            (number ? " (EFFECT@V for the values shown, " + RangeShown(*row) + ")" : ""));
  parsed.step.value = static_cast<int>(s);
  return parsed;
}

// Uses only the id of effect and looks its row up afresh, so the other fields of a caller's own
// copy do not matter.
ShownPosition PositionShowing(const Effect& effect, double shown) {
  const rfx::EffectRow* row = rfx::FindEffect(effect.id);
  if (!row)
    return {Fail(ErrorCode::UnknownEffect, "unknown effect id " + std::to_string(effect.id))};
  if (!row->HasSlider() || row->kind == rfx::RunKind::Ascii)
    return {Fail(ErrorCode::BadValue, "effect '" + std::string(row->label) + "' takes no value")};
  const rfx::ShownPosition found = rfx::PositionShowing(*row, shown);
  if (!found.position) return {Fail(ErrorCode::BadValue, found.why)};
  return {{}, *found.position};
}

Status Apply(const ImageView& in, const MutableImageView& out, std::span<const Step> steps,
             const Options& options) {
  return Guarded(options.threads, [&] { return ApplyToViews(in, out, steps, options); });
}

Status Apply(const ImageView& in, const MutableImageView& out, const Step& step,
             const Options& options) {
  return Apply(in, out, std::span<const Step>(&step, 1), options);
}

// Copies from view to view without a picture of ours in between, converting channel order, row
// order and strides on the way.
Status Copy(const ImageView& from, const MutableImageView& to, const Options& options) {
  if (Status status = CheckOptions(options); !status) return status;
  if (Status status = CheckPair(from, to, options.limitPixels); !status) return status;
  const std::size_t fromPixel = PixelStride(from), toPixel = PixelStride(to);
  const bool swap = from.channels != to.channels;
  return Guarded(options.threads, [&]() -> Status {
    ForEachBand(from.height, from.width, options.threads, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        const std::uint8_t* in = from.data + MemoryRow(r, from.height, from.rows) * from.stride;
        std::uint8_t* out = to.data + MemoryRow(r, to.height, to.rows) * to.stride;
        // Same layout: the row moves as one block, and memmove allows a row to be copied onto
        // itself.
        if (fromPixel == 3 && toPixel == 3 && !swap) {
          std::memmove(out, in, 3 * static_cast<std::size_t>(from.width));
        } else if (fromPixel == 3 && toPixel == 3 && in != out) {
          rfx::SwapRedAndBlue(in, out, from.width);
        } else {
          for (int x = 0; x < from.width; ++x, in += fromPixel, out += toPixel) {
            // All three bytes are read before the first is written, so a pixel can be swapped in
            // its own place. That is why a packed row with in == out comes here and not to
            // SwapRedAndBlue.
            const std::uint8_t c0 = in[0], c1 = in[1], c2 = in[2];
            out[0] = swap ? c2 : c0;
            out[1] = c1;
            out[2] = swap ? c0 : c2;
          }
        }
      }
    });
    return {};
  });
}

// Checks all pairs and steps before the first picture runs, so a bad tenth picture refuses the
// call before any output is written.
Status ApplyEach(std::span<const ImageView> in, std::span<const MutableImageView> out,
                 std::span<const Step> steps, const Options& options) {
  if (Status status = CheckOptions(options); !status) return status;
  if (in.size() != out.size())
    return Fail(ErrorCode::SizeMismatch, std::to_string(out.size()) + " output pictures for " +
                                             std::to_string(in.size()) + " input pictures");
  for (std::size_t i = 0; i < in.size(); ++i)
    if (Status status = CheckPair(in[i], out[i], options.limitPixels); !status)
      return Fail(status.code, "picture " + std::to_string(i + 1) + ": " + status.reason);
  std::vector<CheckedStep> checked;
  if (Status status = CheckSteps(steps, options, checked); !status) return status;
  return Guarded(options.threads, [&]() -> Status {
    // Copied once and only read from then on, so the parallel runs can share them.
    const Seconds seconds(steps, checked, options.threads);
    // Set by a run that was cancelled, so that pictures not yet begun are skipped. Pictures
    // finished by then keep their results in out, even though the call returns Cancelled.
    std::atomic<bool> cancelled{false};
    // Each picture is a run of its own, on the arena's threads.
    tbb::parallel_for(std::size_t{0}, in.size(), [&](std::size_t i) {
      if (cancelled || (options.cancel && *options.cancel)) return;
      rfx::ScratchPicture picture(in[i].width, in[i].height), scratch(in[i].width, in[i].height);
      ToPicture(in[i], 1, *picture);
      // Without a seed in the options each picture draws its own; with one, all pictures start
      // from the same seed.
      const std::uint32_t seed = options.seed ? *options.seed : rfx::crt::FreshSeed();
      // Progress is turned off in a copy, because pictures running side by side would report the
      // same step numbers mixed together. The copy lives as long as the run that refers to it.
      Options each = options;
      each.progress = nullptr;
      if (RunWithSeconds(checked, seconds, *picture, *scratch, RunOf(each, seed, steps.size())))
        FromPicture(*picture, out[i], 1);
      else
        cancelled = true;
    });
    if (cancelled) return Fail(ErrorCode::Cancelled, "cancelled");
    return {};
  });
}

Text Ascii(const ImageView& image, const Options& options) {
  Text text;
  if (Status status = CheckOptions(options); !status) return {std::move(status), {}};
  if (const auto trouble = ImageTrouble(image, options.limitPixels))
    return {Fail(ErrorCode::BadImage, "picture: " + *trouble), {}};
  text.status = Guarded(options.threads, [&]() -> Status {
    rfx::ScratchPicture picture(image.width, image.height);
    ToPicture(image, options.threads, *picture);
    rfx::RunSettings settings;
    settings.threads = options.threads;
    settings.cancel = options.cancel;
    // The text counts as a single step: index 0 of 1.
    if (options.progress) settings.progress = StepProgress(options, 1)(0);
    rfx::RunContext run(std::move(settings));
    // A cancelled run may leave part of a text here, so the cancel test comes after it.
    text.text = rfx::ApplyAscii(*picture, run).text;
    if (run.Cancelled()) return Fail(ErrorCode::Cancelled, "cancelled");
    return {};
  });
  // Covers failures reported by Guarded as well as cancelling: text is returned only with a good
  // status.
  if (!text.status) text.text.clear();
  return text;
}

}  // namespace rasterfx
