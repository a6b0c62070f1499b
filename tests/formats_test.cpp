// SPDX-License-Identifier: MIT
// Every offered format decodes, and files that are not pictures give none.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "files/load_picture.h"
#include "io_util.h"
#include "test_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;

using test::Bgr;
using test::kFixtures;
// Bgr lists blue first, then green, then red, so kRed is {0, 0, 255} and kBlue is {255, 0, 0}.
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

Bgr Grey(int v) { return {v, v, v}; }

// The samples show four quadrants; the pixel at the middle of each, top
// left, top right, bottom left, bottom right.
struct Sample {
  const char* file;
  int width, height;
  Bgr quadrants[4];
  // Largest difference allowed in each channel. Rows that leave it out get 0 and must match
  // exactly.
  int tolerance = 0;
};

// The last number of a row, where given, is its tolerance: 12 for the two JPEG samples, since JPEG
// is lossy, and 1 where half-covered red over black gives 128. With alpha in 4 bits the levels are
// 17 apart, so the same quadrant is 7 x 17 = 119 and is compared exactly.
const Sample kSamples[] = {
    {"bmp-1bit.bmp", 16, 12, {kWhite, kBlack, kBlack, kWhite}},
    {"bmp-4bit.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"bmp-8bit.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"bmp-rle8.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"bmp-16bit.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"bmp-rgb565.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"bmp-os2.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    // As png-alpha.png, its alpha in 4 bits or 8.
    {"bmp-argb4444.bmp", 16, 12, {kRed, kBlack, {119, 0, 0}, kBlack}},
    {"bmp-alpha.bmp", 16, 12, {kRed, kBlack, {128, 0, 0}, kBlack}, 1},
    {"bmp-24bit.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"bmp-24bit-topdown.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"bmp-32bit.bmp", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"ico-two-sizes.ico", 32, 24, {kRed, kGreen, kBlue, kWhite}},
    {"cur-two-sizes.cur", 32, 24, {kRed, kGreen, kBlue, kWhite}},
    {"gif-first-frame.gif", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"jpeg-baseline.jpg", 16, 12, {kRed, kGreen, kBlue, kWhite}, 12},
    {"jpeg-progressive.jpg", 16, 12, {kRed, kGreen, kBlue, kWhite}, 12},
    {"png-palette.png", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"png-grey.png", 16, 12, {Grey(76), Grey(149), Grey(29), Grey(255)}},
    {"png-16bit.png", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    // Right half transparent, bottom left half covered: drawn over black.
    {"png-alpha.png", 16, 12, {kRed, kBlack, {128, 0, 0}, kBlack}, 1},
    {"tiff-none.tiff", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tiff-lzw.tiff", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tiff-deflate.tiff", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tiff-palette.tiff", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tga-truecolor.tga", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tga-truecolor-rle.tga", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tga-32bit-topdown.tga", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tga-16bit.tga", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tga-palette.tga", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tga-palette-rle.tga", 16, 12, {kRed, kGreen, kBlue, kWhite}},
    {"tga-grey-rle.tga", 16, 12, {Grey(76), Grey(149), Grey(29), Grey(255)}},
    {"wmf-placeable.wmf", 160, 120, {kRed, kGreen, kBlue, kWhite}},
    {"emf-rectangles.emf", 159, 119, {kRed, kGreen, kBlue, kWhite}},
};

// The bound is inclusive and each channel is judged alone: with tolerance 12, a red of 243 passes
// for 255 and 242 does not.
bool Near(Bgr a, Bgr b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.r - b.r) <= tolerance;
}

TEST(Formats, EverySampleDecodesToItsSizeAndColours) {
  for (const Sample& sample : kSamples) {
    std::string why;
    const std::optional<Picture> picture =
        LoadPictureFile((kFixtures / sample.file).string(), &why);
    // ASSERT, not EXPECT, because the lines below dereference the picture. The first sample that
    // fails to load therefore ends the test, and later samples go unchecked.
    ASSERT_TRUE(picture) << sample.file << ": " << why;
    EXPECT_EQ(picture->Width(), sample.width) << sample.file;
    EXPECT_EQ(picture->Height(), sample.height) << sample.file;
    // Points a quarter and three quarters along each side lie well inside the quadrants, away from
    // the colour edges. A 16 x 12 sample is read at x 4 and 12, y 3 and 9.
    const int qx[] = {sample.width / 4, 3 * sample.width / 4};
    const int qy[] = {sample.height / 4, 3 * sample.height / 4};
    for (int q = 0; q < 4; ++q) {
      // q % 2 picks the column and q / 2 the row, matching the order of Sample::quadrants: q = 2
      // reads x 4, y 9 of a 16 x 12 picture, the bottom left.
      const Bgr got = test::PixelAt(*picture, qx[q % 2], qy[q / 2]);
      EXPECT_TRUE(Near(got, sample.quadrants[q], sample.tolerance))
          << sample.file << " quadrant " << q << ": " << got;
    }
  }
}

TEST(Formats, BadFilesGiveNoneQuickly) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures / "bad")) {
    // A steady clock cannot jump when the system time is changed, so the elapsed time below is
    // reliable.
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_FALSE(LoadPictureFile(entry.path().string(), &why)) << entry.path();
    EXPECT_FALSE(why.empty()) << entry.path();
    // Generous: a refusal must not mean decoding gigabytes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << entry.path();
    ++count;
  }
  // Without a minimum, an empty directory would pass with nothing checked. More bad files can be
  // added without touching this number.
  EXPECT_GE(count, 16);
}

TEST(Formats, ContentDecidesNotTheName) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("rfx_names_" + std::to_string(::getpid()));
  // Creates the parent as well. The space and the accented letters check that such paths reach the
  // file unharmed.
  fs::create_directories(dir / "dossier été");
  const fs::path odd = dir / "dossier été" / "a picture ü.png";
  // Overwriting lets the copy succeed over a file left by an earlier run that had the same process
  // id; without it copy_file would throw.
  fs::copy_file(kFixtures / "png-palette.png", odd, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(LoadPictureFile(odd.string()));
  const fs::path misnamed = dir / "really-a-png.bmp";
  fs::copy_file(kFixtures / "png-palette.png", misnamed, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(LoadPictureFile(misnamed.string()));
  // TGA has no signature: found when no other reader takes the file.
  for (const char* name : {"targa-without-its-name.bin", "targa-named-png.png"}) {
    // One name has an extension of no picture format, the other that of a wrong one; neither may
    // keep the TGA reader from being tried.
    const fs::path tga = dir / name;
    fs::copy_file(kFixtures / "tga-truecolor.tga", tga, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(LoadPictureFile(tga.string())) << name;
  }
  EXPECT_FALSE(LoadPictureFile((dir / "does not exist.png").string()));
  // The checks above are all EXPECT, so a failed one still reaches this cleanup.
  fs::remove_all(dir);
}

TEST(Formats, MissingConverterIsNamed) {
  const char* saved = std::getenv("PATH");
  // Copied before setenv runs, since changing the variable may invalidate the pointer getenv
  // returned.
  const std::string path = saved ? saved : "";
  // With no usable directory in PATH the converter programs cannot be found, so loading must fail
  // and the reason must name the missing one.
  setenv("PATH", "/nonexistent", 1);
  std::string why;
  EXPECT_FALSE(LoadPictureFile((kFixtures / "wmf-placeable.wmf").string(), &why));
  EXPECT_NE(why.find("wmf2svg"), std::string::npos) << why;
  EXPECT_FALSE(LoadPictureFile((kFixtures / "emf-rectangles.emf").string(), &why));
  EXPECT_NE(why.find("emf2svg-conv"), std::string::npos) << why;
  // The environment belongs to the whole process: left changed, it would make the WMF and EMF
  // samples fail in any test run later. The checks above must stay EXPECT, as an ASSERT would
  // return before this line.
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace rfx
