// SPDX-License-Identifier: MIT
// libFuzzer target: the arguments of rasterfx-cli. The input is a list of
// arguments separated by NUL or newline bytes; each one goes to the single
// parsers (step, colour, count, format, number) and the whole list to the
// options before the command and to the option lists of apply, batch and
// ascii.
// Whatever the arguments, the parsers give a value within its range or throw
// UsageError with a message (ShowUsage for --help); nothing else escapes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace {

const char kUsage[] = "usage";

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckStep(const rfx::cli::Step& step) {
  Require(step.row != nullptr && rfx::FindEffect(step.row->id) == step.row);
  if (step.row->HasSlider()) {
    Require(step.slider >= 0 && step.slider <= step.row->sliderMax);
  } else {
    Require(step.slider == 0);
  }
}

void CheckOptions(const rfx::cli::RunOptions& options) {
  Require(!options.steps.empty());
  for (const rfx::cli::Step& step : options.steps) {
    CheckStep(step);
    Require(step.row->kind != rfx::RunKind::Ascii);
    Require(step.row->kind != rfx::RunKind::Blend || options.blendPath);
  }
  Require(options.color <= 0xFFFFFFu);
  Require(!options.threads || (*options.threads >= 1 && *options.threads <= 1024));
}

// Runs parse; only the usage types may leave it.
template <typename Parse>
void Expect(Parse parse) {
  try {
    parse();
  } catch (const rfx::cli::UsageError& error) {
    Require(!error.message.empty());
  } catch (const rfx::cli::ShowUsage& usage) {
    Require(usage.text == kUsage);
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\0' || data[i] == '\n') {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  if (size == 0) args.clear();

  for (const std::string& arg : args) {
    Expect([&] {
      const rfx::cli::Step step = rfx::cli::ParseStep(arg);
      CheckStep(step);
      // An effect named by a number is the effect of that very id.
      if (const auto id = rfx::cli::ParseNumber(arg.substr(0, arg.find_last_of("=@"))))
        Require(step.row->id == *id);
    });
    Expect([&] {
      const rfx::PackedColor color = rfx::cli::ParseColor(arg);
      Require(color <= 0xFFFFFFu);
    });
    Expect([&] {
      const int count = rfx::cli::ParseCount("-j", arg);
      Require(count >= 1 && count <= 1024);
    });
    Expect([&] { rfx::cli::ParseFormat(arg); });
    if (const auto n = rfx::cli::ParseNumber(arg))
      Require(rfx::cli::ParseNumber(std::to_string(*n)) == n);
  }
  Expect([&] {
    const rfx::cli::CommandLine line = rfx::cli::ParseCommandLine(args, kUsage);
    Require(!line.threads || (*line.threads >= 1 && *line.threads <= 1024));
    Require(line.version || line.arguments.size() < args.size());
  });
  Expect([&] {
    const rfx::cli::ApplyArguments parsed = rfx::cli::ParseApply(args, kUsage);
    CheckOptions(parsed.options);
  });
  Expect([&] {
    const rfx::cli::BatchArguments parsed = rfx::cli::ParseBatch(args, kUsage);
    CheckOptions(parsed.options);
    Require(!parsed.files.empty() || parsed.filesFrom);
    Require(!parsed.nulSeparated || parsed.filesFrom);
    Require(parsed.jobs >= 0 && parsed.jobs <= 1024);
  });
  Expect([&] {
    const rfx::cli::AsciiArguments parsed = rfx::cli::ParseAscii(args, kUsage);
    Require(!parsed.width || (*parsed.width >= 1 && *parsed.width <= rfx::cli::kMaxAsciiWidth));
    Require(parsed.output != "-");
  });
  return 0;
}
