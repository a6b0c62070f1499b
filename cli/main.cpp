// SPDX-License-Identifier: MIT
// rasterfx-cli: runs the effect catalogue without a window.
#include <QString>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/picture_io.h"
#include "app/model/catalogue.h"
#include "app/model/shell.h"
#include "core/clock.h"
#include "core/random.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFileError = 1;

const char* const kUsage =
    "usage: rasterfx-cli list\n"
    "       rasterfx-cli apply INPUT OUTPUT -e EFFECT[=S] [-e EFFECT[=S] ...]\n"
    "                          [--color R,G,B] [--blend FILE] [--seed N] [--fit] [--time]\n"
    "       rasterfx-cli ascii INPUT [OUTPUT]\n";

struct UsageError {
  std::string message;
};

struct Step {
  const rfx::EffectRow* row;
  int slider;
};

std::optional<long long> ParseNumber(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

Step ParseStep(const std::string& text) {
  const std::size_t eq = text.rfind('=');
  const std::string name = eq == std::string::npos ? text : text.substr(0, eq);
  const rfx::EffectRow* row = nullptr;
  if (auto id = ParseNumber(name)) {
    row = rfx::FindEffect(static_cast<int>(*id));
  } else {
    row = rfx::FindEffectByLabel(name);
  }
  if (!row) throw UsageError{"unknown effect '" + name + "' (see 'rasterfx-cli list')"};
  if (eq == std::string::npos) {
    if (row->HasSlider())
      throw UsageError{"effect '" + std::string(row->label) + "' needs a slider position 0.." +
                       std::to_string(row->sliderMax) + " (EFFECT=S)"};
    return {row, 0};
  }
  if (!row->HasSlider())
    throw UsageError{"effect '" + std::string(row->label) + "' takes no slider position"};
  const auto s = ParseNumber(text.substr(eq + 1));
  if (!s || *s < 0 || *s > row->sliderMax)
    throw UsageError{"slider position for '" + std::string(row->label) + "' must be 0.." +
                     std::to_string(row->sliderMax) + ", not '" + text.substr(eq + 1) + "'"};
  return {row, static_cast<int>(*s)};
}

rfx::PackedColor ParseColor(const std::string& text) {
  int channels[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    if ((i < 2) != (comma != std::string::npos))
      throw UsageError{"--color takes R,G,B, not '" + text + "'"};
    const auto value = ParseNumber(
        std::string_view(text).substr(start, i < 2 ? comma - start : std::string::npos));
    if (!value || *value < 0 || *value > 255)
      throw UsageError{"--color channels must be 0..255, not '" + text + "'"};
    channels[i] = static_cast<int>(*value);
    start = comma + 1;
  }
  return rfx::PackColor(channels[0], channels[1], channels[2]);
}

std::optional<rfx::Picture> Load(const std::string& path, bool fit) {
  std::string why;
  std::optional<rfx::Picture> picture = rfx::LoadPictureFile(path, &why);
  if (!picture) {
    std::cerr << "rasterfx-cli: cannot open '" << path << "': " << why << "\n";
    return std::nullopt;
  }
  if (fit) rfx::ScaleTo300(picture);
  return picture;
}

int List() {
  for (const rfx::EffectRow& row : rfx::EffectCatalogue()) {
    std::cout << row.id << '\t' << row.menu << '\t' << row.label << '\t'
              << (row.HasSlider() ? std::to_string(row.sliderMax) : "-") << '\n';
  }
  return 0;
}

int Apply(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::vector<Step> steps;
  std::optional<std::string> blendPath;
  std::optional<std::uint32_t> seed;
  rfx::PackedColor color = 0;
  bool fit = false, time = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      return args[++i];
    };
    if (arg == "-e" || arg == "--effect") {
      steps.push_back(ParseStep(value()));
    } else if (arg == "--color") {
      color = ParseColor(value());
    } else if (arg == "--blend") {
      blendPath = value();
    } else if (arg == "--seed") {
      const std::string& text = value();
      const auto n = ParseNumber(text);
      if (!n || *n < 0 || *n > 0xFFFFFFFFll)
        throw UsageError{"--seed takes a number 0..4294967295, not '" + text + "'"};
      seed = static_cast<std::uint32_t>(*n);
    } else if (arg == "--fit") {
      fit = true;
    } else if (arg == "--time") {
      time = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option '" + arg + "'"};
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) throw UsageError{"apply needs INPUT and OUTPUT"};
  if (steps.empty()) throw UsageError{"apply needs at least one -e EFFECT"};
  for (const Step& step : steps) {
    if (step.row->kind == rfx::RunKind::Blend && !blendPath)
      throw UsageError{"effect '" + std::string(step.row->label) + "' needs --blend FILE"};
  }

  rfx::Shell shell;
  shell.workingColor = color;
  shell.originalImage = Load(positional[0], fit);
  if (!shell.originalImage) return kFileError;
  if (blendPath) {
    shell.blendImage = Load(*blendPath, fit);
    if (!shell.blendImage) return kFileError;
  }
  for (const Step& step : steps) {
    if (seed) {
      rfx::crt::srand(*seed);
      rfx::FixTickCount(*seed);
    }
    shell.ChooseMenuItem(step.row->id);
    shell.SetSliderPosition(step.slider);
    shell.RunCurrentEffect();
    if (time) std::cerr << step.row->label << ": " << shell.lastElapsed << " ms\n";
    shell.CopyResultToOriginal();
  }
  std::string why;
  if (!rfx::SavePictureFile(positional[1], *shell.originalImage, &why)) {
    std::cerr << "rasterfx-cli: cannot write '" << positional[1] << "': " << why << "\n";
    return kFileError;
  }
  return 0;
}

int Ascii(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) throw UsageError{"ascii needs INPUT [OUTPUT]"};
  rfx::Shell shell;
  shell.originalImage = Load(args[0], false);
  if (!shell.originalImage) return kFileError;
  shell.ChooseMenuItem(66);
  shell.RunCurrentEffect();
  if (args.size() == 1) {
    std::cout << shell.asciiText;
    return std::cout.flush() ? 0 : kFileError;
  }
  const std::string& path = args[1];
  std::FILE* file = std::fopen((path + ".part").c_str(), "wb");
  bool ok = file && std::fwrite(shell.asciiText.data(), 1, shell.asciiText.size(), file) ==
                        shell.asciiText.size();
  if (file) ok = std::fclose(file) == 0 && ok;
  if (ok) ok = std::rename((path + ".part").c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove((path + ".part").c_str());
    std::cerr << "rasterfx-cli: cannot write '" << path << "'\n";
    return kFileError;
  }
  return 0;
}

// The decoders' own warnings would only repeat, less clearly, the one
// message the CLI prints for a file it cannot read.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietQtMessages);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return kUsageError;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  try {
    if (command == "list" && args.empty()) return List();
    if (command == "apply") return Apply(args);
    if (command == "ascii") return Ascii(args);
    if (command == "--help" || command == "-h") {
      std::cout << kUsage;
      return 0;
    }
    throw UsageError{"unknown command '" + command + "'"};
  } catch (const UsageError& error) {
    std::cerr << "rasterfx-cli: " << error.message << "\n" << kUsage;
    return kUsageError;
  }
}
