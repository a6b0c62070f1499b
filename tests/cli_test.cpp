// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/files/picture_io.h"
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

  // Runs the CLI with a shell command line tail; returns its exit status.
  int Run(const std::string& args, std::string* out = nullptr) {
    const std::string outFile = (dir / "stdout.txt").string();
    const std::string command = std::string("'") + RFX_CLI + "' " + args + " >'" + outFile +
                                "' 2>'" + (dir / "stderr.txt").string() + "'";
    const int status = std::system(command.c_str());
    if (out) {
      std::ifstream in(outFile);
      *out = {std::istreambuf_iterator<char>(in), {}};
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
};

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

TEST_F(Cli, UsageErrorsExitTwoAndWriteNothing) {
  const fs::path output = dir / "never.bmp";
  const std::string io = " " + Q(input) + " " + Q(output);
  const std::string cases[] = {
      "apply" + io + " -e Nonsense=1",
      "apply" + io + " -e Brightness",
      "apply" + io + " -e Brightness=511",
      "apply" + io + " -e Brightness=-1",
      "apply" + io + " -e Brightness=1x",
      "apply" + io + " -e Blur=3",
      "apply" + io + " -e AlphaBlend=3",
      "apply" + io + " -e 3",
      "apply" + io,
      "apply" + io + " -e Blur --color 1,2",
      "apply" + io + " -e Blur --color 1,2,256",
      "apply" + io + " -e Blur --seed x",
      "apply" + io + " -e Blur --bogus",
      "apply " + Q(input) + " -e Blur",
      "frobnicate",
  };
  for (const std::string& args : cases) {
    EXPECT_EQ(Run(args), 2) << args;
    EXPECT_FALSE(fs::exists(output)) << args;
  }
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

TEST_F(Cli, AsciiWritesTheTextToStdoutOrAFile) {
  // 6 x 4 pixels of mean (100 + 150 + 200) / 3 = 150: one line of two "i".
  std::string out;
  ASSERT_EQ(Run("ascii " + Q(input), &out), 0);
  EXPECT_EQ(out, "ii\r\n");
  const fs::path text = dir / "art.txt";
  ASSERT_EQ(Run("ascii " + Q(input) + " " + Q(text)), 0);
  std::ifstream in(text, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ii\r\n");
  EXPECT_EQ(Run("ascii " + Q(dir / "missing.png") + " " + Q(dir / "none.txt")), 1);
  EXPECT_FALSE(fs::exists(dir / "none.txt"));
  EXPECT_EQ(Run("ascii"), 2);
}

TEST_F(Cli, SeedMakesRandomEffectsRepeat) {
  const fs::path a = dir / "a.bmp", b = dir / "b.bmp";
  const std::string args = " -e \"Random Points\"=3 --color 255,0,0 --seed 42";
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(a) + args), 0);
  ASSERT_EQ(Run("apply " + Q(input) + " " + Q(b) + args), 0);
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  const std::string da{std::istreambuf_iterator<char>(fa), {}};
  const std::string db{std::istreambuf_iterator<char>(fb), {}};
  EXPECT_EQ(da, db);
}

}  // namespace
}  // namespace rfx
