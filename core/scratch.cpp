// SPDX-License-Identifier: MIT
#include "core/scratch.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rfx {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the memory the picture holds on to, not the size of its present shape, so a large buffer
// reshaped for a small picture still weighs its full size against the cap.
std::size_t Capacity(const Picture& picture) { return picture.pixels.bytes.capacity(); }

// A variable that is set but does not parse falls through to the machine's memory, and 256 MiB
// stands in when that cannot be read.
std::size_t DefaultLimit() {
  if (const char* text = std::getenv(kScratchLimitVariable))
    if (const std::optional<std::size_t> bytes = ParseByteSize(text)) return *bytes;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::size_t{256} << 20;
  // Dividing before multiplying keeps the intermediate product small: 4194304 pages of 4096 bytes
  // give 524288 * 4096, or 2 GiB out of 16.
  return static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(pageSize);
}

// One mutex guards every field. Take and Give move pictures out of and into kept_ and stamp
// lastUse_, and a detached thread in FreeWhenIdle empties kept_ once that stamp is kScratchIdle
// old. bytes_ is the sum of the kept capacities, so each change to kept_ adjusts it under the same
// lock.
class Store {
 public:
  // Best fit: the strict comparison lets the longest kept win among equals. When nothing fits, the
  // picture comes back empty and the caller's reshape has to find the memory. A miss counts as use
  // too, and puts off the idle freeing.
  Picture Take(std::size_t needed) {
    Picture picture;
    const std::lock_guard lock(mutex_);
    lastUse_ = Clock::now();
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (Capacity(*it) >= needed && (best == kept_.end() || Capacity(*it) < Capacity(*best)))
        best = it;
    if (best != kept_.end()) {
      picture = std::move(*best);
      kept_.erase(best);
      // Read from picture, as the erase has ended the element best pointed to.
      bytes_ -= Capacity(picture);
    }
    return picture;
  }

  void Give(Picture&& picture) {
    const std::size_t size = Capacity(picture);
    if (size == 0) return;
    std::vector<Picture> freed;  // freed once the lock is let go
    const std::lock_guard lock(mutex_);
    lastUse_ = Clock::now();
    if (size > limit_ || !Trimmed()) {
      freed.push_back(std::move(picture));
      return;
    }
    // The test above ensures size <= limit_, without which this unsigned subtraction would wrap
    // round to a huge allowance.
    FreeDownTo(limit_ - size, freed);
    // Only an empty store leaves the thread waiting without a deadline. Notifying before the push
    // is fine, since the thread cannot look at kept_ until this lock is released.
    if (kept_.empty()) wake_.notify_one();
    kept_.push_back(std::move(picture));
    bytes_ += size;
  }

  std::size_t Limit() {
    const std::lock_guard lock(mutex_);
    return limit_;
  }

  void SetLimit(std::size_t bytes) {
    // Declared before the lock, so destroyed after it: the memory is released without holding up
    // other threads.
    std::vector<Picture> freed;
    const std::lock_guard lock(mutex_);
    limit_ = bytes;
    FreeDownTo(limit_, freed);
  }

  std::size_t Kept() {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  // Moves the longest kept pictures to freed until at most bytes are kept.
  void FreeDownTo(std::size_t bytes, std::vector<Picture>& freed) {
    std::size_t drop = 0;
    while (bytes_ > bytes && drop < kept_.size()) {
      // Subtracted before the move, which takes the buffer and its capacity away.
      bytes_ -= Capacity(kept_[drop]);
      freed.push_back(std::move(kept_[drop++]));
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
  }

  // Whether a thread of this process frees what is kept once it lies idle,
  // starting one when none does (the first time, and in a child process
  // made by fork, which has none). Without one nothing is kept.
  bool Trimmed() {
    const pid_t self = ::getpid();
    if (trimmer_ == self) return true;
    try {
      std::thread([this] { FreeWhenIdle(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    // Set only once the thread has started, so that after a failure the next Give tries again.
    trimmer_ = self;
    return true;
  }

  void FreeWhenIdle() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (kept_.empty()) {
        wake_.wait(lock);
        continue;
      }
      // Take and Give move lastUse_ without a wake-up, so the deadline is worked out anew each
      // time round: with a use at 0 ms and another at 1500 ms, the thread wakes at 2000, finds
      // 3500 and waits again.
      const Clock::time_point deadline = lastUse_ + kScratchIdle;
      if (Clock::now() < deadline) {
        wake_.wait_until(lock, deadline);
        continue;
      }
      std::vector<Picture> freed = std::move(kept_);
      kept_.clear();
      bytes_ = 0;
      lock.unlock();
      freed.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Picture> kept_;  // the longest kept first
  std::size_t bytes_ = 0;
  std::size_t limit_ = DefaultLimit();
  Clock::time_point lastUse_;
  // The process whose thread was started; 0 matches no caller, so the first Give starts one.
  pid_t trimmer_ = 0;
};

Store& TheStore() {
  // Never destroyed: its thread, and runs on other threads, may still use it
  // while the process exits.
  static Store* store = new Store;
  return *store;
}

}  // namespace

Picture TakeScratch(int width, int height) {
  // Sizes are tested before the casts, which would turn a negative one into a huge count.
  const std::size_t needed = width > 0 && height > 0 ? static_cast<std::size_t>(RowStride(width)) *
                                                           static_cast<std::size_t>(height)
                                                     : 0;
  Picture picture = TheStore().Take(needed);
  picture.pixels.ReshapeForOverwrite(width, height);
  return picture;
}

void GiveScratch(Picture&& picture) { TheStore().Give(std::move(picture)); }

std::size_t ScratchLimit() { return TheStore().Limit(); }

void SetScratchLimit(std::size_t bytes) { TheStore().SetLimit(bytes); }

std::size_t ScratchKept() { return TheStore().Kept(); }

std::optional<std::size_t> ParseByteSize(std::string_view text) {
  std::size_t value = 0, i = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::size_t digit = static_cast<std::size_t>(text[i] - '0');
    // Rearranged from value * 10 + digit > kMax, which could itself overflow.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  std::string_view unit = text.substr(i);
  int shift = 0;
  if (!unit.empty()) {
    // Setting this bit folds an ASCII capital to its small letter: 'K' (0x4B) becomes 'k' (0x6B).
    const char c = static_cast<char>(unit[0] | 0x20);
    shift = c == 'k' ? 10 : c == 'm' ? 20 : c == 'g' ? 30 : 0;
    if (shift) unit.remove_prefix(1);
    // "iB" counts only after a K, M or G, so "64MiB" gives 64 << 20 = 67108864 while "64iB" is
    // refused.
    if (shift && (unit == "iB" || unit == "ib")) unit = {};
    if (unit == "B" || unit == "b") unit = {};
    if (!unit.empty()) return std::nullopt;
  }
  if (shift && value > (kMax >> shift)) return std::nullopt;
  return value << shift;
}

}  // namespace rfx
