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
  // Each N counts the NUL that ends its literal, so the sum less the number of pieces is the
  // visible length, and the 1 makes room for a single NUL. For "ab" and "c" that is 3 + 2 - 2 + 1
  // = 4 characters. The empty braces fill the array with zeros, and the last of these is never
  // written over and ends the text.
  std::array<char, (N + ...) - sizeof...(N) + 1> text{};
  // The offset where the next piece begins. The fold over the comma operator runs from left to
  // right, so the pieces land in argument order, and each copies N - 1 characters so that its own
  // NUL is left out. Copying N instead would put a NUL after the first piece, where anything that
  // prints a C string would stop.
  std::size_t at = 0;
  ((std::copy_n(pieces, N - 1, text.begin() + at), at += N - 1), ...);
  // The array goes back by value, so a pointer into it is good only as long as the object that
  // receives it. The callers below store it in constants at namespace scope for that reason.
  return text;
}

// Adjacent literals merge into one array, so each piece carries its own line feed; leaving one out
// runs two lines of the output together. The descriptions start at column 22, and an entry too
// long for that continues on the next line. The commands listed here are the names CommandUsage
// compares with, so a new command belongs in both places.
constexpr char kMain[] =
    "usage: rasterfx-cli [--threads N] COMMAND [ARGUMENTS]\n"
    "       rasterfx-cli --help | --version\n"
    "\n"
    "Applies the raster effects of rasterfx to pictures, without a window.\n"
    "\n"
    "commands:\n"
    "  list [--json]       every effect: id, menu, label, slider maximum\n"
    "  help EFFECT         one effect: its slider, what it takes, an example\n"
    "  apply INPUT OUTPUT -e EFFECT[@V|=S]...\n"
    "                      runs effects on one picture ('-': standard input/output)\n"
    "  batch -o DIR -e EFFECT[@V|=S]... FILE|FOLDER...\n"
    "                      runs the same effects on many pictures at once\n"
    "  ascii [--width N] INPUT [OUTPUT]\n"
    "                      the picture as text art\n"
    "\n"
    "options:\n"
    "  --threads N         at most N threads (default: every core)\n"
    "  -h, --help          the usage; 'rasterfx-cli COMMAND --help' describes a command\n"
    "  --version           the version\n"
    "\n"
    "formats:\n"
    "  read                bmp, png, jpg, tif, gif, webp, heic, heif, avif, jxl, tga,\n"
    "                      ico, cur, wmf, emf and the others Qt reads, told by content\n"
    "  written             bmp, png, jpg, tif, webp, avif and jxl, named by OUTPUT's\n"
    "                      extension or --format\n"
    "\n"
    "environment:\n"
    "  RASTERFX_THREADS    the thread count when --threads is not given (0: every\n"
    "                      core)\n"
    "  RASTERFX_SCRATCH_LIMIT  the memory kept from file to file for the next\n"
    "                      (512M, 2G; default an eighth of the machine's)\n"
    "  RASTERFX_LIMIT_PIXELS\n"
    "                      the largest picture when --limit-pixels is not given\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written, 2 a usage error,\n"
    "130 interrupted.\n";

// Stands alone as a plain array, since it shows none of the shared run options and so has nothing
// to join. The order of the fields in the first sentence is that of the tab-separated columns, and
// scripts that split those lines depend on it: a change of the columns must be made here too.
constexpr char kList[] =
    "usage: rasterfx-cli list [--json]\n"
    "\n"
    "Lists every effect: id, menu, label and slider maximum ('-' for none), one\n"
    "a line separated by tabs. With --json, a JSON array with one object per\n"
    "effect: id, menu, label, slider (the name of what it sets, or null),\n"
    "minimum, maximum (the slider positions), shows (the value labels at both\n"
    "ends), shown (the same as numbers, the range of EFFECT@V) and takes (what\n"
    "it needs besides the picture: \"color\", \"second picture\", \"random\").\n";

// Two forms share this text, one taking an effect and one taking a command. The description is
// about the effect form; the texts for the command form are the ones CommandUsage picks.
constexpr char kHelp[] =
    "usage: rasterfx-cli help EFFECT\n"
    "       rasterfx-cli help COMMAND\n"
    "\n"
    "Describes one effect (by label, in any case, or by id): its menu, what its\n"
    "slider sets and over which range, what else it takes, and an example.\n";

// The options apply and batch share.
constexpr char kRunOptions[] =
    "  -e, --effect EFFECT[@V|=S]\n"
    "                   a step: the effect's label (any case) or id, and its value:\n"
    "                   @V as the window's label shows it (Brightness@-20), or =S\n"
    "                   the slider position (Brightness=235); steps run in order,\n"
    "                   each on the result before\n"
    "  --color R,G,B    the colour of the effects that take one (default 0,0,0)\n"
    "  --blend FILE     the second picture of the blend effects; one of another\n"
    "                   size is scaled to the picture's size, averaging areas\n"
    "  --recipe FILE    the steps of a recipe file (the window's \"Save Recipe...\"),\n"
    "                   with their colours, seeds and second pictures, in place\n"
    "                   of -e, --color and --blend; a damaged one is refused\n"
    "                   with its line\n"
    "  --seed N         random effects repeat: their generator starts at N\n"
    "                   (without it each run, each file of a batch, draws its own)\n"
    "  --fit            scale the pictures to 300 x 300 first\n"
    "  --time           the milliseconds of each step on standard error\n"
    "  -q, --quiet      no progress line\n"
    "  --threads N      at most N threads (default: every core)\n"
    "  --lenient        take what decodes of a damaged file, with a warning\n"
    "                   (otherwise a file cut short or corrupt is refused)\n"
    "  --no-autorotate  keep pictures as stored, not turned upright as their\n"
    "                   EXIF orientation says\n"
    "  --limit-pixels N the largest picture read, in pixels (150000000, 150M;\n"
    "                   at most 536M);\n"
    "                   default: what memory holds, six bytes a pixel\n"
    "  --quality Q      1..100 for jpg (default 90), webp (75), avif (50), jxl (90)\n"
    "  --subsampling S  jpg chroma: 4:2:0, 4:2:2 or 4:4:4 (default 4:4:4 from\n"
    "                   quality 90 up, 4:2:0 below)\n"
    "  --lossless       lossless webp or jxl\n"
    "  --compression C  png: 0..9 (default 6); tif: none, deflate or lzw (none)\n"
    "  --strip          leave out the input's ICC profile, EXIF, XMP, IPTC and\n"
    "                   resolution, which are otherwise kept where the format\n"
    "                   can hold them\n"
    "  --               the end of the options\n";

// Three pieces: the heading down to "options:", the shared options, then what belongs to apply
// alone. The shared block sits in the middle, so the first piece must end with the "options:" line
// and the last must go on with an option entry in the same layout, its description at column 19.
// The first example is split over two literals but prints as one line, because only the second
// half ends in a line feed.
constexpr auto kApply = Join(
    "usage: rasterfx-cli apply [OPTIONS] INPUT OUTPUT -e EFFECT[@V|=S] [-e ...]\n"
    "\n"
    "Runs the steps on INPUT and writes OUTPUT. INPUT '-' reads standard input,\n"
    "OUTPUT '-' writes standard output; neither may be a terminal. OUTPUT's\n"
    "extension names its format (bmp, png, jpg, tif, webp, avif, jxl); without\n"
    "one it is BMP unless --format says; another extension needs --format.\n"
    "OUTPUT's format, the options and OUTPUT's folder are checked before INPUT\n"
    "is read. Short options that take no value may be bundled (-qv), and long\n"
    "ones cut to any prefix that names one (--qual 80).\n"
    "\n"
    "options:\n",
    kRunOptions,
    "  --format FMT     bmp, png, jpg, tif, webp, avif or jxl, for '-' or an OUTPUT\n"
    "                   whose extension names no format\n"
    "\n"
    "example: rasterfx-cli apply photo.jpg - -e Brightness@45 -e Mosaic@8 --format png > "
    "out.png\n"
    "example: rasterfx-cli apply -- -dash.png out.jpg -e 'Emboss / Engrave@-1.5'\n");

// Here the command's own options come first and the shared ones after them, so the last piece
// starts with an empty line to set the examples apart from the list. An option described both here
// and in kRunOptions would show up twice in this text, and one moved into kRunOptions appears
// under apply as well. The second example bundles -r from this text with -q from the shared block.
constexpr auto kBatch = Join(
    "usage: rasterfx-cli batch -o DIR [OPTIONS] -e EFFECT[@V|=S]... FILE|FOLDER...\n"
    "       rasterfx-cli batch -o DIR [OPTIONS] -e EFFECT[@V|=S]... --files-from LIST\n"
    "\n"
    "Runs the same steps on each picture and writes DIR/NAME.FMT, NAME being the\n"
    "file's name without its extension. A FOLDER gives the pictures in it, told\n"
    "by their extension in any case (bmp, png, jpg, jpeg, tif, tiff, gif, webp,\n"
    "heic, heif, avif, jxl, tga, ico, cur, wmf, emf), names that begin with a dot\n"
    "left out; with -r its subfolders' too, whose results go to the same\n"
    "subfolders of DIR, made as needed. The names of a LIST keep their folders\n"
    "under DIR when they are relative and stay below the current folder\n"
    "(photos/a.jpg writes DIR/photos/a.png); any other gives its name alone.\n"
    "\n"
    "A file that cannot be read or written is reported and skipped; the others\n"
    "go on. At the end a line on standard error counts the files written,\n"
    "skipped and failed, with the time taken (not with --quiet). Before any\n"
    "work, a DIR that is missing or not writable (exit status 1), writing\n"
    "options that do not fit FMT, two files that would write the same name and\n"
    "an output that would overwrite an input are refused, every one of them\n"
    "said; a file named twice is taken once. Each output is what 'apply' writes\n"
    "for that file with the same options. Ctrl-C stops the files under way,\n"
    "says 'interrupted' with the summary and exits with status 130.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR\n"
    "                   the folder of the results (it must exist)\n"
    "  -j, --jobs N     at most N files at once (default: every core)\n"
    "  -r, --recursive  take the pictures of the FOLDERs' subfolders too\n"
    "  --files-from LIST\n"
    "                   also the names in LIST, one a line; '-' reads them from\n"
    "                   standard input\n"
    "  -0, --null       the names in LIST each end with a NUL (find -print0)\n"
    "  --dry-run        print 'FILE -> OUTPUT' for each picture on standard output,\n"
    "                   say the clashes, and write nothing\n"
    "  -v, --verbose    a line on standard error for each file written, with its\n"
    "                   time (and its seed, when it drew one)\n"
    "  --no-clobber     leave the outputs that exist as they are (counted as\n"
    "                   skipped)\n"
    "  --format FMT     bmp, png, jpg, tif, webp, avif or jxl (default png)\n",
    kRunOptions,
    "\n"
    "example: rasterfx-cli batch -o out -j 4 -e 'Oil Paint@20' --seed 7 -e Noise@45 *.jpg\n"
    "example: rasterfx-cli batch -rq -o out --dry-run -e Relief photos\n"
    "example: find . -name '*.png' -print0 | rasterfx-cli batch -o out -e Gold@100 -0 --files-from "
    "-\n");

// The default width follows from the sampling described here: one character for every third pixel
// makes a picture 300 pixels wide give 100 characters a line, and every fourth row makes 300 rows
// give 75 lines. If the sampling steps change, both this sentence and the default under --width
// have to change with them.
constexpr char kAscii[] =
    "usage: rasterfx-cli ascii [--width N] INPUT [OUTPUT]\n"
    "\n"
    "Writes the picture as text art to OUTPUT, or to standard output: one\n"
    "character for every third pixel of every fourth row, chosen by brightness,\n"
    "each line ended by a line feed. INPUT '-' reads standard input.\n"
    "\n"
    "options:\n"
    "  --width N        N characters a line (1..2000), the picture scaled to fit\n"
    "                   first (default: a third of the picture's width, not scaled)\n"
    "\n"
    "example: rasterfx-cli ascii --width 80 photo.jpg\n";

}  // namespace

// These constants have external linkage only because usage.h declares them extern first; a const
// at namespace scope would otherwise be private to its source file and the other users would fail
// to link. Their initial values are addresses of static arrays, known at compile time, so they can
// be used even while other globals are being constructed.
const char* const kMainUsage = kMain;
const char* const kListUsage = kList;
const char* const kHelpUsage = kHelp;
// A std::array does not turn into a pointer by itself as the plain arrays do, hence data(). The
// pointer stays valid for the whole program since kApply has static storage; calling data() on the
// result of Join directly would leave it dangling.
const char* const kApplyUsage = kApply.data();
const char* const kBatchUsage = kBatch.data();
const char* const kAsciiUsage = kAscii;

// Compares whole names by content and with case, so "batch" is found while "Batch", "bat" and an
// empty name are not. The argument need not end in a NUL. What comes back points to static text
// that the caller must not free.
const char* CommandUsage(std::string_view command) {
  if (command == "list") return kListUsage;
  if (command == "help") return kHelpUsage;
  if (command == "apply") return kApplyUsage;
  if (command == "batch") return kBatchUsage;
  if (command == "ascii") return kAsciiUsage;
  // An unknown name does not fall back to the main usage. The caller has to test for null before
  // printing, since building a string from a null pointer is undefined.
  return nullptr;
}

}  // namespace rfx::cli
