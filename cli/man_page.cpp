// SPDX-License-Identifier: MIT
// Writes the manual page of rasterfx-cli from the texts its --help shows,
// so that the two never part: one section a command with each option, and
// the program's formats, environment and exit statuses. The prose of
// manual.roff ([SECTION] headings, roff below each) goes where its headings
// say.
//
//   rasterfx-cli-man VERSION manual.roff OUTPUT
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/usage.h"

namespace {

using rfx::cli::CommandUsage;

// Text as roff shows it literally: backslashes and dashes escaped, a line
// that begins with a control character guarded.
std::string Roff(std::string_view text) {
  // "--fit" becomes "\-\-fit", and ".5" becomes "\&.5".
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Done after the loop, so that the guard's own backslash is not escaped. Only the first
  // character is looked at, so the text must be a single line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// An option's term: option names bold, placeholders (FILE, R,G,B) italic.
std::string Term(std::string_view term) {
  // Takes the term word by word, so runs of blanks come out as one.
  std::string out;
  std::istringstream words{std::string(term)};
  std::string word;
  while (words >> word) {
    if (!out.empty()) out += ' ';
    std::string tail;
    // A comma at the end of a word is set aside to stay in the plain font, as in "-o, --output";
    // those inside R,G,B stay. The size test leaves a lone comma whole, so the word is never empty
    // when word[0] is read.
    if (word.size() > 1 && word.back() == ',') {
      tail = ",";
      word.pop_back();
    }
    bool lower = false, upper = false;
    for (const char c : word) {
      lower |= std::islower(static_cast<unsigned char>(c)) != 0;
      upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
    }
    // A leading dash or lower case alone gives bold, capitals alone italic. Words of mixed case or
    // without letters, such as "0..9", stay plain. "--color" is bold and "R,G,B" italic.
    const char* font = word[0] == '-' || (lower && !upper) ? "\\fB" : upper && !lower ? "\\fI" : "";
    out += *font ? std::string(font) + Roff(word) + "\\fR" : Roff(word);
    out += tail;
  }
  return out;
}

// One usage text taken apart.
struct Usage {
  // One entry for each form of the call, without the leading "usage: ".
  std::vector<std::string> synopsis;
  std::vector<std::string> paragraphs;
  // Heading ("options", "formats", ...) -> its items: term, description.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> lists;
  std::vector<std::string> examples;
  // Joined into one line, however many the text spreads it over.
  std::string exitStatus;
};

std::size_t Indent(const std::string& line) { return line.find_first_not_of(' '); }

// Reads a usage text by its layout: the indent, a few fixed openings and the block the line before
// belonged to. The order of the tests matters, since the first that fits takes the line. A change
// to the layout of the usage texts must keep to these rules, or lines land in the wrong part of
// the page.
Usage Parse(std::string_view text) {
  Usage usage;
  std::istringstream in{std::string(text)};
  std::string line;
  enum { kNone, kSynopsis, kParagraph, kList, kExit } in_block = kNone;
  while (std::getline(in, line)) {
    // An empty line ends whatever block was open.
    if (line.empty()) {
      in_block = kNone;
      continue;
    }
    const std::size_t indent = Indent(line);
    // "usage: " is seven characters long, so further forms of the call are the lines indented by
    // exactly seven right below it.
    if (line.starts_with("usage: ")) {
      usage.synopsis.push_back(line.substr(7));
      in_block = kSynopsis;
    } else if (in_block == kSynopsis && indent == 7) {
      usage.synopsis.push_back(line.substr(7));
    } else if (line.starts_with("example: ")) {
      usage.examples.push_back(line.substr(9));
    } else if (line.starts_with("exit status: ")) {
      usage.exitStatus = line.substr(13);
      in_block = kExit;
    } else if (in_block == kExit) {
      // Within the exit status each line up to the next empty one is joined on, unless it opens as
      // a usage, an example or an exit status.
      usage.exitStatus += " " + line;
    } else if (indent == 0 && line.back() == ':') {
      // Tested before paragraphs, so an unindented line that ends in a colon becomes a heading
      // even in the middle of prose.
      usage.lists.push_back({line.substr(0, line.size() - 1), {}});
      in_block = kList;
    } else if (in_block == kList && indent == 2) {
      // The term ends at two blanks; a term alone has its text below.
      const std::size_t gap = line.find("  ", 2);
      // For "  --json  as JSON" the gap is at 8, so the term is the six characters from 2,
      // "--json", and the description starts at 10.
      std::string term = line.substr(2, gap == std::string::npos ? gap : gap - 2);
      std::string description;
      if (gap != std::string::npos) description = line.substr(line.find_first_not_of(' ', gap));
      usage.lists.back().second.push_back({term, description});
    } else if (in_block == kList && indent > 2) {
      // A deeper line continues the item above it, so a heading must be followed by an item at
      // indent 2 before any deeper line.
      std::string& description = usage.lists.back().second.back().second;
      description += (description.empty() ? "" : " ") + line.substr(indent);
    } else if (in_block == kParagraph) {
      usage.paragraphs.back() += " " + line;
    } else {
      usage.paragraphs.push_back(line);
      in_block = kParagraph;
    }
  }
  return usage;
}

void Synopsis(std::ostream& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // The program's name, up to the first blank, is set bold, and the rest goes through Term. The
    // .br starts each form on a new line.
    const std::size_t space = line.find(' ');
    out << ".br\n.B " << line.substr(0, space) << "\n";
    if (space != std::string::npos) out << Term(line.substr(space + 1)) << "\n";
  }
}

void Lists(std::ostream& out, const Usage& usage, std::string_view only = {}) {
  for (const auto& [heading, items] : usage.lists) {
    // With only given, the heading itself is not written, as the caller has already opened a
    // section for it.
    if (!only.empty() && heading != only) continue;
    if (only.empty()) out << ".PP\n" << Roff(heading) << ":\n";
    for (const auto& [term, description] : items)
      out << ".TP\n" << Term(term) << "\n" << Roff(description) << "\n";
  }
}

// The [SECTION]s of the prose file: heading -> roff.
std::map<std::string, std::string> Prose(const char* path) {
  std::map<std::string, std::string> sections;
  std::ifstream in(path);
  std::string line, heading;
  while (std::getline(in, line)) {
    // Text before the first heading is dropped, and a heading that comes twice adds to the same
    // section. "[]" is too short to be a heading.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      heading = line.substr(1, line.size() - 2);
    } else if (!heading.empty()) {
      sections[heading] += line + "\n";
    }
  }
  // Blank lines left before the next heading are cut down to the one line end, so the request
  // written after a section still starts a line of its own.
  for (auto& [name, text] : sections) {
    while (text.ends_with("\n\n")) text.pop_back();
  }
  return sections;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: rasterfx-cli-man VERSION PROSE OUTPUT\n";
    return 2;
  }
  // Not const: operator[] below gives an empty text for a section the prose does not have.
  std::map<std::string, std::string> prose = Prose(argv[2]);
  const Usage main = Parse(rfx::cli::kMainUsage);
  // The page is put together in memory, and the output file is opened only once it is complete.
  std::ostringstream out;
  out << ".TH RASTERFX-CLI 1 \"\" \"rasterfx-cli " << argv[1] << "\" \"User Commands\"\n"
      << ".SH NAME\nrasterfx-cli \\- apply raster image effects to pictures, one or many at a "
         "time\n"
      // Option names never hyphenated nor split.
      << ".nh\n.ad l\n"
      << ".SH SYNOPSIS\n";
  Synopsis(out, main.synopsis);
  // Sets the order of the commands in the page. A new command must be added here to appear, and
  // each name must be one CommandUsage knows, since Parse cannot take a null text.
  const char* const commands[] = {"list", "help", "apply", "batch", "ascii"};
  for (const char* command : commands) Synopsis(out, Parse(CommandUsage(command)).synopsis);
  out << ".SH DESCRIPTION\n";
  for (const std::string& paragraph : main.paragraphs) out << ".PP\n" << Roff(paragraph) << "\n";
  out << prose["DESCRIPTION"];
  out << ".SH OPTIONS\nBefore the command:\n";
  // Of the main text's lists only "options", "formats" and "environment" are written, each found
  // by its exact heading; renaming one there leaves its section empty here.
  Lists(out, main, "options");
  out << ".SH COMMANDS\n";
  std::vector<std::string> examples;
  for (const char* command : commands) {
    const Usage usage = Parse(CommandUsage(command));
    // Between .nf and .fi lines keep their breaks, so the forms of the call stand as --help shows
    // them, without Term's fonts.
    out << ".SS " << command << "\n.nf\n";
    for (const std::string& line : usage.synopsis) out << Roff(line) << "\n";
    out << ".fi\n";
    for (const std::string& paragraph : usage.paragraphs) out << ".PP\n" << Roff(paragraph) << "\n";
    Lists(out, usage);
    // Kept back to be shown together under EXAMPLES, in the order of the commands.
    examples.insert(examples.end(), usage.examples.begin(), usage.examples.end());
  }
  out << ".SH FORMATS\n";
  Lists(out, main, "formats");
  out << ".SH ENVIRONMENT\n";
  Lists(out, main, "environment");
  out << ".SH EXIT STATUS\n" << Roff(main.exitStatus) << "\n";
  out << ".SH EXAMPLES\n" << prose["EXAMPLES"];
  if (!examples.empty()) {
    out << ".PP\nFrom the commands' help:\n.PP\n.nf\n";
    for (const std::string& example : examples) out << "  " << Roff(example) << "\n";
    out << ".fi\n";
  }
  out << ".SH SEE ALSO\n" << prose["SEE ALSO"];

  std::ofstream file(argv[3], std::ios::binary);
  file << out.str();
  // Closed before the test, because buffered text may fail to be written only now. The same test
  // catches a file that could not be opened.
  file.close();
  if (!file) {
    std::cerr << "rasterfx-cli-man: " << argv[3] << ": cannot write\n";
    return 1;
  }
  return 0;
}
