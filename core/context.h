// SPDX-License-Identifier: MIT
#pragma once

#include <type_traits>

#include "core/parallel.h"
#include "core/picture.h"
#include "core/progress.h"

namespace rfx {

// What an effect reads from or writes to. As a source it holds one picture or
// none; as a target it is the picture written on (none: every write is lost).
//
// A target may start out pending: its picture has the right size but its
// pixels are not set yet and stand for a copy of another picture. Whoever
// writes every pixel takes it with ForOverwrite and no copy is ever made;
// any other use (picture(), Settle) makes the copy first. The shell hands
// its result picture over this way, so that a routine that writes the
// whole picture costs no copy of the original.
class DrawingContext {
 public:
  DrawingContext() = default;
  explicit DrawingContext(Picture* picture) : picture_(picture) {}
  explicit DrawingContext(const Picture* picture) : picture_(const_cast<Picture*>(picture)) {}
  // A pending target: picture (already sized like startsAs) stands for a
  // copy of startsAs until it is used.
  DrawingContext(Picture* picture, const Picture* startsAs)
      : picture_(picture), startsAs_(picture && startsAs != picture ? startsAs : nullptr) {}
  DrawingContext(const DrawingContext&) = delete;
  DrawingContext& operator=(const DrawingContext&) = delete;

  // The picture, its pending copy made first.
  Picture* picture() const {
    Settle();
    return picture_;
  }
  // The picture for a caller that writes every one of its pixels: a pending
  // copy is dropped instead of made.
  Picture* ForOverwrite() const {
    startsAs_ = nullptr;
    return picture_;
  }
  // Makes a pending copy now (the shell does, after a routine that left
  // its target alone).
  void Settle() const;
  // The picture as it is, pending or not, for the frames to decide with.
  Picture* Unsettled() const { return picture_; }
  // The picture a pending target stands for a copy of, or nullptr.
  const Picture* PendingCopyOf() const { return startsAs_; }

 private:
  Picture* picture_ = nullptr;
  mutable const Picture* startsAs_ = nullptr;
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

// The frames of the effects. Each reads the source, lets the routine
// compute, writes the target and stores the line count; with no source
// picture it stores 0 lines and fails, leaving the target alone. They differ
// in the buffers the routine works on, and hand it exactly those:
//
//  (a) RunInPlace: one buffer that starts as the source and is changed in
//      place, in the routine's own order of visiting. Where the target has
//      the source's size this is the target picture's own memory.
//  (b) RunFromSource / RunRowsFromSource / MapPixels: the untouched source
//      and a result that the routine writes completely. Where the target has
//      the source's size the source is read where it lies and the result is
//      the target's memory, so nothing is copied at all.
//  (c) the block copies (CopyBlock) on a target that starts as the source.
//
// A target of another size, none, or the source itself gets a buffer of its
// own that is then written clipped, as WriteTargetRows does.

// The target's picture when the routine can work on it directly: the
// source's size and not the source itself.
Picture* DirectTarget(const DrawingContext& target, const Picture& source);

// The first step of every frame: the source picture, or nullptr (with 0
// lines stored) when there is none to read.
inline const Picture* FrameSource(const DrawingContext& source, int* outLines) {
  int w = 0, h = 0;
  const Picture* picture = ReadSourceRows(source, w, h);
  if (outLines) *outLines = 0;
  return picture && w > 0 && h > 0 ? picture : nullptr;
}

// (a) compute(RowBuffer& pixels).
template <class Compute>
Result RunInPlace(const DrawingContext& target, const DrawingContext& source, int* outLines,
                  Compute&& compute) {
  const Picture* picture = FrameSource(source, outLines);
  if (!picture) return E_FAIL;
  const int w = picture->Width(), h = picture->Height();
  if (Picture* direct = DirectTarget(target, *picture)) {
    if (target.PendingCopyOf() == picture) {
      target.Settle();
    } else {
      target.ForOverwrite();
      direct->pixels.bytes = picture->pixels.bytes;
    }
    compute(direct->pixels);
  } else {
    RowBuffer pixels = RowBuffer::ForOverwrite(w, h);
    ReadPixelRows(*picture, pixels, h);
    compute(pixels);
    WriteTargetRows(target, pixels);
  }
  if (outLines) *outLines = h;
  return S_OK;
}

// (b) compute(const RowBuffer& source, RowBuffer& result): result has the
// source's size and its pixels are unset; the routine writes every one.
template <class Compute>
Result RunFromSource(const DrawingContext& target, const DrawingContext& source, int* outLines,
                     Compute&& compute) {
  const Picture* picture = FrameSource(source, outLines);
  if (!picture) return E_FAIL;
  const int w = picture->Width(), h = picture->Height();
  if (Picture* direct = DirectTarget(target, *picture)) {
    target.ForOverwrite();
    compute(picture->pixels, direct->pixels);
  } else {
    RowBuffer result = RowBuffer::ForOverwrite(w, h);
    compute(picture->pixels, result);
    WriteTargetRows(target, result);
  }
  if (outLines) *outLines = h;
  return S_OK;
}

// (b) with rows that depend on the source alone: rows(source, result, begin,
// end) writes result rows begin..end-1 completely. The rows are shared out
// in bands over the thread pool, and the progress hook hears of each band.
template <class Rows>
Result RunRowsFromSource(const DrawingContext& target, const DrawingContext& source, int* outLines,
                         Rows&& rows) {
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    StartProgress(from.height);
    ForEachRowBand(from.height, from.width, [&](int begin, int end) {
      rows(from, result, begin, end);
      AddProgress(end - begin);
    });
  });
}

// (b) pixel by pixel: map(const uint8_t* in, uint8_t* out) sets the three
// bytes of out from those of in, which no other pixel reads.
template <class Map>
Result MapPixels(const DrawingContext& target, const DrawingContext& source, int* outLines,
                 Map&& map) {
  return RunRowsFromSource(target, source, outLines,
                           [&](const RowBuffer& from, RowBuffer& result, int begin, int end) {
                             // A copy of its own per band: the bytes written
                             // could alias a shared map's captures, which would
                             // then be read again for every pixel.
                             std::remove_reference_t<Map> local = map;
                             for (int r = begin; r < end; ++r) {
                               const std::uint8_t* in = from.Row(r);
                               std::uint8_t* out = result.Row(r);
                               for (int x = 0; x < from.width; ++x, in += 3, out += 3)
                                 local(in, out);
                             }
                           });
}

}  // namespace rfx
