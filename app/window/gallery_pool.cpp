// SPDX-License-Identifier: MIT
#include "app/window/gallery_pool.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace rfx {

struct GalleryPool::Impl {
  const int cores = tbb::info::default_concurrency();
  tbb::global_control allowance{tbb::global_control::max_allowed_parallelism,
                                static_cast<std::size_t>(cores) + 1};
  // One slot more, kept for the GUI thread to wait in when the pool goes.
  tbb::task_arena arena{cores + 1, 1};
  tbb::task_group group;
  tbb::enumerable_thread_specific<Picture> scratch;
};

GalleryPool::GalleryPool() : impl_(std::make_unique<Impl>()) {}

GalleryPool::~GalleryPool() {
  impl_->arena.execute([this] { impl_->group.wait(); });
}

void GalleryPool::Start(int count, std::function<void(int i, Picture& scratch)> each) {
  impl_->arena.enqueue(impl_->group.defer([this, count, each = std::move(each)] {
    tbb::parallel_for(0, count, [&](int i) {
      // The thread's scratch picture is in use until each(i) returns: while
      // it waits for bands of its own, the thread takes no other call.
      tbb::this_task_arena::isolate([&] { each(i, impl_->scratch.local()); });
    });
  }));
}

}  // namespace rfx
