// SPDX-License-Identifier: MIT
// The library's calls on the shell model: the caller's pictures are copied
// into pictures of our own layout once on the way in and once on the way
// out, and the steps run as rasterfx-cli runs them.
#include "rasterfx/rasterfx.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/step.h"
#include "core/picture.h"
#include "core/pixel.h"
#include "core/pixel_limit.h"
#include "core/random.h"
#include "core/run.h"
#include "core/scratch.h"
#include "files/load_picture.h"

namespace rasterfx {
namespace {

// Rows of fewer pixels than this in all are copied on the calling thread.
constexpr std::int64_t kPixelsPerCopyBand = 1 << 16;

Status Fail(ErrorCode code, std::string reason) { return {code, std::move(reason)}; }

std::vector<Effect> MakeEffects() {
  std::vector<Effect> effects;
  for (const rfx::EffectRow& row : rfx::EffectCatalogue()) {
    Effect effect;
    effect.id = row.id;
    effect.menu = row.menu;
    effect.label = row.label;
    if (row.HasSlider()) {
      effect.parameter = row.sliderName;
      effect.maxValue = row.sliderMax;
      effect.lowLabel = row.valueLabel(0);
      effect.highLabel = row.valueLabel(row.sliderMax);
    }
    effect.takesColor = row.takes & rfx::kTakesColor;
    effect.takesSecond = row.takes & rfx::kTakesSecondPicture;
    effect.takesRandom = row.takes & rfx::kTakesRandom;
    effect.givesText = row.kind == rfx::RunKind::Ascii;
    effects.push_back(std::move(effect));
  }
  return effects;
}

const std::vector<Effect>& AllEffects() {
  static const std::vector<Effect> effects = MakeEffects();
  return effects;
}

// The effect of a row: the rows and the effects are in the same order.
const Effect* EffectOf(const rfx::EffectRow* row) {
  if (!row) return nullptr;
  return &AllEffects()[static_cast<std::size_t>(row - rfx::EffectCatalogue().data())];
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Whether a picture can be read or written: none when it can, else why.
std::optional<std::string> ImageTrouble(const ImageView& image, std::int64_t limitPixels) {
  if (!image.data) return "no data";
  if (image.width < 1 || image.height < 1)
    return "size " + SizeText(image.width, image.height) + ": width and height must be at least 1";
  const std::int64_t most = rfx::PixelLimit(limitPixels);
  if (static_cast<std::int64_t>(image.width) * image.height > most)
    return "size " + SizeText(image.width, image.height) + " is too large (at most " +
           std::to_string(most) + " pixels)";
  const std::size_t least = 3 * static_cast<std::size_t>(image.width);
  if (image.stride < least)
    return "row stride " + std::to_string(image.stride) +
           " is less than 3 x width = " + std::to_string(least) + " bytes";
  return std::nullopt;
}

// Memory row of the picture row r (counted from the bottom, as ours are).
std::size_t MemoryRow(int r, int height, RowOrder rows) {
  return static_cast<std::size_t>(rows == RowOrder::BottomUp ? r : height - 1 - r);
}

// Runs copy(begin, end) over bands of 0..height-1 on the run's threads.
template <class Copy>
void ForEachBand(int height, int width, int threads, Copy&& copy) {
  const std::int64_t grain = std::max<std::int64_t>(1, kPixelsPerCopyBand / width);
  if (threads == 1 || height <= grain) {
    copy(0, height);
    return;
  }
  rfx::RunSettings settings;
  settings.threads = threads;
  rfx::RunContext bands(std::move(settings));
  bands.RunBands(
      height, static_cast<int>(grain),
      [](void* context, int begin, int end) { (*static_cast<Copy*>(context))(begin, end); }, &copy);
}

// One row between the caller's channel order and ours (blue, green, red):
// the same swap either way.
void CopyRow(const std::uint8_t* from, std::uint8_t* to, int width, ChannelOrder channels) {
  if (channels == ChannelOrder::BGR)
    std::memcpy(to, from, 3 * static_cast<std::size_t>(width));
  else
    rfx::SwapRedAndBlue(from, to, width);
}

void ToPicture(const ImageView& image, int threads, rfx::Picture& picture) {
  picture.pixels.ReshapeForOverwrite(image.width, image.height);
  ForEachBand(image.height, image.width, threads, [&](int begin, int end) {
    for (int r = begin; r < end; ++r)
      CopyRow(image.data + MemoryRow(r, image.height, image.rows) * image.stride,
              picture.pixels.Row(r), image.width, image.channels);
  });
}

void FromPicture(const rfx::Picture& picture, const MutableImageView& image, int threads) {
  ForEachBand(image.height, image.width, threads, [&](int begin, int end) {
    for (int r = begin; r < end; ++r)
      CopyRow(picture.pixels.Row(r),
              image.data + MemoryRow(r, image.height, image.rows) * image.stride, image.width,
              image.channels);
  });
}

// A step checked: its row, its slider position and its colour.
struct CheckedStep {
  const rfx::EffectRow* row = nullptr;
  int slider = 0;
  rfx::PackedColor color = 0;
};

Status CheckStep(const Step& step, std::size_t index, const Options& options,
                 CheckedStep& checked) {
  const std::string which = "step " + std::to_string(index + 1);
  const rfx::EffectRow* row =
      step.id != 0 ? rfx::FindEffect(step.id) : rfx::FindEffectByLabel(step.label);
  if (!row)
    return Fail(ErrorCode::UnknownEffect,
                which + ": unknown effect " +
                    (step.id != 0 ? "id " + std::to_string(step.id) : "'" + step.label + "'"));
  const std::string named = which + " (" + row->label + ")";
  if (row->kind == rfx::RunKind::Ascii)
    return Fail(ErrorCode::TextEffect, named + ": gives text, not a picture: use rasterfx::Ascii");
  const std::string range = "0.." + std::to_string(row->sliderMax);
  std::optional<int> value = step.value;
  if (step.shown) {
    if (!row->HasSlider()) return Fail(ErrorCode::BadValue, named + ": takes no value");
    if (step.value) return Fail(ErrorCode::BadValue, named + ": give value or shown, not both");
    const rfx::ShownPosition found = rfx::PositionShowing(*row, *step.shown);
    if (!found.position) return Fail(ErrorCode::BadValue, named + ": " + found.why);
    value = found.position;
  }
  if (row->HasSlider() && !value)
    return Fail(ErrorCode::BadValue, named + ": needs a value " + range);
  if (!row->HasSlider() && value) return Fail(ErrorCode::BadValue, named + ": takes no value");
  if (value && (*value < 0 || *value > row->sliderMax))
    return Fail(ErrorCode::BadValue,
                named + ": value " + std::to_string(*value) + " is out of range " + range);
  if (row->kind == rfx::RunKind::Blend) {
    if (!step.second) return Fail(ErrorCode::MissingSecond, named + ": needs a second picture");
    if (const auto trouble = ImageTrouble(*step.second, options.limitPixels))
      return Fail(ErrorCode::BadImage, named + ": second picture: " + *trouble);
  }
  checked.row = row;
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

// The settings of step i of count: the caller's threads, seed and cancel
// flag, and progress told with the step.
rfx::RunSettings SettingsOf(const Options& options, std::size_t i, std::size_t count) {
  rfx::RunSettings settings;
  settings.threads = options.threads;
  settings.seed = options.seed;
  settings.cancel = options.cancel;
  if (options.progress) {
    settings.progress = [&options, i, count](std::int64_t done, std::int64_t total) {
      options.progress(options.progressUser, Progress{i, count, done, total});
    };
  }
  return settings;
}

Status RunSteps(const ImageView& in, const MutableImageView& out, std::span<const Step> steps,
                const Options& options) {
  if (Status status = CheckOptions(options); !status) return status;
  if (const auto trouble = ImageTrouble(in, options.limitPixels))
    return Fail(ErrorCode::BadImage, "input picture: " + *trouble);
  if (const auto trouble = ImageTrouble(out, options.limitPixels))
    return Fail(ErrorCode::BadImage, "output picture: " + *trouble);
  if (in.width != out.width || in.height != out.height)
    return Fail(ErrorCode::SizeMismatch, "output picture is " + SizeText(out.width, out.height) +
                                             ", input picture " + SizeText(in.width, in.height) +
                                             ": they must be the same size");
  std::vector<CheckedStep> checked(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (Status status = CheckStep(steps[i], i, options, checked[i]); !status) return status;

  // The two pictures of the run come from the process's scratch store, and
  // go back to it for the calls that come next.
  rfx::ScratchPicture taken(in.width, in.height), other(in.width, in.height);
  rfx::Picture& picture = *taken;
  rfx::Picture& result = *other;
  ToPicture(in, options.threads, picture);
  // Every step starts from the seed (rasterfx-cli apply does the same); a
  // run without one draws its own.
  const std::uint32_t seed = options.seed ? *options.seed : rfx::crt::FreshSeed();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    rfx::RunSettings settings = SettingsOf(options, i, steps.size());
    settings.seed = seed;
    std::optional<rfx::ScratchPicture> second;
    if (checked[i].row->kind == rfx::RunKind::Blend) {
      const ImageView& view = *steps[i].second;
      second.emplace(view.width, view.height);
      ToPicture(view, options.threads, **second);
    }
    rfx::RunContext run(std::move(settings));
    const rfx::StepOutcome outcome = rfx::ApplyStep(
        {checked[i].row, checked[i].slider, checked[i].color, second ? &**second : nullptr},
        picture, result, run);
    if (outcome.status == rfx::StepStatus::Cancelled)
      return Fail(ErrorCode::Cancelled, "cancelled");
    std::swap(picture, result);
  }
  FromPicture(picture, out, options.threads);
  return {};
}

}  // namespace

const char* Version() { return RASTERFX_VERSION_STRING; }

std::size_t ScratchLimit() { return rfx::ScratchLimit(); }

void SetScratchLimit(std::size_t bytes) { rfx::SetScratchLimit(bytes); }

std::span<const Effect> Effects() { return AllEffects(); }

const Effect* FindEffect(int id) { return EffectOf(rfx::FindEffect(id)); }

const Effect* FindEffect(std::string_view label) { return EffectOf(rfx::FindEffectByLabel(label)); }

Status Apply(const ImageView& in, const MutableImageView& out, std::span<const Step> steps,
             const Options& options) {
  try {
    Status status;
    rfx::WithThreads(options.threads, [&] { status = RunSteps(in, out, steps, options); });
    return status;
  } catch (const std::bad_alloc&) {
    return Fail(ErrorCode::OutOfMemory, "out of memory");
  }
}

Status Apply(const ImageView& in, const MutableImageView& out, const Step& step,
             const Options& options) {
  return Apply(in, out, std::span<const Step>(&step, 1), options);
}

Text Ascii(const ImageView& image, const Options& options) {
  Text text;
  try {
    if (Status status = CheckOptions(options); !status) return {std::move(status), {}};
    if (const auto trouble = ImageTrouble(image, options.limitPixels))
      return {Fail(ErrorCode::BadImage, "picture: " + *trouble), {}};
    bool cancelled = false;
    rfx::WithThreads(options.threads, [&] {
      rfx::ScratchPicture picture(image.width, image.height);
      ToPicture(image, options.threads, *picture);
      rfx::RunContext run(SettingsOf(options, 0, 1));
      text.text = rfx::ApplyAscii(*picture, run).text;
      cancelled = run.Cancelled();
    });
    if (cancelled) return {Fail(ErrorCode::Cancelled, "cancelled"), {}};
  } catch (const std::bad_alloc&) {
    return {Fail(ErrorCode::OutOfMemory, "out of memory"), {}};
  }
  return text;
}

}  // namespace rasterfx
