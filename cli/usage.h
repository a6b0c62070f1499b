// SPDX-License-Identifier: MIT
// What --help shows: the usage of the whole program and of each command.
#pragma once

#include <string_view>

namespace rfx::cli {

extern const char* const kMainUsage;
extern const char* const kListUsage;
extern const char* const kHelpUsage;
extern const char* const kApplyUsage;
extern const char* const kBatchUsage;
extern const char* const kAsciiUsage;

// The usage of the command of that name; null when there is none.
const char* CommandUsage(std::string_view command);

}  // namespace rfx::cli
