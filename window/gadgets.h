// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace rfx {

// The control handlers of the window, in registration order. A control may
// appear more than once; only its first entry is ever called.
class GadgetCallbackList {
 public:
  using Handler = std::function<int()>;

  // Appends (control, handler); a control that does not exist (null) gets
  // no entry, so a control whose creation failed has no handler.
  void Register(const void* control, Handler handler) {
    if (control) entries_.emplace_back(control, std::move(handler));
  }

  // Calls the handler of the first entry for control. False when the
  // control has none: its event does nothing.
  bool Dispatch(const void* control) const {
    for (const auto& [registered, handler] : entries_) {
      if (registered != control) continue;
      handler();
      return true;
    }
    return false;
  }

  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<const void*, Handler>> entries_;
};

}  // namespace rfx
