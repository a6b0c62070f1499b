// SPDX-License-Identifier: MIT
// libFuzzer target: recognising a metafile by its first bytes reads nothing
// past the bytes it is given, and needs no more than the 64 bytes the loader
// looks at.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "files/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const rfx::MetafileKind kind = rfx::DetectMetafile(bytes);
  if (rfx::DetectMetafile(bytes.first(std::min<std::size_t>(size, 64))) != kind) std::abort();
  return 0;
}
