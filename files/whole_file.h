// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace rfx {

// Writes a file so that it appears only when it is whole: the bytes go to a
// temporary name in the same folder, which is renamed over path at the end.
// write receives the open descriptor and returns false (with a reason in
// why) when it fails; the temporary is then removed and path is untouched.
// A file replaced keeps its permissions, and a symbolic link to a file
// stays a link: the file it points to is replaced. A path that exists and is
// not a regular file (a device, a pipe) is written directly. Safe to call
// from several threads at once.
bool WriteFileWhole(const std::string& path,
                    const std::function<bool(int fd, std::string* why)>& write, std::string* why);

// Writes size bytes to fd, going on after interruptions. False (with a
// reason in why) when it cannot.
bool WriteAll(int fd, const char* data, std::size_t size, std::string* why);

// From now on SIGINT and SIGTERM remove the temporaries of writes under way
// before the process ends as the signal would end it.
void RemoveTemporariesOnSignal();

}  // namespace rfx

// The handler RemoveTemporariesOnSignal installs, for a handler of one's own
// that ends the process the same way.
extern "C" void RfxRemoveTemporariesAndExit(int signal);

namespace rfx {}  // namespace rfx
