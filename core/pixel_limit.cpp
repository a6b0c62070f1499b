// SPDX-License-Identifier: MIT
#include "core/pixel_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>

namespace rfx {

namespace {

// The memory limit of the control group (version 2) the process runs in;
// none where there is none or it cannot be read.
std::uint64_t ControlGroupLimit() {
  std::ifstream self("/proc/self/cgroup");
  std::string line, group;
  while (std::getline(self, line))
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  if (group.empty()) return UINT64_MAX;
  // The root group's "/" becomes empty so that the path gets no double slash; a group "/a/b" is
  // looked up in /sys/fs/cgroup/a/b/memory.max.
  std::ifstream max("/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/memory.max");
  std::uint64_t bytes = 0;
  if (!(max >> bytes)) return UINT64_MAX;  // "max", or nothing
  return bytes;
}

// Gives the soft limit. A failed call counts as no limit, and UINT64_MAX then drops out of the
// minimum that UsableMemory takes.
std::uint64_t ResourceLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

}  // namespace

std::uint64_t UsableMemory() {
  // The static is initialised once, even when several threads arrive together, so limits changed
  // later in the process go unnoticed.
  static const std::uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 when it cannot tell; 4 GiB is then assumed, still lowered by the limits
    // below.
    std::uint64_t usable = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                           static_cast<std::uint64_t>(pageSize)
                                                     : std::uint64_t{4} << 30;
    usable = std::min(
        {usable, ControlGroupLimit(), ResourceLimit(RLIMIT_AS), ResourceLimit(RLIMIT_DATA)});
    return usable;
  }();
  return bytes;
}

std::int64_t MemoryPixelLimit() {
  const std::uint64_t pixels = UsableMemory() / kRunBytesPerPixel;
  // 3 GiB / 6 gives 536870912 pixels, one more than kMostPixelsEver, so memory beyond that no
  // longer raises the limit. The lower bound keeps the result above 0, which PixelLimit would read
  // as not given.
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(pixels, 1, kMostPixelsEver));
}

std::int64_t PixelLimit(std::int64_t given) {
  return given > 0 ? std::min(given, kMostPixelsEver) : MemoryPixelLimit();
}

std::int64_t PixelCount(std::int64_t width, std::int64_t height) {
  std::int64_t pixels = 0;
  // Saturating keeps an overflowing size, such as 2^32 x 2^32, above every limit instead of
  // wrapping to a small count.
  if (__builtin_mul_overflow(width, height, &pixels)) return INT64_MAX;
  return pixels;
}

std::string TooLargeForLimit(std::int64_t width, std::int64_t height, std::int64_t limit,
                             bool given) {
  std::string text = "picture too large (" + std::to_string(width) + " x " +
                     std::to_string(height) + ": " + std::to_string(PixelCount(width, height)) +
                     " pixels; the limit";
  if (!given)
    text += ", from this machine's " + std::to_string(UsableMemory() >> 20) + " MB of memory,";
  return text + " is " + std::to_string(limit) + ")";
}

std::optional<std::int64_t> ParsePixelCount(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // Fifteen digits always fit in 64 bits, so stoll cannot throw; after them at most one character,
  // the unit, may follow.
  if (digits == 0 || digits > 15 || text.size() > digits + 1) return std::nullopt;
  std::int64_t count = std::stoll(text.substr(0, digits));
  if (text.size() > digits) {
    const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[digits])));
    const std::int64_t scale = unit == 'K'   ? 1'000
                               : unit == 'M' ? 1'000'000
                               : unit == 'G' ? 1'000'000'000
                                             : 0;
    // Dividing the maximum checks the product before it is formed: for M, 536870911 / 1000000 is
    // 536, so "536M" passes and "537M" is refused.
    if (scale == 0 || count > kMostPixelsEver / scale) return std::nullopt;
    count *= scale;
  }
  if (count <= 0 || count > kMostPixelsEver) return std::nullopt;
  return count;
}

}  // namespace rfx
