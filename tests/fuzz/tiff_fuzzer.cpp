// SPDX-License-Identifier: MIT
// libFuzzer target: the TIFF directory parser and the direct TIFF reader,
// from memory and from a file descriptor. Both ways agree on what they take
// and what they read; a picture read is the size its file claims and comes
// back unchanged through our writer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "check_picture.h"
#include "files/tiff.h"

namespace {
int fd = -1;
int written = -1;

bool SameLayout(const rfx::TiffLayout& a, const rfx::TiffLayout& b) {
  return a.width == b.width && a.height == b.height && a.samples == b.samples &&
         a.bigEndian == b.bigEndian && a.rowsPerStrip == b.rowsPerStrip &&
         a.stripOffsets.at == b.stripOffsets.at && a.stripOffsets.count == b.stripOffsets.count &&
         a.stripBytes.at == b.stripBytes.at && a.stripBytes.count == b.stripBytes.count;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fd = memfd_create("tiff-fuzz", 0);
  written = memfd_create("tiff-fuzz-written", 0);
  return fd >= 0 && written >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto fileSize = static_cast<std::int64_t>(size);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const std::optional<rfx::TiffLayout> layout = rfx::ParseDirectTiff(file);
  const std::optional<rfx::TiffLayout> fdLayout = rfx::ParseDirectTiff(fd, fileSize);
  if (layout.has_value() != fdLayout.has_value()) std::abort();
  if (!layout) return 0;
  if (!SameLayout(*layout, *fdLayout)) std::abort();

  // A small limit keeps each run quick; the limit itself is part of the test.
  constexpr std::int64_t kLimit = 1 << 22;
  std::string why, fdWhy;
  const std::optional<rfx::Picture> picture = rfx::DecodeTiff(file, *layout, kLimit, &why);
  const std::optional<rfx::Picture> fromFd = rfx::ReadTiff(fd, fileSize, *layout, kLimit, &fdWhy);
  if (picture.has_value() != fromFd.has_value() || (picture && !(*picture == *fromFd)))
    std::abort();
  if (!picture) {
    if (why.empty() || fdWhy != why) std::abort();
    return 0;
  }
  rfx::fuzz::CheckPicture(*picture, layout->width, layout->height);
  if (static_cast<std::int64_t>(layout->width) * layout->height > kLimit) std::abort();

  if (ftruncate(written, 0) != 0 || lseek(written, 0, SEEK_SET) != 0) std::abort();
  if (!rfx::WriteTiff(written, *picture)) std::abort();
  const off_t end = lseek(written, 0, SEEK_END);
  const std::optional<rfx::TiffLayout> again = rfx::ParseDirectTiff(written, end);
  if (!again) std::abort();
  const std::optional<rfx::Picture> back = rfx::ReadTiff(written, end, *again, kLimit);
  if (!back || !(*back == *picture)) std::abort();
  return 0;
}
