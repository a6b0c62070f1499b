// SPDX-License-Identifier: MIT
#include "core/random.h"

#include <sys/random.h>
#include <unistd.h>

#include <mutex>
#include <random>

#include "core/run.h"

namespace rfx::crt {

namespace {

std::uint64_t SystemEntropy() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

}  // namespace

std::uint32_t FreshSeed() {
  // A count times an odd number plus another, both drawn from the system's
  // entropy: distinct for 2^32 calls, however fast they come, where the
  // clock repeats within a millisecond. Distinct in the low bits too (any
  // 2^k calls differ modulo 2^k): an effect that takes only the low bits
  // of its numbers (a pixel moved rand() % 4) depends on the seed's low
  // bits alone, and still gets a picture of its own each time. A child made
  // by fork draws numbers of its own, or it would repeat its parent's seeds.
  static std::mutex mutex;
  static pid_t keyOwner = 0;
  static std::uint64_t key = 0;
  static std::uint32_t count = 0;
  const std::lock_guard lock(mutex);
  if (const pid_t self = ::getpid(); self != keyOwner) {
    keyOwner = self;
    key = SystemEntropy();
    count = 0;
  }
  const std::uint32_t step = static_cast<std::uint32_t>(key) | 1u;
  return count++ * step + static_cast<std::uint32_t>(key >> 32);
}

void srand(std::uint32_t seed) { CurrentRun().Generator() = Sequence(seed); }

int rand() { return CurrentRun().Generator().Next(); }

std::uint32_t State() { return CurrentRun().Generator().State(); }

void SetState(std::uint32_t state) { CurrentRun().Generator() = Sequence(state); }

}  // namespace rfx::crt
