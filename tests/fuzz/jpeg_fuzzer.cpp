// SPDX-License-Identifier: MIT
// libFuzzer target: the JPEG codec (libjpeg-turbo) from memory and from a
// file read a piece at a time, which agree, strict and lenient. Any bytes
// give a picture with clean row padding, or none with a reason; a small
// picture decoded goes through the encoder and back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "check_picture.h"
#include "files/codec.h"
#include "files/load_picture.h"

namespace {
int fd = -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fd = memfd_create("jpeg-fuzz", 0);
  return fd >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const bool looksLikeJpeg = rfx::LooksLikeJpeg(bytes);
  for (const bool lenient : {false, true}) {
    rfx::DecodeOptions options;
    options.lenient = lenient;
    // A lenient decode fills what is missing: a smaller limit keeps the
    // fuzzer fast on files that claim a large picture.
    options.maxPixels = lenient ? std::int64_t{1} << 22 : 100'000'000;
    std::string why;
    const std::optional<rfx::Decoded> decoded = rfx::DecodeJpeg(bytes, options, &why);
    std::string fileWhy;
    const std::optional<rfx::Decoded> fromFile =
        rfx::DecodeJpeg(rfx::OpenFile{fd, static_cast<std::int64_t>(size)}, options, &fileWhy);
    if (decoded.has_value() != fromFile.has_value() || fileWhy != why ||
        (decoded &&
         (!(decoded->picture == fromFile->picture) || decoded->warning != fromFile->warning ||
          decoded->metadata.exif != fromFile->metadata.exif)))
      std::abort();
    if (!decoded) {
      if (why.empty()) std::abort();  // a refusal always says why
      continue;
    }
    // Only a lenient decode may pass over bytes before the first marker.
    if (!lenient && (!looksLikeJpeg || !decoded->warning.empty())) std::abort();
    const rfx::Picture& picture = decoded->picture;
    if (picture.pixels.Empty()) std::abort();
    rfx::fuzz::CheckPicture(picture, picture.Width(), picture.Height());
    const int orientation = decoded->metadata.orientation;
    if (orientation < 1 || orientation > 8) std::abort();
    if (lenient || static_cast<std::int64_t>(picture.Width()) * picture.Height() > 256 * 256)
      continue;
    rfx::EncodeOptions encode;
    encode.metadata = &decoded->metadata;
    std::vector<std::uint8_t> file;
    if (!rfx::EncodeJpeg(picture, encode, file, &why)) std::abort();
    const std::optional<rfx::Decoded> again = rfx::DecodeJpeg(file, {}, &why);
    if (!again || again->picture.Width() != picture.Width() ||
        again->picture.Height() != picture.Height())
      std::abort();
  }
  return 0;
}
