// SPDX-License-Identifier: MIT
#include "core/picture.h"

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rfx {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block lives among the allocator's own pages.
constexpr std::size_t kHugeBlock = 2 * kHugePage;

std::size_t HugeSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// A row's bytes, padded, are counted in an int: a wider picture cannot be
// held, whatever memory there is.
void CheckWidth(int w) {
  if (w > (INT_MAX - 3) / 3) throw std::bad_alloc();
}

}  // namespace

void* AllocatePixelMemory(std::size_t bytes) {
  if (bytes < kHugeBlock) return ::operator new(bytes);
  void* memory = std::aligned_alloc(kHugePage, HugeSize(bytes));
  if (!memory) throw std::bad_alloc();
  // Only advice: where huge pages are off this changes nothing.
  madvise(memory, HugeSize(bytes), MADV_HUGEPAGE);
  return memory;
}

void FreePixelMemory(void* memory, std::size_t bytes) noexcept {
  if (bytes < kHugeBlock) {
    ::operator delete(memory);
  } else {
    std::free(memory);
  }
}

RowBuffer::RowBuffer(int w, int h) {
  if (w <= 0 || h <= 0) return;
  CheckWidth(w);
  width = w;
  height = h;
  stride = RowStride(w);
  bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
}

RowBuffer RowBuffer::ForOverwrite(int w, int h) {
  RowBuffer buffer;
  buffer.ReshapeForOverwrite(w, h);
  return buffer;
}

void RowBuffer::ReshapeForOverwrite(int w, int h) {
  if (w <= 0 || h <= 0) {
    *this = RowBuffer();
    return;
  }
  CheckWidth(w);
  width = w;
  height = h;
  stride = RowStride(w);
  bytes.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  const int pixelBytes = 3 * w;
  if (stride == pixelBytes) return;
  for (int r = 0; r < h; ++r)
    std::memset(Row(r) + pixelBytes, 0, static_cast<std::size_t>(stride - pixelBytes));
}

}  // namespace rfx
