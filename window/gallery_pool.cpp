// SPDX-License-Identifier: MIT
#include "window/gallery_pool.h"

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/scratch.h"

namespace rfx {

struct GalleryPool::Impl {
  const int cores = tbb::info::default_concurrency();
  tbb::global_control allowance{tbb::global_control::max_allowed_parallelism,
                                static_cast<std::size_t>(cores) + 1};
  // One slot more, kept for the GUI thread to wait in when the pool goes.
  tbb::task_arena arena{cores + 1, 1};
  tbb::task_group group;
};

GalleryPool::GalleryPool() : impl_(std::make_unique<Impl>()) {}

GalleryPool::~GalleryPool() {
  impl_->arena.execute([this] { impl_->group.wait(); });
}

void GalleryPool::Start(int count, int width, int height,
                        std::function<void(int i, Picture& scratch)> each) {
  impl_->arena.enqueue(impl_->group.defer([count, width, height, each = std::move(each)] {
    tbb::parallel_for(0, count, [&](int i) {
      // A picture of the call's own: a thread that waits inside each(i) may
      // take up another call meanwhile.
      ScratchPicture scratch(width, height);
      each(i, *scratch);
    });
  }));
}

}  // namespace rfx
