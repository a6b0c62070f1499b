// SPDX-License-Identifier: MIT
// rasterfx-cli ascii: the picture as text art.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>

#include "catalogue/step.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/usage.h"
#include "core/run.h"
#include "core/scale.h"
#include "files/whole_file.h"

namespace rfx::cli {
namespace {

// The picture scaled so that its text has columns characters a line: the
// text takes every third pixel of a row, so 3 x (columns - 1) + 1 pixels,
// and the height in proportion.
Picture ScaledToColumns(const Picture& picture, int columns) {
  const int width = 3 * (columns - 1) + 1;
  const long long height =
      (static_cast<long long>(picture.Height()) * width + picture.Width() / 2) / picture.Width();
  return ScaleArea(picture, width, static_cast<int>(std::max(1LL, height)));
}

}  // namespace

int Ascii(const std::vector<std::string>& argv, int threads) {
  const AsciiArguments parsed = ParseAscii(argv, kAsciiUsage);
  if (parsed.input == "-" && ::isatty(0))
    throw UsageError{"INPUT '-' is a terminal: redirect a file or a pipe into it"};
  std::string why, text;
  bool loaded = false;
  // Reading, scaling and the text art keep to the threads asked for.
  WithThreads(threads, [&] {
    std::optional<Picture> picture = Load(parsed.input, &why);
    if (!picture) return;
    loaded = true;
    if (parsed.width && (picture->Width() - 1) / 3 + 1 != *parsed.width)
      picture = ScaledToColumns(*picture, *parsed.width);
    RunSettings settings;
    settings.threads = threads;
    RunContext run(std::move(settings));
    text = ApplyAscii(*picture, run).text;
  });
  if (!loaded) {
    Report(nullptr, Name(parsed.input), why);
    return kFileError;
  }
  // Lines end as text files end here, with a line feed alone.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (parsed.output.empty()) {
    std::cout << text;
    return FinishStandardOutput();
  }
  RemoveTemporariesOnSignal();
  const bool ok = WriteFileWhole(
      parsed.output,
      [&](int fd, std::string* reason) { return WriteAll(fd, text.data(), text.size(), reason); },
      &why);
  if (!ok) {
    Report(nullptr, parsed.output, why);
    return kFileError;
  }
  return 0;
}

}  // namespace rfx::cli
