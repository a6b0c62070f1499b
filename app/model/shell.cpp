// SPDX-License-Identifier: MIT
#include "app/model/shell.h"

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "effects/other/other.h"

namespace rfx {

void Shell::ChooseMenuItem(int id) {
  currentEffectId = id;
  if (id == kOpenItemId) OpenPicture();
  if (id == kSaveItemId) SaveResult();
  if (id >= kFirstEffectId) SelectEffect(id);
}

void Shell::OpenPicture() {
  const std::string path = files.askPath ? files.askPath(RequesterKind::Open) : std::string();
  if (path.empty() || !files.load) return;
  std::optional<Picture> picture = files.load(path);
  if (!picture) return;
  KeepOriginalForUndo();
  originalImage = std::move(picture);
}

void Shell::SaveResult() {
  const std::string path = files.askPath ? files.askPath(RequesterKind::Save) : std::string();
  if (path.empty()) return;
  if (resultImage && files.save) files.save(path, *resultImage);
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

void Shell::RunCurrentEffect() {
  // The result keeps its memory from run to run; its pixels are set by the
  // routine, or made a copy of the original where the routine leaves them.
  if (!originalImage) {
    resultImage.reset();
  } else {
    if (!resultImage) resultImage.emplace();
    resultImage->pixels.ReshapeForOverwrite(originalImage->Width(), originalImage->Height());
  }
  const DrawingContext target(resultImage ? &*resultImage : nullptr,
                              originalImage ? &*originalImage : nullptr);
  const EffectRow* row = FindEffect(currentEffectId);
  if (!row) {
    WriteTime(0);
  } else {
    switch (row->kind) {
      case RunKind::Standard:
        RunStandard(*row, target);
        break;
      case RunKind::Blend:
        RunBlend(*row, target);
        break;
      case RunKind::Ascii:
        RunAscii(target);
        break;
    }
  }
  target.Settle();
}

void Shell::RunStandard(const EffectRow& row, const DrawingContext& target, const Picture* second) {
  const int s = slider.position;
  if (row.valueLabel) valueLabel = row.valueLabel(s);
  const Picture* result = target.Unsettled();
  const DrawingContext source(originalImage ? &*originalImage : nullptr);
  const DrawingContext secondContext(second);
  int lines = 0;
  const EffectCall call{target,
                        source,
                        secondContext,
                        s,
                        workingColor,
                        result ? result->Width() : 0,
                        result ? result->Height() : 0,
                        &lines};
  const std::uint32_t t0 = MillisecondClock();
  row.run(call);
  WriteTime(MillisecondClock() - t0);
}

void Shell::RunBlend(const EffectRow& row, const DrawingContext& target) {
  if (!blendImage) {
    if (requestBlendPicture) {
      blendImage = requestBlendPicture();
    } else if (files.askPath) {
      const std::string path = files.askPath(RequesterKind::Open);
      if (!path.empty() && files.load) blendImage = files.load(path);
    }
  }
  RunStandard(row, target, blendImage ? &*blendImage : nullptr);
}

void Shell::RunAscii(const DrawingContext& target) {
  int count = 0;
  {
    const DrawingContext context(originalImage ? &*originalImage : nullptr);
    FxAsciiSize(context, &count);
  }
  std::vector<char> text(static_cast<std::size_t>(std::max(count, 0)) + 1, ' ');
  text.back() = 0;
  int lines = 0;
  const std::uint32_t t0 = MillisecondClock();
  FxAscii(target, text.data(), &lines);
  const std::uint32_t elapsed = MillisecondClock() - t0;
  asciiText = text.data();
  WriteTime(elapsed);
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
  if (!originalImage) resultImage.reset();
}

void Shell::KeepOriginalForUndo() {
  if (undo_.size() == kHistorySteps) undo_.pop_front();
  undo_.push_back(std::move(originalImage));
  originalImage.reset();
  redo_.clear();
}

namespace {

// Moves the original picture onto one history and the newest picture of the
// other back into its place.
bool SwapWithNewest(std::optional<Picture>& original, std::deque<std::optional<Picture>>& from,
                    std::deque<std::optional<Picture>>& to) {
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
