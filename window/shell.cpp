// SPDX-License-Identifier: MIT
#include "window/shell.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue/step.h"
#include "core/clock.h"

namespace rfx {

void Shell::ChooseMenuItem(int id) {
  currentEffectId = id;
  // The result of the picture replaced would otherwise stay beside the new
  // one, to be saved or copied over it.
  if (id == kOpenItemId && OpenPicture()) RunCurrentEffect();
  if (id == kSaveItemId) SaveResult();
  if (id >= kFirstEffectId) SelectEffect(id);
}

bool Shell::OpenPicture() {
  std::string path;
  std::optional<Picture> picture = AskForPicture(RequesterKind::Open, &path);
  if (!picture) return false;
  ReplaceOriginal(std::move(*picture), Origin{std::move(path), nullptr});
  return true;
}

void Shell::ReplaceOriginal(Picture picture, Origin from) {
  KeepOriginalForUndo();
  originalImage = std::move(picture);
  origin = std::move(from);
  copiedSteps.clear();
  shownStep.reset();
}

Recipe Shell::CurrentRecipe() const {
  Recipe recipe{copiedSteps};
  if (shownStep) recipe.steps.push_back(*shownStep);
  return recipe;
}

void Shell::SaveResult() {
  const std::string path = files.askPath ? files.askPath(RequesterKind::Save) : std::string();
  if (path.empty()) return;
  if (resultImage && files.save) files.save(path, *resultImage);
}

std::optional<Picture> Shell::AskForPicture(RequesterKind kind, std::string* path) {
  const std::string chosen = files.askPath ? files.askPath(kind) : std::string();
  if (path) *path = chosen;
  if (chosen.empty() || !files.load) return std::nullopt;
  return files.load(chosen);
}

bool Shell::ChooseSecondPicture() {
  std::string path;
  std::optional<Picture> picture = AskForPicture(RequesterKind::Second, &path);
  if (!picture) return false;
  blendImage = std::move(picture);
  blendPath = std::move(path);
  return true;
}

void Shell::SelectEffect(int id) {
  slider.enabled = true;
  applyEnabled = false;
  const EffectRow* row = FindEffect(id);
  if (!row) return;
  if (!row->HasSlider()) {
    slider.enabled = false;
    applyEnabled = true;
    return;
  }
  slider.maximum = row->sliderMax;
  slider.position = std::min(slider.position, slider.maximum);
}

void Shell::SetSliderPosition(int position) {
  slider.position = std::clamp(position, 0, slider.maximum);
}

namespace {

// "Frost Glass" goes on with the generator where the run before left it;
// every other effect that draws random numbers seeds the generator with the
// tick count first.
bool ContinuesTheSequence(const EffectRow& row) {
  return std::strcmp(row.label, "Frost Glass") == 0;
}

}  // namespace

void Shell::RunCurrentEffect() {
  const EffectRow* row = FindEffect(currentEffectId);
  if (row && row->valueLabel) valueLabel = row->valueLabel(slider.position);
  if (row && row->kind == RunKind::Blend && !blendImage) {
    if (requestBlendPicture) {
      blendImage = requestBlendPicture();
    } else {
      std::string path;
      blendImage = AskForPicture(RequesterKind::Second, &path);
      if (blendImage) blendPath = std::move(path);
    }
  }
  shownStep.reset();
  if (!originalImage) {
    resultImage.reset();
    if (row && row->kind == RunKind::Ascii) asciiText.clear();
    WriteTime(0);
    return;
  }
  if (!resultImage) resultImage.emplace();
  RunSettings settings = runSettings;
  settings.generator = generatorState;
  // A random run is given, as its seed, the one number its draws depend on:
  // the tick count it seeds with, or the generator's state for the effect
  // that goes on with it. Its step then replays the same picture.
  if (row && (row->takes & kTakesRandom) && !settings.seed)
    settings.seed = ContinuesTheSequence(*row) ? generatorState : MillisecondClock();
  const std::optional<std::uint32_t> seed = settings.seed;
  RunContext run(std::move(settings));
  if (row && row->kind == RunKind::Ascii) {
    AsciiOutcome ascii = ApplyAscii(*originalImage, run);
    asciiText = std::move(ascii.text);
    // The result view shows the picture unchanged.
    ApplyStep({}, *originalImage, *resultImage, run);
    WriteTime(ascii.elapsed);
  } else {
    const EffectStep step{row, slider.position, workingColor, blendImage ? &*blendImage : nullptr};
    WriteTime(ApplyStep(step, *originalImage, *resultImage, run).elapsed);
    // A blend without its second picture leaves the picture unchanged.
    if (row && (row->kind != RunKind::Blend || blendImage)) {
      shownStep = RecipeStep{row, slider.position, workingColor, std::nullopt,
                             row->kind == RunKind::Blend ? blendPath : std::string()};
      if (row->takes & kTakesRandom) shownStep->seed = seed;
      if (!(row->takes & kTakesColor)) shownStep->color = 0;
    }
  }
  generatorState = run.Generator().State();
}

void Shell::WriteTime(std::uint32_t elapsed) {
  lastElapsed = elapsed;
  timeLabel = "Time: " + std::to_string(elapsed) + " ms   ";
}

void Shell::CopyResultToOriginal() {
  if (shownStep) copiedSteps.push_back(*shownStep);
  // The result is now the original unchanged.
  shownStep.reset();
  // Copied into the original's own memory where the sizes agree.
  if (!resultImage) {
    originalImage.reset();
  } else if (originalImage) {
    *originalImage = *resultImage;
  } else {
    originalImage = resultImage;
  }
}

void Shell::TakeResultAsOriginal() {
  if (shownStep) copiedSteps.push_back(*shownStep);
  shownStep.reset();
  std::swap(originalImage, resultImage);
  if (!originalImage) resultImage.reset();
}

Shell::Kept Shell::Current() {
  Kept kept{std::move(originalImage), resultImage, origin, copiedSteps, shownStep};
  originalImage.reset();
  return kept;
}

void Shell::Restore(Kept kept) {
  originalImage = std::move(kept.original);
  resultImage = std::move(kept.result);
  origin = std::move(kept.origin);
  copiedSteps = std::move(kept.copiedSteps);
  shownStep = std::move(kept.shownStep);
}

void Shell::KeepOriginalForUndo() {
  if (undo_.size() == kHistorySteps) undo_.pop_front();
  undo_.push_back(Current());
  redo_.clear();
}

bool Shell::SwapWithNewest(std::deque<Kept>& from, std::deque<Kept>& to) {
  if (from.empty()) return false;
  to.push_back(Current());
  Restore(std::move(from.back()));
  from.pop_back();
  return true;
}

bool Shell::UndoOriginal() { return SwapWithNewest(undo_, redo_); }

bool Shell::RedoOriginal() { return SwapWithNewest(redo_, undo_); }

namespace {

// The decimal number at the start of a field, wrapping at 2^32 like the sum
// it goes into, so that no digit string can overflow.
std::uint32_t FieldNumber(std::string_view text) {
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

PackedColor Shell::ApplyColorFields(std::string_view red, std::string_view green,
                                    std::string_view blue) {
  const std::uint32_t r = FieldNumber(red);
  const std::uint32_t g = FieldNumber(green);
  const std::uint32_t b = FieldNumber(blue);
  workingColor = r + 256u * g + 65536u * b;
  return workingColor;
}

void Shell::TogglePicker() { pickerMode ^= 1; }

bool Shell::PickResultColor(int x, int y) {
  if (pickerMode != 1 || !resultImage) return false;
  const RowBuffer& pixels = resultImage->pixels;
  if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) return false;
  const std::uint8_t* at = pixels.At(x, pixels.height - 1 - y);
  workingColor = PackColor(at[2], at[1], at[0]);
  return true;
}

}  // namespace rfx
