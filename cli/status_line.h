// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace rfx::cli {

// One line on standard error that keeps being rewritten in place, for
// progress on a terminal. Disabled, it shows nothing; messages still go out.
// Safe to use from several threads.
class StatusLine {
 public:
  explicit StatusLine(bool enabled) : enabled_(enabled) {}
  ~StatusLine() { Clear(); }

  bool Enabled() const { return enabled_; }
  // Replaces the line with text.
  void Show(const std::string& text);
  // Prints a message of its own line above the status line.
  void Message(const std::string& text);
  // Removes the line; keep leaves it standing, ended by a newline.
  void Clear(bool keep = false);

 private:
  void Erase();

  const bool enabled_;
  std::mutex mutex_;
  std::string shown_;
};

// Minutes and seconds, "1:05"; hours when there are any, "2:03:04".
std::string ClockText(std::chrono::steady_clock::duration duration);

// Whether standard error is a terminal.
bool StderrIsTerminal();

// Sends the CLI's own messages (std::cerr and the status line) to a copy of
// standard error taken now, and then lets standard error itself go nowhere
// while a decoder that prints there by itself works (libjxl's, which cannot
// be told to keep its traces to itself): no message of another thread's
// file is lost meanwhile.
void KeepOwnMessages();

}  // namespace rfx::cli
