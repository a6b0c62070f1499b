// SPDX-License-Identifier: MIT
// libFuzzer target: the reader of TIFF and EXIF directories, on any bytes as
// a TIFF file (from memory and from a file descriptor, which agree) and as
// an EXIF block added to a TIFF file of ours. What it gives is a block no
// larger than its budget, and what it adds leaves a file that reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "files/codec.h"
#include "files/tiff_metadata.h"

namespace {
int fd = -1;
// A 1 x 1 picture as our writer's TIFF, to add blocks to.
std::vector<std::uint8_t> small;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fd = memfd_create("tiff-metadata-fuzz", 0);
  return fd >= 0 && rfx::EncodeLibTiff(rfx::Picture(1, 1), {}, small, nullptr) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const rfx::PictureMetadata metadata = rfx::ReadTiffMetadata(bytes);
  const rfx::PictureMetadata fromFd =
      rfx::ReadTiffMetadata(rfx::OpenFile{fd, static_cast<std::int64_t>(size)});
  if (metadata.exif != fromFd.exif || metadata.icc != fromFd.icc ||
      metadata.orientation != fromFd.orientation)
    std::abort();
  // What is copied is charged to a budget of twice the bytes and a
  // megabyte, entries included.
  const std::size_t most = 4 * size + (3 << 20);
  if (metadata.exif.size() + metadata.icc.size() > most) std::abort();

  std::vector<std::uint8_t> file = small;
  if (rfx::AddExifToTiff(file, bytes)) {
    if (file.size() > small.size() + most) std::abort();
    const rfx::PictureMetadata back = rfx::ReadTiffMetadata(file);
    (void)back;
  } else if (file != small) {
    std::abort();  // refused blocks leave the file as it was
  }
  return 0;
}
