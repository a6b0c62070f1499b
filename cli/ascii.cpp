// SPDX-License-Identifier: MIT
// rasterfx-cli ascii: the picture as text art.
#include <iostream>
#include <optional>
#include <string>

#include "app/files/whole_file.h"
#include "app/model/step.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/usage.h"
#include "core/run.h"

namespace rfx::cli {

int Ascii(const std::vector<std::string>& argv) {
  const std::vector<std::string> positional = Arguments(argv, kAsciiUsage).Positionals();
  if (positional.empty() || positional.size() > 2) throw UsageError{"ascii needs INPUT [OUTPUT]"};
  std::string why;
  const std::optional<Picture> picture = Load(positional[0], &why);
  if (!picture) {
    Report(nullptr, Name(positional[0]), why);
    return kFileError;
  }
  RunContext run;
  const std::string text = ApplyAscii(*picture, run).text;
  if (positional.size() == 1 || positional[1] == "-") {
    std::cout << text;
    return FinishStandardOutput();
  }
  const std::string& path = positional[1];
  RemoveTemporariesOnSignal();
  const bool ok = WriteFileWhole(
      path,
      [&](int fd, std::string* reason) { return WriteAll(fd, text.data(), text.size(), reason); },
      &why);
  if (!ok) {
    Report(nullptr, path, why);
    return kFileError;
  }
  return 0;
}

}  // namespace rfx::cli
