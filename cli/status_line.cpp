// SPDX-License-Identifier: MIT
#include "cli/status_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_sync_filebuf.h>
#include <iostream>
#include <mutex>

#include "files/codec_module.h"

namespace rfx::cli {

namespace {

// Where the messages go: standard error until KeepOwnMessages.
std::FILE* messages = stderr;

// Standard error pointed at /dev/null while any decoder that prints there
// by itself works; the CLI's own messages go to their copy meanwhile.
void QuietStandardError(bool starting) {
  static std::mutex mutex;
  static int users = 0;
  static int saved = -1;
  const std::lock_guard lock(mutex);
  if (starting) {
    if (users++ > 0) return;
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved = nowhere >= 0 ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    if (saved >= 0) ::dup2(nowhere, 2);
    if (nowhere >= 0) ::close(nowhere);
  } else {
    if (--users > 0 || saved < 0) return;
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    saved = -1;
  }
}

}  // namespace

void KeepOwnMessages() {
  const int copy = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return;
  std::FILE* own = ::fdopen(copy, "w");
  if (!own) {
    ::close(copy);
    return;
  }
  std::setvbuf(own, nullptr, _IONBF, 0);
  messages = own;
  // Never destroyed: std::cerr is flushed once more after every static
  // object of ours is gone.
  std::cerr.rdbuf(new __gnu_cxx::stdio_sync_filebuf<char>(own));
  SetChattyCodecHook(QuietStandardError);
}

void StatusLine::Erase() {
  if (!shown_.empty()) std::fputs("\r\033[K", messages);
}

void StatusLine::Show(const std::string& text) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  Erase();
  shown_ = text;
  std::fputs(text.c_str(), messages);
  std::fflush(messages);
}

void StatusLine::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  Erase();
  std::fputs(text.c_str(), messages);
  std::fputc('\n', messages);
  if (!shown_.empty()) std::fputs(shown_.c_str(), messages);
  std::fflush(messages);
}

void StatusLine::Clear(bool keep) {
  std::lock_guard lock(mutex_);
  if (shown_.empty()) return;
  if (keep) {
    std::fputc('\n', messages);
  } else {
    Erase();
  }
  shown_.clear();
  std::fflush(messages);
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
