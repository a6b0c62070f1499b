// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/arguments.h"
#include "files/codec.h"
#include "files/colour.h"
#include "files/load_picture.h"
#include "files/save_picture.h"
#include "io_util.h"
#include "test_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;

struct Cli : testing::Test {
  fs::path dir = fs::temp_directory_path() / ("rfx_cli_" + std::to_string(::getpid()));
  fs::path input = dir / "in put.png";

  void SetUp() override {
    fs::create_directories(dir);
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(100, 150, 200));
    ASSERT_TRUE(image.save(QString::fromStdString(input.string())));
  }

  void TearDown() override { fs::remove_all(dir); }

  // Runs the CLI with a shell command line tail; returns its exit status.
  // Standard output and error are kept in out and err.
  int Run(const std::string& args, std::string* out = nullptr, const std::string& env = "") {
    const std::string outFile = (dir / "stdout.txt").string();
    // Redirections in args come after these, and win.
    const std::string command =
        env + " '" + cli + "' >'" + outFile + "' 2>'" + (dir / "stderr.txt").string() + "' " + args;
    const int status = std::system(command.c_str());
    if (out) *out = Read(outFile);
    err = Read(dir / "stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
  // The names in folder and its subfolders, relative to it, sorted.
  static std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (!entry.is_directory()) names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string cli = RFX_CLI;
  std::string err;
};

// An unknown option that names a file says how to give it; the file then
// reads; RASTERFX_THREADS=0 is every core.
TEST_F(Cli, DashFilesAndEveryCore) {
  fs::copy_file(input, dir / "-dash.png");
  const std::string cd = "cd " + Q(dir) + " &&";
  EXPECT_EQ(Run("apply -dash.png out.png -e Blur", nullptr, cd), 2);
  EXPECT_NE(err.find("unknown option '-d'; for the file '-dash.png' write './-dash.png', or put "
                     "'--' before it"),
            std::string::npos)
      << err;
  EXPECT_EQ(Run("apply ./-dash.png out.png -e Blur", nullptr, cd + " RASTERFX_THREADS=0"), 0)
      << err;
  EXPECT_TRUE(fs::exists(dir / "out.png"));
}

// Standard output that cannot be written is an error, said with its reason,
// for every command that writes there.
TEST_F(Cli, AFullStandardOutputIsAnError) {
  const std::string commands[] = {"list",      "list --json", "help Relief",  "help 66",
                                  "--version", "--help",      "apply --help", "ascii " + Q(input)};
  for (const std::string& command : commands) {
    const std::string errFile = (dir / "full.txt").string();
    const std::string line = "'" + cli + "' " + command + " >/dev/full 2>'" + errFile + "'";
    const int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command;
    EXPECT_EQ(Read(errFile), "rasterfx-cli: standard output: No space left on device\n") << command;
  }
}

// The manual page names every option the parser takes, each command's in
// that command's section, and groff reads it without a warning; the bash
// and zsh completions name each too.
TEST(CliManual, NamesEveryOptionInItsCommandsSection) {
  std::string page = Cli::Read(RFX_MAN_PAGE);
  ASSERT_FALSE(page.empty());
  // The text as it reads: dashes plain, no font changes.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\-", "-"},
                                 {"\\fB", ""},
                                 {"\\fI", ""},
                                 {"\\fR", ""}}) {
    for (std::size_t at = page.find(from); at != std::string::npos; at = page.find(from, at))
      page.replace(at, from.size(), to);
  }
  auto section = [&](const std::string& command) {
    const std::size_t start =
        command.empty() ? page.find(".SH OPTIONS\n") : page.find(".SS " + command + "\n");
    EXPECT_NE(start, std::string::npos) << command;
    return page.substr(start, page.find("\n.S", start + 1) - start);
  };
  auto names = [](const std::string& text, std::string_view option) {
    auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + 1)) {
      const std::size_t end = at + option.size();
      if ((at == 0 || !inWord(text[at - 1])) && (end == text.size() || !inWord(text[end])))
        return true;
    }
    return false;
  };
  const std::string completions[] = {Cli::Read(RFX_SOURCE_DIR "/cli/rasterfx-cli.bash"),
                                     Cli::Read(RFX_SOURCE_DIR "/cli/_rasterfx-cli")};
  for (const std::string command : {"", "list", "help", "apply", "batch", "ascii"}) {
    for (const std::string_view option : cli::CommandOptions(command)) {
      const bool everywhere = option == "-h" || option == "--help";
      EXPECT_TRUE(names(section(everywhere ? "" : command), option)) << command << " " << option;
      // The completions offer it too.
      for (const std::string& completion : completions)
        EXPECT_TRUE(names(completion, option)) << command << " " << option;
    }
  }
  for (const char* heading :
       {".SH ENVIRONMENT\n.TP\nRASTERFX_THREADS", ".SH EXIT STATUS", ".SH FORMATS", ".SH EXAMPLES"})
    EXPECT_NE(page.find(heading), std::string::npos) << heading;

  const std::string log =
      (fs::temp_directory_path() / ("rfx_man_" + std::to_string(::getpid()))).string();
  const std::string groff = "groff -man -ww -z '" RFX_MAN_PAGE "' 2>'" + log + "'";
  EXPECT_EQ(std::system(groff.c_str()), 0);
  EXPECT_EQ(Cli::Read(log), "");
  fs::remove(log);
}

TEST_F(Cli, ListsEveryRow) {
  std::string out;
  ASSERT_EQ(Run("list", &out), 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 76);
  EXPECT_EQ(out.substr(0, 34), "4\tColor Adjustment\tBrightness\t510\n");
  EXPECT_NE(out.find("79\tImage\tFlip Both\t-\n"), std::string::npos);
}

TEST_F(Cli, AppliesStepsInOrder) {
  const fs::path output = dir / "out.bmp";
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(output) +
                " -e Brightness=300 -e \"reduce colors\"=191 -e 77"),
            0);
  const std::optional<Picture> result = LoadPictureFile(output.string());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Width(), 6);
  // blue 200 + 45 = 245 -> 195, green 150 + 45 -> 195, red 100 + 45 = 145 -> 130
  EXPECT_EQ(test::PixelAt(*result, 0, 0), (test::Bgr{195, 195, 130}));

  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(dir / "fit.png") + " -e Blur --fit"), 0);
  const std::optional<Picture> fitted = LoadPictureFile((dir / "fit.png").string());
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->Width(), 300);
}

// The spellings of one command line give the same bytes: a short option's
// value attached or apart, the long option with "=", blanks in a colour.
TEST_F(Cli, SpellingsOfOptionsGiveTheSameBytes) {
  const std::string spellings[] = {
      "-e Brightness=300 -e 'Replace Color=40' --color 10,20,30",
      "-eBrightness=300 -e'Replace Color=40' --color '10, 20, 30'",
      "-e=Brightness=300 --effect='Replace Color=40' --color=' 10,20 , 30 '",
      // Values as shown, long options cut short, bundled flags.
      "-qe Brightness@45 --eff='replace color@40' --col 10,20,30",
      "-e4@+45.0 -e65@40 --colo=10,20,30 --qui",
  };
  std::string first;
  for (const std::string& options : spellings) {
    const fs::path output = dir / "spelt.bmp";
    ASSERT_EQ(Run("apply " + Q(input) + " " + Q(output) + " " + options), 0) << options << err;
    const std::string bytes = Read(output);
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << options;
    fs::remove(output);
  }
}

// Each usage error exits 2, writes nothing and names the argument at fault.
TEST_F(Cli, UsageErrorsExitTwoAndWriteNothing) {
  const fs::path output = dir / "never.bmp";
  const std::string io = " " + Q(input) + " " + Q(output);
  const std::pair<std::string, std::string> cases[] = {
      {"apply" + io + " -e Nonsense=1", "Nonsense"},
      {"apply" + io + " -e Brightness", "Brightness"},
      {"apply" + io + " -e Brightness=511", "511"},
      {"apply" + io + " -e Brightness=-1", "-1"},
      {"apply" + io + " -e Brightness=1x", "1x"},
      {"apply" + io + " -e Blur --limit-pixels 0", "--limit-pixels takes a count of pixels"},
      {"apply" + io + " -e Blur --limit-pixels 2T", "'2T'"},
      // Past 2 GiB of picture the effects' 32-bit offsets would overflow.
      {"apply" + io + " -e Blur --limit-pixels 600M", "at most 536M"},
      {"apply" + io + " -e Blur=3", "Blur"},
      {"apply" + io + " -e AlphaBlend=3", "--blend"},
      {"apply" + io + " -e 3", "'3'"},
      // Numbers that are no effect id, however large.
      {"apply" + io + " -e 4294967300=10", "unknown effect '4294967300'"},
      {"apply" + io + " -e -1", "unknown effect '-1'"},
      {"apply" + io + " -e 0", "unknown effect '0'"},
      {"apply" + io + " -e 80", "unknown effect '80'"},
      {"apply" + io + " -e 99999999999999999999=1", "unknown effect '99999999999999999999'"},
      {"help 4294967300", "unknown effect '4294967300'"},
      {"apply" + io, "-e EFFECT"},
      {"apply" + io + " -e Blur --color 1,2", "1,2"},
      {"apply" + io + " -e Blur --color 1,2,256", "1,2,256"},
      {"apply" + io + " -e Blur --seed x", "--seed"},
      {"apply" + io + " -e Blur --bogus", "--bogus"},
      {"apply" + io + " -e Blur --format gif", "gif"},
      // OUTPUT's format and the writing options are checked before INPUT
      // is read: here it does not even exist.
      {"apply " + Q(dir / "missing.png") + " " + Q(dir / "o.gif") + " -e Blur", "unknown format"},
      {"apply " + Q(dir / "missing.png") + " " + Q(dir / "o.txt") + " -e Blur", "unknown format"},
      {"apply" + io + " -e Blur --quality 0", "'0'"},
      {"apply" + io + " -e Blur --quality 90", "not bmp output"},
      {"apply " + Q(dir / "missing.png") + " " + Q(dir / "o.png") + " -e Blur --compression 10",
       "0..9"},
      {"apply " + Q(input) + " " + Q(dir / "o.tif") + " -e Blur --compression 9",
       "none, deflate or lzw"},
      {"apply" + io + " -e Blur --lossless", "--lossless"},
      {"apply" + io + " -e Blur --subsampling 4:2:2", "--subsampling is for jpg, not bmp output"},
      {"apply " + Q(input) + " " + Q(dir / "o.jpg") + " -e Blur --subsampling 4:1:1",
       "4:2:0, 4:2:2 or 4:4:4, not '4:1:1'"},
      {"apply" + io + " -e Blur --strip=1", "--strip"},
      {"apply" + io + " -e Blur --fit=1", "--fit"},
      {"apply" + io + " -e Blur --format png", "differs from OUTPUT"},
      {"apply" + io + " -e Blur -- -e Blur", "4 names"},
      {"apply " + Q(input) + " -e Blur", "INPUT and OUTPUT"},
      {"--threads 0 apply" + io + " -e Blur", "'0'"},
      {"RASTERFX_THREADS=-1 apply" + io + " -e Blur", "0..1024 (0: every core)"},
      {"apply" + io + " -e Blur --threads many", "many"},
      {"--threads=1025 apply" + io + " -e Blur", "'1025'"},
      {"apply" + io + " -e Blur --threads=0", "'0'"},
      {"--threads", "--threads needs a value"},
      {"--threads=2 --bogus=1 list", "unknown option '--bogus=1'"},
      {"-- list", "unknown option '--'"},
      {"RASTERFX_THREADS=lots apply" + io + " -e Blur", "RASTERFX_THREADS"},
      {"help Nonsense", "Nonsense"},
      {"list extra", "extra"},
      {"frobnicate", "frobnicate"},
      {"batch -e Blur " + Q(input), "-o DIR"},
      {"batch -o " + Q(dir) + " -j 0 -e Blur " + Q(input), "-j"},
      {"batch -o " + Q(dir) + " -e Blur -", "'-'"},
      {"batch -o " + Q(dir) + " -e Blur", "FILE"},
      {"batch -o " + Q(dir) + " -e Blur -0 " + Q(input), "-0 is for"},
      {"batch -o " + Q(dir) + " -e Blur --dry-run=1 " + Q(input), "--dry-run takes no value"},
      {"apply" + io + " -e Blur --jobs 2", "unknown option '--jobs'"},
      // Values as the window shows them: between two positions, beyond the ends.
      {"apply" + io + " -e Contrast@0.505", "0.50 (position 50) or 0.51 (position 51)"},
      {"apply" + io + " -e Brightness@300", "shows -255..255, not 300"},
      {"apply" + io + " -e Brightness@", "not ''"},
      {"apply" + io + " -e Blur@1", "takes no value"},
      {"apply" + io + " -e Brightness=-20", "EFFECT@V"},
      // A prefix of two long options; bundled flags of which one takes none.
      {"apply" + io + " -e Blur --co 3", "'--co' is ambiguous: --color, --compression"},
      {"batch -o " + Q(dir) + " -e Blur -r=1 " + Q(input), "-r takes no value"},
      {"batch -o " + Q(dir) + " -e Blur -rx " + Q(input), "unknown option '-x'"},
      {"ascii --width 0 " + Q(input), "'0'"},
      {"ascii --width=2001 " + Q(input), "'2001'"},
      {"ascii --color 1,2,3 " + Q(input), "--color"},
  };
  for (const auto& [args, fault] : cases) {
    // RASTERFX_THREADS in the table goes into the environment.
    const bool env = args.rfind("RASTERFX_THREADS=", 0) == 0;
    const std::size_t cut = env ? args.find(' ') : 0;
    EXPECT_EQ(Run(env ? args.substr(cut + 1) : args, nullptr, env ? args.substr(0, cut) : ""), 2)
        << args;
    EXPECT_NE(err.find(fault), std::string::npos) << args << ": " << err;
    EXPECT_FALSE(fs::exists(output)) << args;
  }
}

// A folder that cannot take OUTPUT is refused before INPUT is read.
TEST_F(Cli, MissingOutputFolderIsRefusedBeforeTheWork) {
  const std::string nowhere = (dir / "nowhere").string();
  const std::string cases[] = {
      "apply " + Q(dir / "missing.png") + " " + Q(dir / "nowhere" / "o.png") + " -e Blur",
      "batch -o " + Q(dir / "nowhere") + " -e Blur " + Q(dir / "missing.png"),
      "batch -o " + Q(input) + " -e Blur " + Q(dir / "missing.png"),
  };
  for (const std::string& args : cases) {
    EXPECT_EQ(Run(args), 1) << args;
    EXPECT_EQ(err.find("missing.png"), std::string::npos) << args << ": " << err;
    EXPECT_TRUE(err.find("no such folder") != std::string::npos ||
                err.find("not a folder") != std::string::npos)
        << args << ": " << err;
  }
}

// The hint after a usage error points to the help of the command at fault,
// or to the general help when no command is at fault.
TEST_F(Cli, UsageErrorsPointToTheirCommandsHelp) {
  const std::pair<std::string, std::string> cases[] = {
      {"apply " + Q(input) + " " + Q(dir / "o.bmp") + " -e Nonsense=1", "apply"},
      {"batch -e Blur " + Q(input), "batch"},
      {"list extra", "list"},
      {"help Nonsense", "help"},
      {"ascii", "ascii"},
      {"--threads 0 list", ""},
      {"frobnicate", ""},
  };
  for (const auto& [args, command] : cases) {
    EXPECT_EQ(Run(args), 2) << args;
    const std::string hint =
        "Try 'rasterfx-cli " + (command.empty() ? "" : command + " ") + "--help' for more";
    EXPECT_NE(err.find(hint), std::string::npos) << args << ": " << err;
  }
}

// --help of each command and --version print on standard output and exit 0.
TEST_F(Cli, HelpAndVersion) {
  const std::pair<std::string, std::string> cases[] = {
      {"--version", "rasterfx-cli 0."},
      {"--threads 2 --version", "rasterfx-cli 0."},
      {"--threads=2 help apply", "usage: rasterfx-cli apply"},
      {"--help", "usage: rasterfx-cli [--threads N] COMMAND"},
      {"apply --help", "usage: rasterfx-cli apply"},
      {"batch -o x --help", "usage: rasterfx-cli batch"},
      {"list --help", "usage: rasterfx-cli list"},
      {"help ascii", "usage: rasterfx-cli ascii"},
      {"help Brightness", "slider:  offset, positions 0..510, showing -255 at 0"},
      {"help 57", "a second picture (--blend FILE)"},
      {"help 'random points'", "-e 'Random Points@127' --color 255,0,0 --seed 1"},
      {"help Brightness",
       "value:   Brightness@V, V as the window shows it (-255..255), or "
       "Brightness=S, S the slider position (0..510)"},
      {"help 'emboss / engrave'", "-e 'Emboss / Engrave@0.00'"},
      {"--vers", "rasterfx-cli 0."},
  };
  for (const auto& [args, text] : cases) {
    std::string out;
    EXPECT_EQ(Run(args, &out), 0) << args;
    EXPECT_NE(out.find(text), std::string::npos) << args << ": " << out;
  }
}

TEST_F(Cli, ListsTheCatalogueAsJson) {
  std::string out;
  ASSERT_EQ(Run("list --json", &out), 0);
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonArray rows = json.array();
  ASSERT_EQ(rows.size(), 76);
  for (const QJsonValue& value : rows) {
    const QJsonObject row = value.toObject();
    EXPECT_EQ(row.keys(), (QStringList{"id", "label", "maximum", "menu", "minimum", "shown",
                                       "shows", "slider", "takes"}));
  }
  auto row = [&](int id) { return rows[id - 4].toObject(); };
  EXPECT_EQ(row(4)["label"].toString(), "Brightness");
  EXPECT_EQ(row(4)["slider"].toString(), "offset");
  EXPECT_EQ(row(4)["maximum"].toInt(), 510);
  EXPECT_EQ(row(4)["shows"].toArray(), (QJsonArray{"-255", "255"}));
  EXPECT_EQ(row(46)["shown"].toArray(), (QJsonArray{-25.5, 25.5}));
  EXPECT_TRUE(row(9)["shown"].isNull());
  EXPECT_EQ(row(52)["menu"].toString(), "Borders");
  EXPECT_EQ(row(52)["label"].toString(), "Emboss / Engrave");
  EXPECT_TRUE(row(9)["slider"].isNull());
  EXPECT_TRUE(row(9)["maximum"].isNull());
  EXPECT_EQ(row(67)["takes"].toArray(), (QJsonArray{"color", "random"}));
  EXPECT_EQ(row(58)["takes"].toArray(), (QJsonArray{"second picture"}));
}

// "-" reads standard input and writes standard output, with the bytes named
// files give; --format names the format of "-" and of names without one.
TEST_F(Cli, PipesGiveTheBytesOfFiles) {
  const std::string steps = " -e Brightness=300 -e Mosaic=2";
  for (const std::string format : {"bmp", "png", "tif"}) {
    const fs::path named = dir / ("named." + format), bare = dir / "bare";
    std::string piped;
    ASSERT_EQ(Run("apply " + Q(input) + " " + Q(named) + steps), 0) << format;
    ASSERT_EQ(Run("apply - - --format " + format + steps + " <" + Q(input), &piped), 0) << err;
    ASSERT_EQ(Run("apply --format=" + format + " " + Q(input) + " " + Q(bare) + steps), 0);
    EXPECT_EQ(piped, Read(named)) << format;
    EXPECT_EQ(Read(bare), Read(named)) << format;
  }
  // --format also serves an extension no format claims.
  ASSERT_EQ(Run("apply --format png " + Q(input) + " " + Q(dir / "x.data") + steps), 0);
  EXPECT_EQ(Read(dir / "x.data"), Read(dir / "named.png"));
  // Without --format, "-" and a name without extension are BMP.
  std::string piped;
  ASSERT_EQ(Run("apply - " + Q(dir / "out") + steps + " <" + Q(dir / "named.bmp")), 0);
  ASSERT_EQ(Run("apply " + Q(dir / "named.bmp") + " -" + steps, &piped), 0);
  EXPECT_EQ(Read(dir / "out").substr(0, 2), "BM");
  EXPECT_EQ(Read(dir / "out"), piped);
  // Nothing on standard input is a file error.
  EXPECT_EQ(Run("apply - " + Q(dir / "x.bmp") + " -e Blur </dev/null"), 1);
  EXPECT_NE(err.find("standard input"), std::string::npos);
  // "--" ends the options: a name that starts with a dash.
  fs::copy_file(input, dir / "-dash.png");
  EXPECT_EQ(Run("apply -e Blur --quiet -- -dash.png d.bmp", nullptr, "cd " + Q(dir) + " &&"), 0)
      << err;
  EXPECT_TRUE(fs::exists(dir / "d.bmp"));
}

// Each trouble with a file is exit 1 and said with its reason; nothing is
// written.
TEST_F(Cli, FileTroublesAreSaid) {
  const std::string apply = "apply -e Blur ";
  const std::pair<std::string, std::string> cases[] = {
      {apply + Q(dir) + " " + Q(dir / "o.png"), dir.string() + ": is a folder"},
      {apply + Q(input) + " " + Q(dir), ": is a folder"},
      {apply + Q(input) + " " + Q(input / "o.png"), "not a folder"},
      {apply + Q(input) + " /proc/version", "/proc/version: cannot make a file in /proc ("},
      {"ascii " + Q(input) + " /proc/version", "/proc/version: cannot make a file in /proc ("},
      {apply + Q(input) + " - --format png >&-", "standard output: Bad file descriptor"},
      {apply + Q(input) + " /dev/full", "/dev/full: No space left on device"},
      {apply + "--limit-pixels 1 " + Q(input) + " " + Q(dir / "o.png"), "picture too large ("},
      {"ascii " + Q(input) + " /dev/full", "/dev/full: No space left on device"},
      {"batch -o " + Q(dir) + " --format bmp -e Blur --dry-run " + Q(input) + " >/dev/full",
       "standard output: No space left on device"},
      {"batch -o " + Q(dir) + " -e Blur --files-from " + Q(dir / "no-list"),
       "no-list: No such file or directory"},
  };
  for (const auto& [args, said] : cases) {
    EXPECT_EQ(Run(args), 1) << args;
    EXPECT_NE(err.find("rasterfx-cli: "), std::string::npos) << args << ": " << err;
    EXPECT_NE(err.find(said), std::string::npos) << args << ": " << err;
    EXPECT_EQ(err.find("Unknown error"), std::string::npos) << args << ": " << err;
  }
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"in put.png", "stderr.txt", "stdout.txt"}));
}

// A terminal on standard input is refused at once rather than waited on.
// A CMYK picture converted without a profile works, and is said to.
TEST_F(Cli, CmykWithoutAProfileIsSaid) {
  const fs::path cmyk = test::kFixtures / "jpeg-cmyk.jpg";
  ASSERT_EQ(Run("apply " + Q(cmyk) + " " + Q(dir / "out.png") + " -e Brightness=255"), 0);
  EXPECT_EQ(err, "rasterfx-cli: " + cmyk.string() + ": warning: " + kCmykWithoutProfile + "\n");
}

TEST_F(Cli, TerminalInputIsAUsageError) {
  for (const std::string command :
       {"apply - o.png -e Blur", "ascii -", "batch -o . -e Blur --files-from -"}) {
    const std::string log = (dir / "terminal.txt").string();
    const std::string line = "cd " + Q(dir) + " && script -qec \"'" + cli + "' " + command +
                             "\" /dev/null >'" + log + "' 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
    EXPECT_NE(Read(log).find("'-' is a terminal"), std::string::npos) << Read(log);
  }
  EXPECT_FALSE(fs::exists(dir / "o.png"));
}

TEST_F(Cli, FileErrorsExitOneAndWriteNothing) {
  std::ofstream(dir / "bad.png") << "garbage";
  const fs::path output = dir / "never.bmp";
  EXPECT_EQ(Run("apply " + Q(dir / "bad.png") + " " + Q(output) + " -e Blur"), 1);
  EXPECT_EQ(Run("apply " + Q(dir / "missing.png") + " " + Q(output) + " -e Blur"), 1);
  EXPECT_EQ(
      Run("apply " + Q(input) + " " + Q(output) + " -e AlphaBlend=3 --blend " + Q(dir / "bad.png")),
      1);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(Run("apply " + Q(input) + " /nonexistent-dir/out.bmp -e Blur"), 1);
}

// Qt's codecs are a module loaded only for files that need them, from beside
// the program or from where it is installed relative to it.
TEST_F(Cli, LoadsItsCodecModulesOnlyForFilesThatNeedThem) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::copy_file(RFX_CLI, bin / "rasterfx-cli");
  cli = (bin / "rasterfx-cli").string();
  ASSERT_TRUE(SaveBmpFile((dir / "in.bmp").string(), test::RandomPicture(5, 3, 2)));
  EXPECT_EQ(Run("apply " + Q(dir / "in.bmp") + " " + Q(dir / "out.bmp") + " -e Blur"), 0) << err;
  EXPECT_EQ(Run("list"), 0);

  // PNG is read and written without them; an icon takes Qt's reader, a
  // JPEG XL file the module of the newer formats.
  EXPECT_EQ(Run("apply " + Q(input) + " " + Q(dir / "out.png") + " -e Blur"), 0) << err;
  const std::string icon = Q(test::kFixtures / "ico-two-sizes.ico");
  std::vector<std::uint8_t> jxl;
  ASSERT_TRUE(EncodeJxl(test::RandomPicture(5, 3, 2), {}, jxl, nullptr));
  std::ofstream(dir / "in.jxl", std::ios::binary)
      .write(reinterpret_cast<const char*>(jxl.data()), static_cast<std::streamsize>(jxl.size()));
  const fs::path output = dir / "icon.bmp";
  const std::pair<std::string, const char*> needs[] = {
      {icon, "rasterfx-qt-codecs.so not found"},
      {Q(dir / "in.jxl"), "rasterfx-av-codecs.so not found"}};
  for (const auto& [file, missing] : needs) {
    EXPECT_EQ(Run("apply " + file + " " + Q(output) + " -e Blur"), 1);
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(output));
  }

  const fs::path installed = bin / RFX_CODECS_FROM_BINDIR;
  fs::create_directories(installed);
  fs::copy_file(RFX_CODECS_MODULE, installed / "rasterfx-qt-codecs.so");
  fs::copy_file(RFX_AV_CODECS_MODULE, installed / "rasterfx-av-codecs.so");
  for (const auto& [file, missing] : needs) {
    EXPECT_EQ(Run("apply " + file + " " + Q(output) + " -e Blur"), 0) << err;
    EXPECT_TRUE(fs::exists(output));
    fs::remove(output);
  }
}

TEST_F(Cli, AsciiWritesTheTextToStdoutOrAFile) {
  // 6 x 4 pixels of mean (100 + 150 + 200) / 3 = 150: one line of two "i".
  std::string out;
  ASSERT_EQ(Run("ascii " + Q(input), &out), 0);
  EXPECT_EQ(out, "ii\n");
  const fs::path text = dir / "art.txt";
  ASSERT_EQ(Run("ascii " + Q(input) + " " + Q(text)), 0);
  EXPECT_EQ(Read(text), "ii\n");
  EXPECT_EQ(Run("ascii " + Q(dir / "missing.png") + " " + Q(dir / "none.txt")), 1);
  EXPECT_FALSE(fs::exists(dir / "none.txt"));
  EXPECT_EQ(Run("ascii"), 2);
  // --width: the picture scaled to 10 x 7 pixels first, 4 columns of 2 lines;
  // its own width of 2 columns leaves it as it is.
  const std::pair<std::string, std::string> widths[] = {
      {"--width 4", "iiii\niiii\n"}, {"--width=2", "ii\n"}, {"--width 1", "i\n"}};
  for (const auto& [option, expected] : widths) {
    ASSERT_EQ(Run("ascii " + option + " - <" + Q(input), &out), 0) << option << err;
    EXPECT_EQ(out, expected) << option;
  }
}

TEST_F(Cli, SeedMakesRandomEffectsRepeat) {
  const fs::path a = dir / "a.bmp", b = dir / "b.bmp";
  const std::string args = " -e \"Random Points\"=3 --color 255,0,0 --seed 42";
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(a) + args), 0);
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(b) + args), 0);
  EXPECT_EQ(Read(a), Read(b));
}

struct Batch : Cli {
  fs::path in = dir / "in", out = dir / "out";

  void SetUp() override {
    Cli::SetUp();
    fs::create_directories(in);
    fs::create_directories(out);
    for (int i = 0; i < 6; ++i) {
      // Large enough that runs overlap in time.
      const std::string name = "p" + std::to_string(i) + (i % 2 ? ".bmp" : ".png");
      ASSERT_TRUE(SavePictureFile((in / name).string(), test::RandomPicture(400, 300, i)));
    }
    std::ofstream(in / "bad.png") << "garbage";
  }
};

// Which outputs a batch writes and how it ends: bad files are skipped, name
// clashes and overwriting an input are refused before any work.
TEST_F(Batch, Outcomes) {
  struct Case {
    std::string args;
    int exit;
    std::vector<std::string> written;
  };
  const std::string to = " -o " + Q(out) + " -e Blur ";
  const Case cases[] = {
      {to + Q(in / "p0.png") + " " + Q(in / "p1.bmp"), 0, {"p0.png", "p1.png"}},
      {to + Q(in / "p0.png") + " " + Q(in / "bad.png") + " " + Q(in / "missing.png") + " " +
           Q(in / "p1.bmp"),
       1,
       {"p0.png", "p1.png"}},
      {to + "--format bmp " + Q(in / "p0.png"), 0, {"p0.bmp"}},
      // A file named twice, as itself and in its folder, is taken once.
      {to + Q(in / "p0.png") + " " + Q(in / "p0.png"), 0, {"p0.png"}},
      {to + "--format bmp " + Q(in) + " " + Q(in / "p1.bmp"),
       1,
       {"p0.bmp", "p1.bmp", "p2.bmp", "p3.bmp", "p4.bmp", "p5.bmp"}},
      {to + Q(in / "p0.png") + " " + Q(in / "bad.png") + " " + Q(dir / "sub" / "p0.bmp"), 2, {}},
      {" -o " + Q(in) + " -e Blur --format bmp " + Q(in / "p1.bmp"), 2, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    fs::create_directories(out);
    const std::vector<std::string> before = Listing(in);
    EXPECT_EQ(Run("batch" + c.args), c.exit) << c.args << "\n" << err;
    EXPECT_EQ(Listing(out), c.written) << c.args;  // no temporaries left either
    EXPECT_EQ(Listing(in), before) << c.args;
  }
  // A file that cannot be read is named with its reason.
  Run("batch" + to + Q(in / "bad.png") + " " + Q(in / "p0.png"));
  EXPECT_NE(err.find("rasterfx-cli: " + (in / "bad.png").string() + ": "), std::string::npos)
      << err;
}

// Files at once give the bytes of one at a time and of apply, random
// effects included when seeded.
TEST_F(Batch, JobsGiveTheBytesOfApply) {
  const std::string steps = " -e Noise=400 -e Diffuse -e \"Tile Effect\"=30 --seed 42";
  std::string files;
  for (int i = 0; i < 6; ++i)
    files += " " + Q(in / ("p" + std::to_string(i) + (i % 2 ? ".bmp" : ".png")));
  const fs::path one = dir / "one", many = dir / "many";
  fs::create_directories(one);
  fs::create_directories(many);
  ASSERT_EQ(Run("batch -j 1 -o " + Q(one) + steps + files), 0) << err;
  ASSERT_EQ(Run("--threads 4 batch -j 4 -o " + Q(many) + steps + files), 0) << err;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    EXPECT_EQ(Read(one / name), Read(many / name)) << name;
  }
  ASSERT_EQ(Run("apply " + Q(in / "p3.bmp") + " " + Q(dir / "p3.png") + steps), 0);
  EXPECT_EQ(Read(dir / "p3.png"), Read(many / "p3.png"));
}

// Ctrl-C stops the batch: "interrupted", the summary with what was not
// done, exit status 130, and no file half written.
TEST_F(Batch, InterruptSaysSoWithTheSummary) {
  std::string files;
  for (int i = 0; i < 8; ++i) {
    const fs::path big = in / ("big" + std::to_string(i) + ".bmp");
    ASSERT_TRUE(SavePictureFile(big.string(), test::RandomPicture(1500, 1000, i)));
    files += " " + Q(big);
  }
  // A background job of a shell ignores SIGINT until the program sets its
  // handler: the signal is sent once the batch is under way.
  // One thread and two of the slowest steps, so that files are left when
  // the signal comes however fast the machine.
  const std::string script =
      "(exec '" + cli + "' --threads 1 batch -j 1 -o " + Q(out) +
      " -e 'Oil Paint=255' -e 'Radial Blur=10'" + files + " 2>" + Q(dir / "err.txt") +
      ") & sleep 1.5; kill -INT $!; wait $!; echo $? >" + Q(dir / "status.txt");
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(Read(dir / "status.txt"), "130\n");
  const std::string said = Read(dir / "err.txt");
  EXPECT_NE(said.find("rasterfx-cli: interrupted\nrasterfx-cli: "), std::string::npos) << said;
  EXPECT_NE(said.find(" not done, "), std::string::npos) << said;
  for (const std::string& name : Listing(out)) EXPECT_EQ(fs::path(name).extension(), ".png");
  EXPECT_LT(Listing(out).size(), 8u);
}

// Folders give their pictures (with -r their subfolders' too) and lists
// their names; results keep the folders below the folder or list entry.
TEST_F(Batch, FoldersAndLists) {
  const fs::path tree = dir / "tree";
  fs::create_directories(tree / "sub" / "deeper");
  fs::create_directories(tree / ".hidden");
  for (const char* name :
       {"a.png", "B.PNG", ".dot.png", "sub/a.png", "sub/deeper/c.png", ".hidden/h.png"})
    fs::copy_file(input, tree / name);
  std::ofstream(tree / "notes.txt") << "not a picture";
  std::ofstream(dir / "list.txt") << "tree/a.png\n./tree/sub/a.png\n\n"
                                  << (tree / "B.PNG").string();
  struct Case {
    std::string args;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"tree", {"B.png", "a.png"}},
      {"-r tree", {"B.png", "a.png", "sub/a.png", "sub/deeper/c.png"}},
      {"--recursive tree/sub tree/B.PNG", {"B.png", "a.png", "deeper/c.png"}},
      {"--files-from list.txt", {"B.png", "tree/a.png", "tree/sub/a.png"}},
      {"-0 --files-from - < list0.txt", {"a.png", "tree/sub/deeper/c.png"}},
      // A listed folder keeps its place too.
      {"--files-from list1.txt", {"tree/sub/a.png"}},
  };
  std::ofstream(dir / "list0.txt")
      << ("../" + dir.filename().string() + "/tree/a.png") + '\0' + "tree/sub/deeper/c.png" + '\0';
  std::ofstream(dir / "list1.txt") << "tree/sub\n";
  for (const Case& c : cases) {
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(Run("batch -q -o out -e Blur " + c.args, nullptr, "cd " + Q(dir) + " &&"), 0)
        << c.args << "\n"
        << err;
    EXPECT_EQ(Listing(out), c.written) << c.args;
  }
  // The output folder inside a folder walked is not walked.
  fs::remove_all(out);
  ASSERT_EQ(Run("batch -q -r -o tree/sub/deeper -e Blur tree/sub", nullptr, "cd " + Q(dir) + " &&"),
            0)
      << err;
  EXPECT_EQ(Listing(tree / "sub" / "deeper"), (std::vector<std::string>{"a.png", "c.png"}));
}

// --dry-run says what each file would write and every clash, writes
// nothing; --no-clobber skips outputs there; --verbose says each file
// written; the summary counts them unless --quiet.
// Without --seed each file draws a seed of its own, which -v names and
// which repeats the file's result.
TEST_F(Batch, UnseededFilesSayTheSeedThatRepeatsThem) {
  const std::string steps = " -e Noise=400 -e \"Frost Glass\"=3";
  const std::string files = " " + Q(in / "p0.png") + " " + Q(in / "p1.bmp");
  ASSERT_EQ(Run("batch -v -o " + Q(out) + steps + files), 0) << err;
  EXPECT_NE(err.find("; each file its own seed (-v names them, --seed repeats one)\n"),
            std::string::npos)
      << err;
  const std::string said = (out / "p1.png").string() + ", ";
  const std::size_t at = err.find(said);
  ASSERT_NE(at, std::string::npos) << err;
  const std::size_t seed = err.find(", seed ", at + said.size());
  ASSERT_NE(seed, std::string::npos) << err;
  const std::string number = err.substr(seed + 7, err.find('\n', seed) - seed - 7);
  ASSERT_EQ(
      Run("apply " + Q(in / "p1.bmp") + " " + Q(dir / "again.png") + steps + " --seed " + number),
      0)
      << err;
  EXPECT_EQ(Read(dir / "again.png"), Read(out / "p1.png"));
  // Another run draws other seeds.
  ASSERT_EQ(Run("apply " + Q(in / "p1.bmp") + " " + Q(dir / "other.png") + steps), 0) << err;
  EXPECT_NE(Read(dir / "other.png"), Read(out / "p1.png"));
  // Seeded, or without random effects, nothing is said.
  ASSERT_EQ(Run("batch -v -o " + Q(out) + steps + " --seed 5" + files), 0) << err;
  EXPECT_EQ(err.find("seed"), std::string::npos) << err;
}

TEST_F(Cli, ScratchLimitMustBeASize) {
  EXPECT_EQ(Run("list", nullptr, "RASTERFX_SCRATCH_LIMIT=lots"), 2);
  EXPECT_NE(err.find("RASTERFX_SCRATCH_LIMIT must be a size"), std::string::npos) << err;
  EXPECT_EQ(Run("list", nullptr, "RASTERFX_SCRATCH_LIMIT=512M"), 0) << err;
}

// The thread count of a run covers reading and writing too; the bytes are
// the same for any count.
TEST_F(Batch, ThreadsGiveTheSameBytesInEveryFormat) {
  for (const char* format : {"png", "jpg", "tif"}) {
    const fs::path one = dir / (std::string("one.") + format);
    const fs::path two = dir / (std::string("two.") + format);
    const std::string tail = " -e Twirl=300 --fit --seed 3";
    ASSERT_EQ(Run("--threads 1 apply " + Q(in / "p0.png") + " " + Q(one) + tail), 0) << err;
    ASSERT_EQ(Run("--threads 2 apply " + Q(in / "p0.png") + " " + Q(two) + tail), 0) << err;
    EXPECT_EQ(Read(one), Read(two)) << format;
  }
}

TEST_F(Batch, RunControls) {
  const std::string files = " " + Q(in / "p0.png") + " " + Q(in / "p1.bmp");
  const std::string to = "batch -o " + Q(out) + " -e Blur";
  std::string text;
  ASSERT_EQ(Run(to + " --dry-run" + files, &text), 0) << err;
  EXPECT_EQ(text, (in / "p0.png").string() + " -> " + (out / "p0.png").string() + "\n" +
                      (in / "p1.bmp").string() + " -> " + (out / "p1.png").string() + "\n");
  EXPECT_EQ(err, "rasterfx-cli: dry run: 2 to write, 0 skipped, 0 failed; nothing written\n");
  EXPECT_TRUE(Listing(out).empty());

  std::ofstream(out / "p1.png") << "kept";
  ASSERT_EQ(Run(to + " --dry-run --no-clobber" + files, &text), 0) << err;
  EXPECT_NE(text.find("p1.png (exists: skipped)\n"), std::string::npos) << text;
  ASSERT_EQ(Run(to + " --no-clobber -v" + files + " " + Q(in / "bad.png"), &text), 1);
  EXPECT_EQ(Read(out / "p1.png"), "kept");
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"p0.png", "p1.png"}));
  EXPECT_NE(err.find("rasterfx-cli: " + (in / "p0.png").string() + " -> " +
                     (out / "p0.png").string() + ", "),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("p1.bmp ->"), std::string::npos) << err;
  EXPECT_NE(err.find("\nrasterfx-cli: 1 written, 1 skipped, 1 failed, "), std::string::npos) << err;
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(Run(to + " --quiet" + files), 0);
  EXPECT_EQ(err, "");

  // Every clash is said, the planned lines too with --dry-run.
  fs::create_directories(in / "sub");
  fs::copy_file(in / "p0.png", in / "sub" / "p0.png");
  fs::copy_file(in / "p1.bmp", in / "sub" / "p1.png");
  EXPECT_EQ(Run(to + " --dry-run -q " + Q(in) + " " + Q(in / "sub"), &text), 2);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9) << text;
  EXPECT_NE(err.find("sub/p0.png' would both write"), std::string::npos) << err;
  EXPECT_NE(err.find("sub/p1.png' would both write"), std::string::npos) << err;
  EXPECT_NE(err.find("Try 'rasterfx-cli batch --help'"), std::string::npos) << err;
}

}  // namespace
}  // namespace rfx

namespace rfx {
namespace {

// A recipe gives the bytes of the same steps as -e with the same seed, in
// apply and batch; a damaged one is refused with its line, before any work.
TEST_F(Cli, RecipesReplayTheirSteps) {
  const fs::path blend = dir / "blend.png";
  QImage second(5, 7, QImage::Format_RGB32);
  second.fill(qRgb(10, 200, 30));
  ASSERT_TRUE(second.save(QString::fromStdString(blend.string())));
  {
    std::ofstream recipe(dir / "steps.recipe");
    recipe << "rasterfx recipe 1\nstep Brightness\n  value 300\nstep Noise\n  value 400\n"
              "  seed 7\nstep Replace Color\n  value 90\n  color 10,20,30\n";
  }
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(dir / "recipe.bmp") + " --recipe " +
                Q(dir / "steps.recipe")),
            0)
      << err;
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(dir / "steps.bmp") +
                " -e Brightness=300 -e Noise=400 -e 'Replace Color=90' --color 10,20,30 --seed 7"),
            0)
      << err;
  EXPECT_EQ(Read(dir / "recipe.bmp"), Read(dir / "steps.bmp"));
  fs::create_directories(dir / "out");
  ASSERT_EQ(Run("batch -q -o " + Q(dir / "out") + " --format bmp --recipe " +
                Q(dir / "steps.recipe") + " " + Q(input)),
            0)
      << err;
  EXPECT_EQ(Read(dir / "out" / "in put.bmp"), Read(dir / "steps.bmp"));

  // A second picture named relative to the recipe, stretched to the size.
  {
    std::ofstream recipe(dir / "blend.recipe");
    recipe << "rasterfx recipe 1\nstep AlphaBlend\n  value 255\n  second blend.png\n";
  }
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(dir / "blended.png") + " --recipe " +
                Q(dir / "blend.recipe")),
            0)
      << err;
  const QImage blended(QString::fromStdString((dir / "blended.png").string()));
  EXPECT_EQ(blended.size(), QSize(6, 4));
  EXPECT_EQ(blended.pixel(5, 3), qRgb(10, 200, 30));

  {
    std::ofstream recipe(dir / "bad.recipe");
    recipe << "rasterfx recipe 1\nstep Twirl\n  value 600\n";
  }
  EXPECT_EQ(
      Run("apply " + Q(input) + " " + Q(dir / "never.bmp") + " --recipe " + Q(dir / "bad.recipe")),
      1);
  EXPECT_NE(err.find("bad.recipe: line 3: value '600' of 'Twirl' is not in 0..510"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(dir / "never.bmp"));
  EXPECT_EQ(Run("apply " + Q(input) + " " + Q(dir / "never.bmp") + " -e Blur --recipe " +
                Q(dir / "steps.recipe")),
            2);
  EXPECT_NE(err.find("--recipe"), std::string::npos) << err;
}

}  // namespace
}  // namespace rfx
