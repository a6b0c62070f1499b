// SPDX-License-Identifier: MIT
#include "core/context.h"

#include <algorithm>
#include <cstring>

#include "core/run.h"

namespace rfx {

// Moves pixels between source and target pictures for the effect frames, and looks after targets
// whose starting copy is put off. The state they share is the target's startsAs_: Settle turns it
// into a real copy, while TargetMemory and BlockFrame clear it to write straight into the target's
// memory and put it back when the run is cancelled. Rows are stored bottom-up with three bytes a
// pixel, so code that works in top-down lines has to convert them.
void DrawingContext::Settle() const {
  if (!startsAs_) return;
  const Picture* from = startsAs_;
  startsAs_ = nullptr;
  if (!picture_) return;
  // At equal size only the pixel bytes are copied, and the picture's other members stay as they
  // are.
  if (picture_->Width() == from->Width() && picture_->Height() == from->Height())
    picture_->pixels.bytes = from->pixels.bytes;
  else
    *picture_ = *from;
}

TargetMemory::TargetMemory(const DrawingContext& target, int width, int height, const Picture* read,
                           const Picture* alsoRead)
    : target_(target) {
  Picture* picture = target.picture_;
  if (!picture || picture == read || picture == alsoRead) return;
  if (picture->Width() != width || picture->Height() != height) return;
  if (CurrentRun().Cancellable() && !target.startsAs_) return;
  picture_ = picture;
  // Remembered here because DropPendingCopy and StartAsCopyOf clear the target's own pointer,
  // which GiveBack must restore.
  pending_ = target.startsAs_;
}

RowBuffer& TargetMemory::DropPendingCopy() {
  target_.startsAs_ = nullptr;
  return picture_->pixels;
}

RowBuffer& TargetMemory::StartAsCopyOf(const Picture& source) {
  target_.startsAs_ = nullptr;
  picture_->pixels.bytes = source.pixels.bytes;
  return picture_->pixels;
}

void TargetMemory::GiveBack() {
  if (picture_) target_.startsAs_ = pending_;
}

namespace frame {

const Picture* Source(const DrawingContext& source, int* outLines) {
  int w = 0, h = 0;
  const Picture* picture = ReadSourceRows(source, w, h);
  if (outLines) *outLines = 0;
  return picture && w > 0 && h > 0 ? picture : nullptr;
}

Result Finish(const DrawingContext& target, TargetMemory& direct, const RowBuffer* result,
              int* outLines, int lines) {
  // Tested before anything is written: a result in a separate buffer is simply dropped, and the
  // target has not been touched.
  if (CurrentRun().Cancelled()) {
    direct.GiveBack();
    if (outLines) *outLines = 0;
    return E_FAIL;
  }
  if (result) WriteTargetRows(target, *result);
  if (outLines) *outLines = lines;
  return S_OK;
}

}  // namespace frame

BlockFrame::BlockFrame(const DrawingContext& target, const DrawingContext& source)
    : target_(target), source_(source), from_(source.picture()), pending_(target.startsAs_) {
  if (CurrentRun().Cancellable() && !target.startsAs_ && target.picture_)
    copy_ = std::make_unique<TargetCopy>(*target.picture_);
}

bool BlockFrame::CanWriteWholeTarget() const {
  const Picture* from = Source();
  // The temporary only tests the conditions. Its constructor changes nothing, so asking does not
  // drop the pending copy.
  return from && !copy_ && TargetMemory(target_, from->Width(), from->Height(), from);
}

RowBuffer* BlockFrame::WholeTarget() {
  const Picture* from = Source();
  if (!from || copy_) return nullptr;
  whole_.emplace(target_, from->Width(), from->Height(), from);
  return *whole_ ? &whole_->DropPendingCopy() : nullptr;
}

Result BlockFrame::Finish(Result result) {
  if (CurrentRun().Cancelled()) {
    // Blocks placed on a pending target made its copy first: it stands for
    // that copy again. A copy of a target that is not pending is dropped.
    target_.startsAs_ = pending_;
    return E_FAIL;
  }
  // Reached only by a run that was not cancelled, so the target changes in one step or not at all.
  if (copy_) *target_.picture_ = std::move(copy_->picture);
  if (!whole_) {
    // Blocks are placed in one go: the run is done when they are.
    CurrentRun().StartPass(1);
    CurrentRun().AddRows(1);
  }
  return result;
}

const Picture* ReadSourceRows(const DrawingContext& source, int& outWidth, int& outHeight) {
  const Picture* picture = source.picture();
  if (!picture || picture->pixels.Empty()) return nullptr;
  outWidth = picture->Width();
  outHeight = picture->Height();
  return picture;
}

int ReadPixelRows(const Picture& picture, RowBuffer& buffer, int lines) {
  const RowBuffer& from = picture.pixels;
  // Limits the count to the rows both sides have; a differing width copies nothing and returns 0.
  lines = std::min({lines, from.height, buffer.height});
  if (lines <= 0 || buffer.width != from.width) return 0;
  const int pixelBytes = 3 * from.width;
  for (int r = 0; r < lines; ++r) {
    std::memcpy(buffer.Row(r), from.Row(r), pixelBytes);
    // Clears the padding: at width 5 and a stride of 16, 15 bytes are pixels and one is set to 0.
    std::memset(buffer.Row(r) + pixelBytes, 0, buffer.stride - pixelBytes);
  }
  return lines;
}

void WriteTargetRows(const DrawingContext& target, const RowBuffer& buffer) {
  // Makes a pending copy first, so pixels the buffer does not cover keep the picture the target
  // stands for.
  Picture* picture = target.picture();
  if (!picture || picture->pixels.Empty() || buffer.Empty()) return;
  RowBuffer& to = picture->pixels;
  // Buffer row r lands on target line h-1-r from the top, which is target
  // row H-h+r from the bottom.
  const int columns = std::min(buffer.width, to.width);
  for (int r = 0; r < buffer.height; ++r) {
    // Lines up the top edges: 6 rows on a target of 10 fill rows 4 to 9, while of 12 rows the
    // first two give -2 and -1 and are skipped.
    const int row = to.height - buffer.height + r;
    if (row < 0 || row >= to.height) continue;
    std::memcpy(to.Row(row), buffer.Row(r), 3 * static_cast<std::size_t>(columns));
  }
}

void CopyBlock(const DrawingContext& target, int targetX, int targetY, int width, int height,
               const DrawingContext& source, int sourceX, int sourceY, bool mirrorX, bool mirrorY) {
  Picture* to = target.picture();
  const Picture* from = source.picture();
  if (!to || !from || width <= 0 || height <= 0) return;
  const int tw = to->Width(), th = to->Height();
  const int sw = from->Width(), sh = from->Height();
  for (int j = 0; j < height; ++j) {
    // Wider than int, so a position near the int limit plus an offset cannot overflow before the
    // range test.
    const long long ty = static_cast<long long>(targetY) + j;
    // Mirrored with a height of 4, j = 0 reads line sourceY + 3 and j = 3 reads sourceY.
    const long long sy = static_cast<long long>(sourceY) + (mirrorY ? height - 1 - j : j);
    if (ty < 0 || ty >= th || sy < 0 || sy >= sh) continue;
    std::uint8_t* toRow = to->pixels.Row(th - 1 - static_cast<int>(ty));
    const std::uint8_t* fromRow = from->pixels.Row(sh - 1 - static_cast<int>(sy));
    for (int i = 0; i < width; ++i) {
      const long long tx = static_cast<long long>(targetX) + i;
      const long long sx = static_cast<long long>(sourceX) + (mirrorX ? width - 1 - i : i);
      if (tx < 0 || tx >= tw || sx < 0 || sx >= sw) continue;
      std::memcpy(toRow + 3 * tx, fromRow + 3 * sx, 3);
    }
  }
}

}  // namespace rfx
