// SPDX-License-Identifier: MIT
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <vector>

namespace rfx {

// Scatter and gather I/O on lists of pieces of memory. Both consume the
// pieces as they go, and retry short transfers and interrupted calls.

// Fills the pieces from consecutive bytes of fd starting at offset. False
// when the file ends first or a read fails.
bool ReadPieces(int fd, std::int64_t offset, std::vector<iovec>& pieces);

// Writes the pieces to fd one after another. False, with errno set, when a
// write fails.
bool WritePieces(int fd, std::vector<iovec>& pieces);

}  // namespace rfx
