// SPDX-License-Identifier: MIT
#pragma once

#include "core/picture.h"

namespace rfx {

// What an effect reads from or writes to. As a source it holds one picture or
// none; as a target it is the picture written on (none: every write is lost).
class DrawingContext {
 public:
  DrawingContext() = default;
  explicit DrawingContext(Picture* picture) : picture_(picture) {}
  explicit DrawingContext(const Picture* picture) : picture_(const_cast<Picture*>(picture)) {}

  Picture* picture() const { return picture_; }

 private:
  Picture* picture_ = nullptr;
};

// Queries the picture current in a source context. Returns nullptr when it
// holds none; otherwise stores its size and returns it.
const Picture* ReadSourceRows(const DrawingContext& source, int& outWidth, int& outHeight);

// The pixel read: copies rows 0..lines-1 of the picture into buffer (which
// must be sized for the picture's width and at least `lines` rows). The bytes
// past the pixels of each row are delivered as 0. Returns the rows copied.
int ReadPixelRows(const Picture& picture, RowBuffer& buffer, int lines);

// Places the whole buffer on the target with its top row at the target's top
// edge and its left column at the left edge, clipped to the target.
void WriteTargetRows(const DrawingContext& target, const RowBuffer& buffer);

// Copies a width x height block from source (sourceX, sourceY) to target
// (targetX, targetY), in top-down line coordinates. With mirrorX / mirrorY
// the block is read right to left / bottom to top. Only source pixels that
// exist are copied, and only onto target pixels that exist; a size of 0 or
// less copies nothing. Source and target may be the same picture only when
// the blocks do not overlap.
void CopyBlock(const DrawingContext& target, int targetX, int targetY, int width, int height,
               const DrawingContext& source, int sourceX, int sourceY, bool mirrorX = false,
               bool mirrorY = false);

// The standard frame of an effect: reads the source into one RowBuffer,
// lets compute change it, writes it to the target and stores the line count.
// With no source picture it stores 0 lines and fails, leaving the target alone.
template <class Compute>
Result RunFrame(const DrawingContext& target, const DrawingContext& source, int* outLines,
                Compute&& compute) {
  int w = 0, h = 0;
  const Picture* picture = ReadSourceRows(source, w, h);
  if (outLines) *outLines = 0;
  if (!picture || w <= 0 || h <= 0) return E_FAIL;
  RowBuffer pixels(w, h);
  int lines = ReadPixelRows(*picture, pixels, h);
  if (lines == 0) return E_FAIL;
  compute(pixels);
  WriteTargetRows(target, pixels);
  if (outLines) *outLines = lines;
  return S_OK;
}

}  // namespace rfx
