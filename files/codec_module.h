// SPDX-License-Identifier: MIT
// Where the loader and the writers get Qt's codecs (the QtCodecs table of
// files/qt_codecs.h): linked into the program (the window, the tests,
// the bench), or loaded by rasterfx-cli from rasterfx-qt-codecs.so the first
// time a file needs them.
#pragma once

#include <string>

#include "files/qt_codecs.h"

namespace rfx {

// The file name of the loadable module that holds the codecs. It is loaded
// only from the program's own folder (its build folder) or from lib/rasterfx/
// of its installation relative to the program's folder, whatever the
// environment says.
inline constexpr char kQtCodecsModule[] = "rasterfx-qt-codecs.so";

// For a loader that lives in a loadable library rather than in a program
// (the Python module): the one folder the modules are then looked for in,
// instead of the program's. Set before the first file is read.
void SetCodecsFolder(const std::string& folder);

// The codecs linked into the program, or none; never loads the module.
const QtCodecs* LinkedQtCodecs();

// The codecs, linked in or loaded on first use; none, with the reason, when
// they cannot be loaded.
const QtCodecs* GetQtCodecs(std::string* why = nullptr);

// From now on, and for codecs loaded later, Qt's warnings are kept quiet.
void QuietQtWarnings();

// Debian's libjxl prints traces of what it finds wrong in a file on
// standard error, and cannot be told not to. Standard error belongs to the
// process, not to us: only a program that owns it (rasterfx-cli) may quiet
// it, by setting a hook that is called with true before and false after
// every decode by such a library (on any thread, possibly on several at
// once). The library and the Python module set none.
using ChattyCodecHook = void (*)(bool starting);
void SetChattyCodecHook(ChattyCodecHook hook);

// Calls the hook, when one is set, around its scope.
class ChattyCodecScope {
 public:
  ChattyCodecScope();
  ~ChattyCodecScope();
  ChattyCodecScope(const ChattyCodecScope&) = delete;
  ChattyCodecScope& operator=(const ChattyCodecScope&) = delete;

 private:
  ChattyCodecHook hook_;
};

}  // namespace rfx
