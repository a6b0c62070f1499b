// SPDX-License-Identifier: MIT
// libFuzzer target: the libtiff codec. Strict and lenient decoding agree on
// a whole file, and decoding from memory with decoding from a file read a
// piece at a time; a picture read comes back unchanged through our LZW
// writer, with its ICC profile and resolution.
#include <sys/mman.h>
#include <unistd.h>

#include "codec_fuzz.h"

namespace {
int fd = -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fd = memfd_create("libtiff-fuzz", 0);
  return fd >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rfx::EncodeOptions lzw;
  lzw.tiffCompression = rfx::TiffCompression::Lzw;
  rfx::fuzz::DecodeBothWays(data, size, rfx::DecodeLibTiff, rfx::EncodeLibTiff, lzw);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  rfx::DecodeOptions options;
  options.maxPixels = 1 << 22;
  std::string why, fileWhy;
  const auto fromMemory = rfx::DecodeLibTiff(rfx::FileBytes(data, size), options, &why);
  const auto fromFile =
      rfx::DecodeLibTiff(rfx::OpenFile{fd, static_cast<std::int64_t>(size)}, options, &fileWhy);
  // The reasons may differ: libtiff words a read past the end of a file and
  // of memory differently.
  if (fromMemory.has_value() != fromFile.has_value() ||
      (fromMemory && (!(fromMemory->picture == fromFile->picture) ||
                      fromMemory->metadata.exif != fromFile->metadata.exif)))
    std::abort();
  return 0;
}
