// SPDX-License-Identifier: MIT
// rasterfx-cli help: one effect described, with an example, or a command's
// usage.
#include <iostream>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/usage.h"

namespace rfx::cli {
namespace {

// Leaves an argument bare when each character is in the plain set, and puts it between single
// quotes otherwise, so that a line copied from the help reaches the program as one word: "A b@3"
// comes back as "'A b@3'".
std::string Quoted(std::string_view text) {
  if (text.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=@_-.") ==
      std::string_view::npos)
    return std::string(text);
  return "'" + std::string(text) + "'";
}

}  // namespace

int Help(const std::vector<std::string>& argv) {
  const std::vector<std::string> names =
      Arguments(argv, kHelpUsage, CommandOptions("help")).Positionals();
  // ShowUsage ends as a success: main prints its text on standard output. UsageError goes to
  // standard error and gives kUsageError.
  if (names.empty()) throw ShowUsage{kMainUsage};
  if (names.size() > 1) throw UsageError{"help takes one EFFECT"};
  // Commands are looked up before effects, so a name that was both would show the command's usage.
  if (const char* usage = CommandUsage(names[0])) throw ShowUsage{usage};
  const EffectRow* row = FindRow(names[0]);
  if (!row) throw UsageError{"unknown effect '" + names[0] + "' (see 'rasterfx-cli list')"};

  // Grows into the argument of -e in the example: the label alone, or label@value when there is a
  // slider.
  std::string step = row->label;
  std::cout << row->label << " (id " << row->id << ", menu \"" << row->menu << "\")\n";
  // Text art has a command of its own, so the apply example and the list of inputs below do not
  // fit it.
  if (row->kind == RunKind::Ascii) {
    std::cout << "slider:  none\n"
              << "writes the picture as text art, not a picture.\n"
              << "example: rasterfx-cli ascii photo.jpg art.txt\n";
    return FinishStandardOutput();
  }
  if (row->HasSlider()) {
    // Integer division: a sliderMax of 255 gives position 127.
    const int middle = row->sliderMax / 2;
    std::cout << "slider:  " << row->sliderName << ", positions 0.." << row->sliderMax
              << ", showing " << row->valueLabel(0) << " at 0, " << row->valueLabel(middle)
              << " at " << middle << ", " << row->valueLabel(row->sliderMax) << " at "
              << row->sliderMax << "\n"
              << "value:   " << Quoted(step + "@V") << ", V as the window shows it ("
              << row->valueLabel(0) << ".." << row->valueLabel(row->sliderMax) << "), or "
              << Quoted(step + "=S") << ", S the slider position (0.." << row->sliderMax << ")\n";
    // "@" takes the value as the window shows it, hence the label of the middle position and not
    // its number.
    step += "@" + row->valueLabel(middle);
  } else {
    std::cout << "slider:  none (runs as it is)\n";
  }
  std::string example = "rasterfx-cli apply photo.jpg result.png -e " + Quoted(step);
  std::cout << "takes:   ";
  if (!row->takes) std::cout << "nothing besides the picture\n";
  bool first = true;
  // The first input continues the "takes:" line and later ones are indented nine blanks to stand
  // under it. Each also adds its option to the example, so the calls must come before the example
  // is printed.
  auto take = [&](unsigned bit, const char* text, const char* option) {
    if (!(row->takes & bit)) return;
    std::cout << (first ? "" : "         ") << text << "\n";
    first = false;
    example += option;
  };
  take(kTakesColor, "the working colour (--color R,G,B; default 0,0,0)", " --color 255,0,0");
  take(kTakesSecondPicture, "a second picture (--blend FILE)", " --blend other.png");
  take(kTakesRandom, "random numbers (--seed N repeats a result)", " --seed 1");
  std::cout << "example: " << example << "\n";
  return FinishStandardOutput();
}

}  // namespace rfx::cli
