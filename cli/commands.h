// SPDX-License-Identifier: MIT
// The commands of rasterfx-cli. Each takes the arguments after its name and
// gives the exit status; a usage error throws UsageError, --help ShowUsage.
#pragma once

#include <string>
#include <vector>

namespace rfx::cli {

int List(const std::vector<std::string>& argv);
int Help(const std::vector<std::string>& argv);
// threads: the count chosen before the command (--threads or
// RASTERFX_THREADS; 0 every core), which the command's own --threads
// overrides.
int Apply(const std::vector<std::string>& argv, int threads);
int Batch(const std::vector<std::string>& argv, int threads);
int Ascii(const std::vector<std::string>& argv, int threads);

}  // namespace rfx::cli
