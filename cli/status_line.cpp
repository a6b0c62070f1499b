// SPDX-License-Identifier: MIT
#include "cli/status_line.h"

#include <unistd.h>

#include <cstdio>

namespace rfx::cli {

void StatusLine::Erase() {
  if (!shown_.empty()) std::fputs("\r\033[K", stderr);
}

void StatusLine::Show(const std::string& text) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  Erase();
  shown_ = text;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void StatusLine::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  Erase();
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  if (!shown_.empty()) std::fputs(shown_.c_str(), stderr);
  std::fflush(stderr);
}

void StatusLine::Clear(bool keep) {
  std::lock_guard lock(mutex_);
  if (shown_.empty()) return;
  if (keep) {
    std::fputc('\n', stderr);
  } else {
    Erase();
  }
  shown_.clear();
  std::fflush(stderr);
}

std::string ClockText(std::chrono::steady_clock::duration duration) {
  const long long total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

bool StderrIsTerminal() { return ::isatty(2) == 1; }

}  // namespace rfx::cli
