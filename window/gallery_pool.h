// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "core/picture.h"

namespace rfx {

// The gallery's share of the thread pool: an arena of as many workers as
// there are cores, so that the gallery never needs the GUI thread to finish
// its work (the pool is allowed one thread more than cores for it while the
// gallery lives); the window's own runs go on in the GUI thread's arena
// meanwhile. Kept apart from the toolkit's headers, whose "emit" keyword
// clashes with the pool's.
class GalleryPool {
 public:
  GalleryPool();
  ~GalleryPool();  // waits for the work started
  GalleryPool(const GalleryPool&) = delete;
  GalleryPool& operator=(const GalleryPool&) = delete;

  // Calls each(i, scratch) for i = 0 .. count-1 on the pool's threads and
  // returns at once. scratch is a width x height picture of each call's own
  // (from the process's scratch store, given back after the call).
  void Start(int count, int width, int height, std::function<void(int i, Picture& scratch)> each);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rfx
