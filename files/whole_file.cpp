// SPDX-License-Identifier: MIT
#include "files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace rfx {

namespace {

// The temporaries being written, for the signal handler: a slot is ready
// once its path is complete, and only ready paths are removed.
enum SlotState : int { kFree, kFilling, kReady };
struct TempSlot {
  std::atomic<int> state{kFree};
  char path[4096] = {};
};
constexpr int kSlots = 1024;
// Constant-initialised, so the slots stay untouched zero pages until used.
constinit TempSlot slots[kSlots];
std::atomic<unsigned> counter{0};

// Claims a slot for path; -1 when the path is too long or every slot is
// taken (the write then goes on without the signal cleanup).
int Register(const std::string& path) {
  if (path.size() >= sizeof slots[0].path) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kReady, std::memory_order_release);
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) slots[slot].state.store(kFree, std::memory_order_release);
}

void RemoveTemporariesAndExit(int signal) {
  for (TempSlot& slot : slots)
    if (slot.state.load(std::memory_order_acquire) == kReady) ::unlink(slot.path);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string ErrnoText() { return std::strerror(errno); }

bool WriteDirectly(const std::string& path, const std::function<bool(int, std::string*)>& write,
                   std::string* why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = ErrnoText();
    return false;
  }
  bool ok = write(fd, why);
  if (::close(fd) != 0 && ok) {
    if (why) *why = ErrnoText();
    ok = false;
  }
  return ok;
}

}  // namespace

bool WriteFileWhole(const std::string& given, const std::function<bool(int, std::string*)>& write,
                    std::string* why) {
  std::string path = given;
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      if (why) *why = "is a folder";
      return false;
    }
    return WriteDirectly(path, write, why);
  }
  // A link is followed to the file it names, which is the one replaced.
  struct stat link;
  if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  const std::filesystem::path target(path);
  const std::string temp =
      (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                               "-" + std::to_string(counter.fetch_add(1)) + ".part"))
          .string();
  // Registered before it exists, so that no moment leaves it unlisted.
  const int slot = Register(temp);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // The file is made beside path: the trouble is its folder's.
    const std::string folder = target.parent_path().string();
    if (why)
      *why = "cannot make a file in " + (folder.empty() ? "." : folder) + " (" + ErrnoText() + ")";
    Unregister(slot);
    return false;
  }
  bool ok = write(fd, why);
  // The file replaced keeps its permissions.
  if (ok && exists && ::fchmod(fd, info.st_mode & 07777) != 0) {
    if (why) *why = ErrnoText();
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    if (why) *why = ErrnoText();
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    if (why) *why = ErrnoText();
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  Unregister(slot);
  return ok;
}

bool WriteAll(int fd, const char* data, std::size_t size, std::string* why) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (why) *why = n < 0 ? ErrnoText() : "nothing written";
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void RemoveTemporariesOnSignal() {
  struct sigaction action {};
  action.sa_handler = RfxRemoveTemporariesAndExit;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace rfx

extern "C" void RfxRemoveTemporariesAndExit(int signal) { rfx::RemoveTemporariesAndExit(signal); }
