// SPDX-License-Identifier: MIT
// rasterfx-cli list: the catalogue, as tab-separated lines or as JSON.
#include <cstdio>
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

// JSON text of a string.
std::string Json(std::string_view text) {
  // Escapes what JSON forbids inside a string: quotes, backslashes and control characters. Other
  // bytes pass unchanged, so UTF-8 text stays UTF-8.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int List(const std::vector<std::string>& argv) {
  // The arguments are read to the end before anything is printed, so a wrong one leaves standard
  // output empty.
  Arguments args(argv, kListUsage, CommandOptions("list"));
  bool json = false;
  while (!args.Done()) {
    const auto option = args.Option();
    if (!option) throw UsageError{"list takes no argument '" + args.Positional() + "'"};
    if (*option != "--json") throw args.Unknown(*option);
    args.NoValue(*option);
    json = true;
  }
  if (!json) {
    // An effect without a slider gets "-" in the last column, so each line has four columns.
    for (const EffectRow& row : EffectCatalogue()) {
      std::cout << row.id << '\t' << row.menu << '\t' << row.label << '\t'
                << (row.HasSlider() ? std::to_string(row.sliderMax) : "-") << '\n';
    }
    return FinishStandardOutput();
  }
  std::cout << "[\n";
  const auto rows = EffectCatalogue();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const EffectRow& row = rows[i];
    std::cout << "  {\"id\": " << row.id << ", \"menu\": " << Json(row.menu)
              << ", \"label\": " << Json(row.label) << ", ";
    // "shows" holds the labels of both ends as strings, and "shown" the same labels without
    // quotes, as numbers. valueLabel must therefore give texts that are valid JSON numbers, such
    // as 1.5, or the output no longer parses.
    if (row.HasSlider()) {
      std::cout << "\"slider\": " << Json(row.sliderName)
                << ", \"minimum\": 0, \"maximum\": " << row.sliderMax << ", \"shows\": ["
                << Json(row.valueLabel(0)) << ", " << Json(row.valueLabel(row.sliderMax))
                << "], \"shown\": [" << row.valueLabel(0) << ", " << row.valueLabel(row.sliderMax)
                << "], ";
    } else {
      // The same keys with null, so that a reader finds them in each object whether or not there
      // is a slider.
      std::cout << "\"slider\": null, \"minimum\": null, \"maximum\": null, \"shows\": null, "
                   "\"shown\": null, ";
    }
    std::cout << "\"takes\": [";
    const auto takes = TakesNames(row.takes);
    for (std::size_t t = 0; t < takes.size(); ++t) std::cout << (t ? ", " : "") << Json(takes[t]);
    // JSON allows no comma after the last element, which is why the loop counts instead of ranging
    // over the rows.
    std::cout << "]}" << (i + 1 < rows.size() ? "," : "") << "\n";
  }
  std::cout << "]\n";
  return FinishStandardOutput();
}

}  // namespace rfx::cli
