// SPDX-License-Identifier: MIT
#include "core/parallel.h"

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace rfx {

namespace {

std::mutex controlMutex;
std::unique_ptr<tbb::global_control> control;
int setCount = 0;

}  // namespace

void SetThreadCount(int threads) {
  std::lock_guard lock(controlMutex);
  setCount = threads > 0 ? threads : 0;
  control.reset();
  if (setCount > 0)
    control = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    static_cast<std::size_t>(setCount));
}

int ThreadCount() {
  return static_cast<int>(
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}

bool UseThreadsFromEnvironment() {
  const char* text = std::getenv("RASTERFX_THREADS");
  if (!text || !*text) return true;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value < 1 || value > 1024) return false;
  SetThreadCount(value);
  return true;
}

}  // namespace rfx
