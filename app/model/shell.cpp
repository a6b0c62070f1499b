// SPDX-License-Identifier: MIT
#include "app/model/shell.h"

#include <algorithm>
#include <vector>

#include "app/model/step.h"

namespace rfx {

// Carries out menu choices, effect runs, undo and color picking on one set of pictures and control
// values, and leaves it to the caller to show the outcome. A menu choice stores the id that a
// later run looks up, so choosing an effect only prepares the slider and the apply state. The run
// then reads the original and writes the result, and effects stack only once a result is made the
// original. CopyResultToOriginal records no history, so a caller that wants the step undoable
// calls KeepOriginalForUndo first.
void Shell::ChooseMenuItem(int id) {
  currentEffectId = id;
  if (id == kOpenItemId) OpenPicture();
  if (id == kSaveItemId) SaveResult();
  if (id >= kFirstEffectId) SelectEffect(id);
}

void Shell::OpenPicture() {
  std::optional<Picture> picture = AskForPicture();
  if (!picture) return;
  // Reached only with a picture in hand, so a cancelled or failed open leaves the original and
  // both histories as they were.
  KeepOriginalForUndo();
  originalImage = std::move(picture);
}

void Shell::SaveResult() {
  const std::string path = files.askPath ? files.askPath(RequesterKind::Save) : std::string();
  if (path.empty()) return;
  if (resultImage && files.save) files.save(path, *resultImage);
}

std::optional<Picture> Shell::AskForPicture() {
  const std::string path = files.askPath ? files.askPath(RequesterKind::Open) : std::string();
  if (path.empty() || !files.load) return std::nullopt;
  return files.load(path);
}

bool Shell::ChooseSecondPicture() {
  std::optional<Picture> picture = AskForPicture();
  if (!picture) return false;
  blendImage = std::move(picture);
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
  // A position within the new range is kept: with a maximum of 50, 80 becomes 50 but 30 stays 30.
  slider.position = std::min(slider.position, slider.maximum);
}

void Shell::SetSliderPosition(int position) {
  slider.position = std::clamp(position, 0, slider.maximum);
}

void Shell::RunCurrentEffect() {
  const EffectRow* row = FindEffect(currentEffectId);
  if (row && row->valueLabel) valueLabel = row->valueLabel(slider.position);
  if (row && row->kind == RunKind::Blend && !blendImage) {
    // Once held, the picture serves later blend runs without asking again. If none is given, the
    // step below gets a null pointer and the next blend run asks anew.
    blendImage = requestBlendPicture ? requestBlendPicture() : AskForPicture();
  }
  if (!originalImage) {
    resultImage.reset();
    if (row && row->kind == RunKind::Ascii) asciiText.clear();
    WriteTime(0);
    return;
  }
  if (!resultImage) resultImage.emplace();
  RunSettings settings = runSettings;
  settings.generator = generatorState;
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
  }
  // The next run starts from this state, so random numbers continue from run to run instead of
  // repeating.
  generatorState = run.Generator().State();
}

void Shell::WriteTime(std::uint32_t elapsed) {
  lastElapsed = elapsed;
  timeLabel = "Time: " + std::to_string(elapsed) + " ms   ";
}

void Shell::CopyResultToOriginal() {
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
  std::swap(originalImage, resultImage);
  // Without a result, the swap has moved the original into its place; dropping it leaves both
  // empty.
  if (!originalImage) resultImage.reset();
}

void Shell::KeepOriginalForUndo() {
  if (undo_.size() == kHistorySteps) undo_.pop_front();
  // An empty original is recorded too, so undoing the first open brings back the state without a
  // picture.
  undo_.push_back(std::move(originalImage));
  originalImage.reset();
  redo_.clear();
}

namespace {

// Moves the original picture onto one history and the newest picture of the
// other back into its place.
bool SwapWithNewest(std::optional<Picture>& original, std::deque<std::optional<Picture>>& from,
                    std::deque<std::optional<Picture>>& to) {
  // Each swap takes one entry and adds one, so the two histories together never outgrow the limit
  // set when recording.
  if (from.empty()) return false;
  to.push_back(std::move(original));
  original = std::move(from.back());
  from.pop_back();
  return true;
}

}  // namespace

bool Shell::UndoOriginal() { return SwapWithNewest(originalImage, undo_, redo_); }

bool Shell::RedoOriginal() { return SwapWithNewest(originalImage, redo_, undo_); }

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
  // Fields are not limited to 255 here: a red of 300 leaves 44 in red and carries 1 into green.
  workingColor = r + 256u * g + 65536u * b;
  return workingColor;
}

void Shell::TogglePicker() { pickerMode ^= 1; }

bool Shell::PickResultColor(int x, int y) {
  if (pickerMode != 1 || !resultImage) return false;
  const RowBuffer& pixels = resultImage->pixels;
  if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) return false;
  // Rows are stored bottom up while y counts from the top: at height 300, y = 0 reads row 299.
  const std::uint8_t* at = pixels.At(x, pixels.height - 1 - y);
  workingColor = PackColor(at[2], at[1], at[0]);
  return true;
}

}  // namespace rfx
