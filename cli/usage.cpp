// SPDX-License-Identifier: MIT
#include "cli/usage.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace rfx::cli {
namespace {

// The pieces joined into one text at compile time, ended by a NUL.
template <std::size_t... N>
constexpr auto Join(const char (&... pieces)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> text{};
  std::size_t at = 0;
  ((std::copy_n(pieces, N - 1, text.begin() + at), at += N - 1), ...);
  return text;
}

constexpr char kMain[] =
    "usage: rasterfx-cli [--threads N] COMMAND [ARGUMENTS]\n"
    "       rasterfx-cli --help | --version\n"
    "\n"
    "Applies the raster effects of rasterfx to pictures, without a window.\n"
    "\n"
    "commands:\n"
    "  list [--json]       every effect: id, menu, label, slider maximum\n"
    "  help EFFECT         one effect: its slider, what it takes, an example\n"
    "  apply INPUT OUTPUT -e EFFECT[=S]...\n"
    "                      runs effects on one picture ('-': standard input/output)\n"
    "  batch -o DIR -e EFFECT[=S]... FILE...\n"
    "                      runs the same effects on many pictures at once\n"
    "  ascii INPUT [OUTPUT]\n"
    "                      the picture as text art\n"
    "\n"
    "options:\n"
    "  --threads N         at most N threads (default: every core)\n"
    "  -h, --help          this text; 'rasterfx-cli COMMAND --help' describes a command\n"
    "  --version           the version\n"
    "\n"
    "environment:\n"
    "  RASTERFX_THREADS    the thread count when --threads is not given\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written, 2 a usage error.\n";

constexpr char kList[] =
    "usage: rasterfx-cli list [--json]\n"
    "\n"
    "Lists every effect: id, menu, label and slider maximum ('-' for none), one\n"
    "a line separated by tabs. With --json, a JSON array with one object per\n"
    "effect: id, menu, label, slider (the name of what it sets, or null),\n"
    "minimum, maximum, shows (the values shown at both ends) and takes (what\n"
    "it needs besides the picture: \"color\", \"second picture\", \"random\").\n";

constexpr char kHelp[] =
    "usage: rasterfx-cli help EFFECT\n"
    "       rasterfx-cli help COMMAND\n"
    "\n"
    "Describes one effect (by label, in any case, or by id): its menu, what its\n"
    "slider sets and over which range, what else it takes, and an example.\n";

// The options apply and batch share.
constexpr char kRunOptions[] =
    "  -e, --effect EFFECT[=S]\n"
    "                   a step: the effect's label (any case) or id, and its slider\n"
    "                   position S; steps run in order, each on the result before\n"
    "  --color R,G,B    the colour of the effects that take one (default 0,0,0)\n"
    "  --blend FILE     the second picture of the blend effects\n"
    "  --seed N         random effects repeat: their generator starts at N\n"
    "  --fit            scale the pictures to 300 x 300 first\n"
    "  --time           the milliseconds of each step on standard error\n"
    "  -q, --quiet      no progress line\n"
    "  --threads N      at most N threads (default: every core)\n"
    "  --lenient        take what decodes of a damaged file, with a warning\n"
    "                   (otherwise a file cut short or corrupt is refused)\n"
    "  --no-autorotate  keep pictures as stored, not turned upright as their\n"
    "                   EXIF orientation says\n"
    "  --quality Q      1..100 for jpg (default 90), webp (75), avif (50), jxl (90)\n"
    "  --lossless       lossless webp or jxl\n"
    "  --compression C  png: 0..9 (default 6); tif: none, deflate or lzw (none)\n"
    "  --strip          leave out the input's ICC profile, EXIF and resolution,\n"
    "                   which are otherwise kept where the format can hold them\n"
    "  --               the end of the options\n";

constexpr auto kApply = Join(
    "usage: rasterfx-cli apply [OPTIONS] INPUT OUTPUT -e EFFECT[=S] [-e EFFECT[=S] ...]\n"
    "\n"
    "Runs the steps on INPUT and writes OUTPUT. INPUT '-' reads standard input,\n"
    "OUTPUT '-' writes standard output. OUTPUT's extension names its format\n"
    "(bmp, png, jpg, tif, webp, avif, jxl); without one it is BMP unless\n"
    "--format says; another extension needs --format. OUTPUT's format, the\n"
    "options and OUTPUT's folder are checked before INPUT is read.\n"
    "\n"
    "options:\n",
    kRunOptions,
    "  --format FMT     bmp, png, jpg, tif, webp, avif or jxl, for '-' or an OUTPUT\n"
    "                   whose extension names no format\n"
    "\n"
    "example: rasterfx-cli apply photo.jpg - -e Brightness=300 -e Mosaic=8 --format png > "
    "out.png\n");

constexpr auto kBatch = Join(
    "usage: rasterfx-cli batch -o DIR [-j N] [--format FMT] [OPTIONS] -e EFFECT[=S]... FILE...\n"
    "\n"
    "Runs the same steps on each FILE and writes DIR/NAME.FMT, NAME being the\n"
    "file's name without its extension. A file that cannot be read or written\n"
    "is reported and skipped; the others go on. Before any work, a DIR that is\n"
    "missing or not writable (exit status 1), writing options that do not fit\n"
    "FMT, two files that would write the same name and an output that would\n"
    "overwrite an input are refused. Each output is what 'apply' writes for\n"
    "that file with the same options.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR the folder of the results (it must exist)\n"
    "  -j, --jobs N     at most N files at once (default: every core)\n"
    "  --format FMT     bmp, png, jpg, tif, webp, avif or jxl (default png)\n",
    kRunOptions,
    "\n"
    "example: rasterfx-cli batch -o out -j 4 -e 'Oil Paint=20' --seed 7 -e Noise=300 *.jpg\n");

constexpr char kAscii[] =
    "usage: rasterfx-cli ascii INPUT [OUTPUT]\n"
    "\n"
    "Writes the picture as text art to OUTPUT, or to standard output. INPUT '-'\n"
    "reads standard input.\n";

}  // namespace

const char* const kMainUsage = kMain;
const char* const kListUsage = kList;
const char* const kHelpUsage = kHelp;
const char* const kApplyUsage = kApply.data();
const char* const kBatchUsage = kBatch.data();
const char* const kAsciiUsage = kAscii;

const char* CommandUsage(std::string_view command) {
  if (command == "list") return kListUsage;
  if (command == "help") return kHelpUsage;
  if (command == "apply") return kApplyUsage;
  if (command == "batch") return kBatchUsage;
  if (command == "ascii") return kAsciiUsage;
  return nullptr;
}

}  // namespace rfx::cli
