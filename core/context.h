// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/parallel.h"
#include "core/picture.h"
#include "core/run.h"

namespace rfx {

// What an effect reads from or writes to. As a source it holds one picture or
// none; as a target it is the picture written on (none: every write is lost).
//
// A target may start out pending: its picture has the right size but its
// pixels are not set yet and stand for a copy of another picture. A frame
// that writes every pixel drops the pending copy and no copy is ever made;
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
  // Makes a pending copy now (the shell does, after a routine that left
  // its target alone).
  void Settle() const;

 private:
  friend class TargetMemory;
  friend class BlockFrame;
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
// picture it stores 0 lines and fails, leaving the target alone, and so it
// does when the run in force is cancelled while the routine computes. They
// differ in the buffers the routine works on, and hand it exactly those:
//
//  (a) RunInPlace: one buffer that starts as the source and is changed in
//      place, in the routine's own order of visiting. Where the target has
//      the source's size this is the target picture's own memory.
//  (b) RunFromSource / RunRowsFromSource / MapPixels: the untouched source
//      and a result that the routine writes completely. Where the target has
//      the source's size the source is read where it lies and the result is
//      the target's memory, so nothing is copied at all. RunFromTwoSources
//      is the same for the two pictures of the blends.
//  (c) PlaceBlocks: block copies onto a target that starts as the source.
//
// A target of another size, none, or the source itself gets a buffer of its
// own that is then written clipped, as WriteTargetRows does. A routine that
// needs the picture's size for its set-up before its frame runs that set-up
// inside WithSourceSize.

// The target's own memory, for a frame that computes straight into it: the
// target has the given size and is none of the pictures read. In a run that
// can be cancelled only a pending target qualifies, since only its old
// contents (a copy still to be made) can be given back.
class TargetMemory {
 public:
  TargetMemory(const DrawingContext& target, int width, int height, const Picture* read,
               const Picture* alsoRead = nullptr);
  explicit operator bool() const { return picture_ != nullptr; }
  // For a routine that writes every pixel: the pending copy is dropped.
  RowBuffer& DropPendingCopy();
  // For a routine that changes the source in place: the target becomes a
  // copy of it.
  RowBuffer& StartAsCopyOf(const Picture& source);
  // After a cancelled run: the target is what it was before the frame.
  void GiveBack();

 private:
  const DrawingContext& target_;
  Picture* picture_ = nullptr;
  const Picture* pending_ = nullptr;
};

namespace frame {

// The source picture, or nullptr (with 0 lines stored) when there is none
// to read.
const Picture* Source(const DrawingContext& source, int* outLines);

// The end of every frame: a cancelled run gives the target back, stores 0
// lines and fails; otherwise the result buffer (if the routine did not
// write the target's memory) is written onto the target and the line count
// stored.
Result Finish(const DrawingContext& target, TargetMemory& direct, const RowBuffer* result,
              int* outLines, int lines);

}  // namespace frame

// For a routine that sets up from the picture's size before its frame:
// setUp(width, height) runs, and gives the result, only when there is a
// source picture; otherwise 0 lines are stored and the call fails.
template <class SetUp>
Result WithSourceSize(const DrawingContext& source, int* outLines, SetUp&& setUp) {
  const Picture* picture = source.picture();
  if (!picture || picture->pixels.Empty()) {
    if (outLines) *outLines = 0;
    return E_FAIL;
  }
  return setUp(picture->Width(), picture->Height());
}

namespace frame {

// The result of a frame, w x h: compute(result) on the target's memory where
// it can be, else on a buffer of its own that is then written onto the
// target. With startsAs the result starts as a copy of that picture;
// otherwise its pixels are unset and the routine writes every one.
template <class Compute>
Result Into(const DrawingContext& target, int w, int h, const Picture* read,
            const Picture* alsoRead, const Picture* startsAs, int* outLines, Compute&& compute) {
  TargetMemory direct(target, w, h, read, alsoRead);
  if (direct) {
    compute(startsAs ? direct.StartAsCopyOf(*startsAs) : direct.DropPendingCopy());
    return Finish(target, direct, nullptr, outLines, h);
  }
  RowBuffer result = RowBuffer::ForOverwrite(w, h);
  if (startsAs) ReadPixelRows(*startsAs, result, h);
  compute(result);
  return Finish(target, direct, &result, outLines, h);
}

// The frame of one source: compute(source, result) on a result of the
// source's size.
template <class Compute>
Result OneSource(const DrawingContext& target, const DrawingContext& source, int* outLines,
                 bool startsAsSource, Compute&& compute) {
  const Picture* picture = Source(source, outLines);
  if (!picture) return E_FAIL;
  return Into(target, picture->Width(), picture->Height(), picture, nullptr,
              startsAsSource ? picture : nullptr, outLines,
              [&](RowBuffer& result) { compute(*picture, result); });
}

}  // namespace frame

// (a) compute(RowBuffer& pixels).
template <class Compute>
Result RunInPlace(const DrawingContext& target, const DrawingContext& source, int* outLines,
                  Compute&& compute) {
  return frame::OneSource(target, source, outLines, true,
                          [&](const Picture&, RowBuffer& pixels) { compute(pixels); });
}

// (b) compute(const RowBuffer& source, RowBuffer& result): result has the
// source's size and its pixels are unset; the routine writes every one.
template <class Compute>
Result RunFromSource(const DrawingContext& target, const DrawingContext& source, int* outLines,
                     Compute&& compute) {
  return frame::OneSource(
      target, source, outLines, false,
      [&](const Picture& picture, RowBuffer& result) { compute(picture.pixels, result); });
}

// (b) with rows that depend on the source alone: rows(source, result, begin,
// end) writes result rows begin..end-1 completely, in bands over the run's
// threads.
template <class Rows>
Result RunRowsFromSource(const DrawingContext& target, const DrawingContext& source, int* outLines,
                         Rows&& rows) {
  return RunFromSource(target, source, outLines, [&](const RowBuffer& from, RowBuffer& result) {
    ForEachRowBand(from.height, from.width,
                   [&](int begin, int end) { rows(from, result, begin, end); });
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

// (b) of two pictures, on the common w x h rectangle of the smaller width
// and height (columns 0..w-1, rows 0..h-1 of each): compute(source, second,
// result) writes every pixel of the w x h result. Both pictures are only
// read, where they lie, each at its own stride.
template <class Compute>
Result RunFromTwoSources(const DrawingContext& target, const DrawingContext& source,
                         const DrawingContext& second, int* outLines, Compute&& compute) {
  const Picture* first = frame::Source(source, outLines);
  const Picture* other = frame::Source(second, outLines);
  if (!first || !other) return E_FAIL;
  const int w = std::min(first->Width(), other->Width());
  const int h = std::min(first->Height(), other->Height());
  return frame::Into(target, w, h, first, other, nullptr, outLines,
                     [&](RowBuffer& result) { compute(first->pixels, other->pixels, result); });
}

// What a routine of way (c) works with: the source, and the target that
// starts as the source. In a run that can be cancelled, a target that is
// not pending gets its blocks on a copy of its own, which replaces it only
// when the run goes to its end.
class BlockFrame {
 public:
  BlockFrame(const DrawingContext& target, const DrawingContext& source);

  // The source picture, or nullptr.
  const Picture* Source() const { return from_ && !from_->pixels.Empty() ? from_ : nullptr; }
  // The target picture (its start as the source made first), or nullptr.
  const Picture* Target() const { return Onto().picture(); }
  // Whether WholeTarget would give the target's memory.
  bool CanWriteWholeTarget() const;
  // The target's memory for a routine that writes all of it from the source
  // (which has its size), or nullptr; its start as the source is not made.
  RowBuffer* WholeTarget();
  // Copies a block of the source onto the target, as CopyBlock does.
  void Copy(int targetX, int targetY, int width, int height, int sourceX, int sourceY,
            bool mirrorX = false, bool mirrorY = false) const {
    CopyBlock(Onto(), targetX, targetY, width, height, source_, sourceX, sourceY, mirrorX, mirrorY);
  }
  // The end of the frame: a cancelled run gives the target back and fails;
  // otherwise the blocks placed on a copy go onto the target.
  Result Finish(Result result);

 private:
  const DrawingContext& Onto() const { return copy_ ? copy_->context : target_; }

  struct TargetCopy {
    explicit TargetCopy(const Picture& picture) : picture(picture), context(&this->picture) {}
    Picture picture;
    DrawingContext context;
  };
  const DrawingContext& target_;
  const DrawingContext& source_;
  const Picture* from_;
  const Picture* pending_;  // what the target stood for a copy of, to give back
  std::optional<TargetMemory> whole_;
  std::unique_ptr<TargetCopy> copy_;
};

// (c) place(BlockFrame&) places the blocks and returns the routine's
// result. A run cancelled before or while the blocks are placed fails and
// leaves the target as it was.
template <class Place>
Result PlaceBlocks(const DrawingContext& target, const DrawingContext& source, Place&& place) {
  if (CurrentRun().Cancelled()) return E_FAIL;
  BlockFrame frame(target, source);
  return frame.Finish(place(frame));
}

}  // namespace rfx
