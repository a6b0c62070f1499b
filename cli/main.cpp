// SPDX-License-Identifier: MIT
// rasterfx-cli: runs the effect catalogue without a window.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/usage.h"
#include "files/codec_module.h"

namespace {

using namespace rfx::cli;

int Run(const std::vector<std::string>& argv) {
  // Checked first, even when --threads overrides it.
  const int environment = EnvironmentThreads();
  CheckEnvironmentScratchLimit();
  const CommandLine line = ParseCommandLine(argv, kMainUsage);
  if (line.version) {
    std::cout << "rasterfx-cli " RFX_VERSION "\n";
    return FinishStandardOutput();
  }
  const int threads = line.threads.value_or(environment);
  const std::vector<std::string>& args = line.arguments;
  try {
    if (line.command == "list") return List(args);
    if (line.command == "help") return Help(args);
    if (line.command == "apply") return Apply(args, threads);
    if (line.command == "batch") return Batch(args, threads);
    if (line.command == "ascii") return Ascii(args, threads);
  } catch (UsageError& error) {
    error.command = line.command;
    throw;
  }
  throw UsageError{"unknown command '" + line.command + "'"};
}

}  // namespace

int main(int argc, char** argv) {
  // The decoders' own warnings would only repeat, less clearly, the one
  // message the CLI prints for a file it cannot read.
  rfx::QuietQtWarnings();
  KeepOwnMessages();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ShowUsage& usage) {
    std::cout << usage.text;
    return FinishStandardOutput();
  } catch (const std::bad_alloc&) {
    std::cerr << "rasterfx-cli: not enough memory\n";
    return kFileError;
  } catch (const UsageError& error) {
    std::cerr << "rasterfx-cli: " << error.message << "\n"
              << "Try 'rasterfx-cli " << (error.command.empty() ? "" : error.command + " ")
              << "--help' for more information.\n";
    return kUsageError;
  }
}
