// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace rfx {

// The status an effect routine returns: S_OK or E_FAIL, and the few other
// values a routine documents ("Canvas Adjust" gives -1 for a fold it cannot
// use). 32 bits wide, like the codes it stands for.
enum Result : std::int32_t {
  S_OK = 0,
  E_FAIL = static_cast<std::int32_t>(0x80004005u),
  kCannotFold = -1,
};

// Bytes per row of a 24-bit picture: 3 x width rounded up to a multiple of 4.
constexpr int RowStride(int width) { return (3 * width + 3) & ~3; }

// Memory for pixels. Large blocks are aligned to the 2 MiB huge pages and
// marked for them, so that first touching a picture costs one page fault per
// 2 MiB instead of one per 4 KiB.
void* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(void* memory, std::size_t bytes) noexcept;

// Leaves the elements a vector grows by unset instead of zeroing them: for
// pixel memory that is about to be written whole.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocatePixelMemory(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreePixelMemory(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// 24-bit pixels, row 0 the bottom row, bytes blue, green, red, each row
// RowStride bytes long. The 0 to 3 bytes past the pixels of a row hold no
// pixel; every buffer keeps them 0, so that files written from it are the
// same whatever ran before.
struct RowBuffer {
  int width = 0;
  int height = 0;
  int stride = 0;
  PixelBytes bytes;

  RowBuffer() = default;
  // Zero-filled; a size of 0 or less gives an empty buffer.
  RowBuffer(int w, int h);
  // For a buffer whose pixels are all about to be written: they start unset
  // (no zero-fill), only the bytes past the pixels are 0.
  static RowBuffer ForOverwrite(int w, int h);
  // Gives the buffer a new size for pixels about to be written, keeping its
  // memory when it is large enough; as ForOverwrite otherwise.
  void ReshapeForOverwrite(int w, int h);

  bool Empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* Row(int r) { return bytes.data() + static_cast<std::size_t>(r) * stride; }
  const std::uint8_t* Row(int r) const {
    return bytes.data() + static_cast<std::size_t>(r) * stride;
  }
  // Pixel (x, r), r counted from the bottom.
  std::uint8_t* At(int x, int r) { return Row(r) + 3 * x; }
  const std::uint8_t* At(int x, int r) const { return Row(r) + 3 * x; }
};

// A picture owned by the shell: 24 bits per pixel in RowBuffer layout.
struct Picture {
  RowBuffer pixels;

  Picture() = default;
  Picture(int w, int h) : pixels(w, h) {}
  // A picture whose pixels are all about to be written (see RowBuffer).
  static Picture ForOverwrite(int w, int h) {
    Picture picture;
    picture.pixels = RowBuffer::ForOverwrite(w, h);
    return picture;
  }
  int Width() const { return pixels.width; }
  int Height() const { return pixels.height; }
  bool operator==(const Picture& other) const {
    return pixels.width == other.pixels.width && pixels.height == other.pixels.height &&
           pixels.bytes == other.pixels.bytes;
  }
};

// A packed colour: red in bits 0-7, green in 8-15, blue in 16-23.
using PackedColor = std::uint32_t;

constexpr int RedOf(PackedColor c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(PackedColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(PackedColor c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr PackedColor PackColor(int r, int g, int b) {
  return static_cast<PackedColor>(r & 0xFF) | (static_cast<PackedColor>(g & 0xFF) << 8) |
         (static_cast<PackedColor>(b & 0xFF) << 16);
}

}  // namespace rfx
