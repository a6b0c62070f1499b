// SPDX-License-Identifier: MIT
// rasterfx-cli: runs the effect catalogue without a window.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/files/qt_codecs.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/usage.h"

namespace {

using namespace rfx::cli;

int Run(std::vector<std::string> args) {
  int threads = EnvironmentThreads();
  // Options before the command.
  while (!args.empty() && args.front().size() > 1 && args.front()[0] == '-') {
    const std::string option = args.front();
    args.erase(args.begin());
    if (option == "--help" || option == "-h") throw ShowUsage{kMainUsage};
    if (option == "--version") {
      std::cout << "rasterfx-cli " RFX_VERSION "\n";
      return 0;
    }
    if (option == "--threads" || option.rfind("--threads=", 0) == 0) {
      std::string value;
      if (option.size() > 9) {
        value = option.substr(10);
      } else if (!args.empty()) {
        value = args.front();
        args.erase(args.begin());
      } else {
        throw UsageError{"--threads needs a value"};
      }
      threads = ParseCount("--threads", value);
      continue;
    }
    throw UsageError{"unknown option '" + option + "'"};
  }
  if (args.empty()) throw UsageError{"a COMMAND is needed"};
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "list") return List(args);
  if (command == "help") return Help(args);
  if (command == "apply") return Apply(args, threads);
  if (command == "batch") return Batch(args, threads);
  if (command == "ascii") return Ascii(args);
  throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace

int main(int argc, char** argv) {
  // The decoders' own warnings would only repeat, less clearly, the one
  // message the CLI prints for a file it cannot read.
  rfx::QuietQtWarnings();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ShowUsage& usage) {
    std::cout << usage.text;
    return std::cout.flush() ? 0 : kFileError;
  } catch (const std::bad_alloc&) {
    std::cerr << "rasterfx-cli: not enough memory\n";
    return kFileError;
  } catch (const UsageError& error) {
    std::cerr << "rasterfx-cli: " << error.message << "\n"
              << "Try 'rasterfx-cli --help' for more information.\n";
    return kUsageError;
  }
}
