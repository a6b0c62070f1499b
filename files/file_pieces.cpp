// SPDX-License-Identifier: MIT
#include "files/file_pieces.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace rfx {

namespace {

// Drops the first n bytes from the pieces from first on, and the empty pieces
// that follow them.
void Advance(std::vector<iovec>& pieces, std::size_t& first, std::size_t n) {
  // With pieces of 4, 0 and 10 bytes and n = 6, the first is used up, the empty one is passed
  // over, and first stops at the third, which has 8 bytes left.
  for (; first < pieces.size(); ++first) {
    iovec& piece = pieces[first];
    const std::size_t step = std::min(n, piece.iov_len);
    piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + step;
    piece.iov_len -= step;
    n -= step;
    if (piece.iov_len > 0) break;
  }
}

int Count(const std::vector<iovec>& pieces, std::size_t first) {
  // One call takes at most IOV_MAX pieces; the loops of the callers handle the rest in later
  // rounds.
  return static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
}

}  // namespace

bool ReadPieces(int fd, std::int64_t offset, std::vector<iovec>& pieces) {
  std::size_t first = 0;
  // Skips empty pieces at the start: a read into nothing but empty pieces returns 0, which the
  // loop below would take for the end of the file.
  Advance(pieces, first, 0);
  while (first < pieces.size()) {
    const ssize_t n = preadv(fd, pieces.data() + first, Count(pieces, first), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    offset += n;
    Advance(pieces, first, static_cast<std::size_t>(n));
  }
  return true;
}

bool WritePieces(int fd, std::vector<iovec>& pieces) {
  std::size_t first = 0;
  Advance(pieces, first, 0);
  while (first < pieces.size()) {
    const ssize_t n = writev(fd, pieces.data() + first, Count(pieces, first));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    Advance(pieces, first, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace rfx
