// SPDX-License-Identifier: MIT
// libFuzzer target: the BMP readers. The direct reader, from memory and from
// a file descriptor: a picture read straight from the file holds exactly the
// file's rows; reading from memory and from a descriptor agree; a file the
// guard calls truncated never reads whole; the reader of every kind gives the
// same picture. The reader of every kind, strict and lenient: a refusal says
// why, a picture is well formed, a strict read is also a lenient one.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "check_picture.h"
#include "files/bmp.h"
#include "files/load_picture.h"

namespace {
int fd = -1;
// The limit the loader had before it followed memory.
constexpr std::int64_t kLimit = 100'000'000;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fd = memfd_create("bmp-fuzz", 0);
  return fd >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  // The loader looks at the first 64 bytes.
  const std::span<const std::uint8_t> head = file.first(std::min<std::size_t>(size, 64));
  const bool truncated = rfx::BmpIsTruncated(head, static_cast<std::int64_t>(size));
  (void)rfx::LooksLikeBmp(head);
  rfx::DecodeOptions options;
  options.maxPixels = 1 << 20;
  std::string strictWhy;
  const std::optional<rfx::Decoded> strict = rfx::DecodeBmpFile(file, options, &strictWhy);
  if (!strict && strictWhy.empty()) std::abort();
  options.lenient = true;
  std::string lenientWhy;
  const std::optional<rfx::Decoded> lenient = rfx::DecodeBmpFile(file, options, &lenientWhy);
  if (!lenient && lenientWhy.empty()) std::abort();
  if (strict && (!lenient || !(lenient->picture == strict->picture) || !lenient->warning.empty() ||
                 !strict->warning.empty()))
    std::abort();
  if (lenient) {
    const rfx::Picture& p = lenient->picture;
    if (static_cast<std::int64_t>(p.Width()) * p.Height() > options.maxPixels) std::abort();
    rfx::fuzz::CheckPicture(p, p.Width(), p.Height());
  }

  const std::optional<rfx::BmpLayout> layout = rfx::ParseDirectBmp(head);
  if (!layout) return 0;

  std::string why;
  const std::optional<rfx::Picture> picture = rfx::DecodeBmp(file, *layout, kLimit, &why);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  std::string fdWhy;
  const std::optional<rfx::Picture> fromFd =
      rfx::ReadBmp(fd, static_cast<std::int64_t>(size), *layout, kLimit, &fdWhy);
  if (picture.has_value() != fromFd.has_value() || (picture && !(*picture == *fromFd)))
    std::abort();
  if (!picture) {
    if (why.empty() || fdWhy != why) std::abort();
    return 0;
  }
  if (truncated) std::abort();
  rfx::fuzz::CheckPicture(*picture, layout->width, layout->height);
  if (picture->Width() * static_cast<std::int64_t>(picture->Height()) <= options.maxPixels &&
      (!strict || !(strict->picture == *picture)))
    std::abort();
  // Row i of the file is picture row i, or row h - 1 - i for a top-down file.
  const rfx::RowBuffer& pixels = picture->pixels;
  for (int i = 0; i < pixels.height; ++i) {
    const std::uint8_t* row = pixels.Row(layout->topDown ? pixels.height - 1 - i : i);
    const std::size_t at =
        static_cast<std::size_t>(layout->pixelOffset) + static_cast<std::size_t>(i) * pixels.stride;
    if (std::memcmp(row, data + at, 3 * static_cast<std::size_t>(pixels.width)) != 0) std::abort();
  }
  return 0;
}
