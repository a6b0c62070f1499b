// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "core/picture.h"

namespace rfx {

// The pictures runs are done with, kept for the runs that come next, one
// store for the whole process: the memory of a picture costs most the first
// time it is touched, so a loop of runs on pictures of one size pays for it
// once. rasterfx-cli, the library and the Python module all draw on it.
// What is kept is capped (ScratchLimit), and all of it is freed once no
// picture has been taken or given back for kScratchIdle.
inline constexpr std::chrono::milliseconds kScratchIdle{2000};

// The environment variable that sets the cap: a size as ParseByteSize reads it.
inline constexpr char kScratchLimitVariable[] = "RASTERFX_SCRATCH_LIMIT";

// A w x h picture whose pixels are about to be written: the smallest kept
// one that is large enough, or new memory.
Picture TakeScratch(int width, int height);

// Keeps a picture for a later TakeScratch. The longest kept go first when
// it would pass the cap; a picture larger than the cap is freed at once.
void GiveScratch(Picture&& picture);

// The cap on the bytes kept: RASTERFX_SCRATCH_LIMIT when it is set to a
// size, else an eighth of the machine's memory.
std::size_t ScratchLimit();
// Sets the cap; what is kept beyond it is freed at once. 0 keeps nothing.
void SetScratchLimit(std::size_t bytes);
// The bytes kept now.
std::size_t ScratchKept();

// A size in bytes: digits, then K, M or G (1024, 1024^2, 1024^3; any
// case, an optional "iB" or "B" after it); none when the text is not one.
std::optional<std::size_t> ParseByteSize(std::string_view text);

// A picture taken for a scope and given back at its end.
class ScratchPicture {
 public:
  ScratchPicture(int width, int height) : picture_(TakeScratch(width, height)) {}
  ~ScratchPicture() { GiveScratch(std::move(picture_)); }
  ScratchPicture(const ScratchPicture&) = delete;
  ScratchPicture& operator=(const ScratchPicture&) = delete;

  Picture& operator*() { return picture_; }
  Picture* operator->() { return &picture_; }
  const Picture& operator*() const { return picture_; }

 private:
  Picture picture_;
};

}  // namespace rfx
