// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/files/picture_io.h"
#include "test_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  const fs::path dir = fs::temp_directory_path() / ("rfx_io_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t LE(const std::vector<std::uint8_t>& bytes, int at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | bytes[at + i];
  return v;
}

TEST(Loader, DecodesAtOwnSizeAndScalesTo300) {
  QImage image(600, 150, QImage::Format_RGB32);
  image.fill(qRgb(10, 20, 30));
  image.setPixel(0, 0, qRgb(255, 0, 0));
  const fs::path path = TempDir() / "wide.png";
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
  std::optional<Picture> picture = LoadPictureFile(path.string());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 600);
  EXPECT_EQ(picture->Height(), 150);
  EXPECT_EQ(test::PixelAt(*picture, 0, 0), (test::Bgr{0, 0, 255}));
  EXPECT_EQ(test::PixelAt(*picture, 599, 149), (test::Bgr{30, 20, 10}));
  ScaleTo300(picture);
  EXPECT_EQ(picture->Width(), 300);
  EXPECT_EQ(picture->Height(), 300);
  EXPECT_EQ(test::PixelAt(*picture, 150, 150), (test::Bgr{30, 20, 10}));
}

TEST(Loader, TransparencyComesOutOverBlack) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(qRgba(200, 100, 50, 0));
  image.setPixel(1, 1, qRgba(200, 100, 50, 255));
  image.setPixel(2, 2, qRgba(200, 100, 50, 128));
  const fs::path path = TempDir() / "alpha.png";
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
  const std::optional<Picture> picture = LoadPictureFile(path.string());
  ASSERT_TRUE(picture);
  EXPECT_EQ(test::PixelAt(*picture, 0, 0), (test::Bgr{0, 0, 0}));
  EXPECT_EQ(test::PixelAt(*picture, 1, 1), (test::Bgr{50, 100, 200}));
  const test::Bgr half = test::PixelAt(*picture, 2, 2);
  EXPECT_NEAR(half.r, 100, 1);
  EXPECT_NEAR(half.b, 25, 1);
}

TEST(Loader, RefusesWhatItCannotDecode) {
  const fs::path dir = TempDir();
  std::ofstream(dir / "text.png") << "not a picture at all";
  std::ofstream(dir / "empty.bmp");
  std::string why;
  EXPECT_FALSE(LoadPictureFile((dir / "text.png").string(), &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(LoadPictureFile((dir / "empty.bmp").string()));
  EXPECT_FALSE(LoadPictureFile((dir / "missing.png").string(), &why));
  EXPECT_EQ(why, "no such file");
  EXPECT_FALSE(LoadPictureFile(dir.string()));
}

TEST(Loader, Keeps300By300PicturesUnchanged) {
  std::optional<Picture> picture = test::RandomPicture(300, 300, 5);
  const Picture before = *picture;
  ScaleTo300(picture);
  EXPECT_EQ(*picture, before);
}

TEST(BmpWriter, WritesTheExactLayout) {
  const Picture picture = test::RandomPicture(5, 3, 9);  // stride 16
  const fs::path path = TempDir() / "out";
  ASSERT_TRUE(SavePictureFile(path.string(), picture));  // no extension: BMP, exact name
  const std::vector<std::uint8_t> bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 54u + 16 * 3);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  const std::pair<int, std::uint32_t> fields4[] = {{2, 54 + 48}, {6, 0},  {10, 54}, {14, 40},
                                                   {18, 5},      {22, 3}, {30, 0},  {34, 48},
                                                   {38, 0},      {42, 0}, {46, 0},  {50, 0}};
  for (auto [at, value] : fields4) EXPECT_EQ(LE(bytes, at, 4), value) << "offset " << at;
  EXPECT_EQ(LE(bytes, 26, 2), 1u);
  EXPECT_EQ(LE(bytes, 28, 2), 24u);
  EXPECT_TRUE(
      std::equal(picture.pixels.bytes.begin(), picture.pixels.bytes.end(), bytes.begin() + 54));
  EXPECT_EQ(EncodeBmp(test::RandomPicture(300, 300, 1)).size(), 270054u);

  // What it wrote reads back unchanged.
  const std::optional<Picture> back = LoadPictureFile(path.string());
  ASSERT_TRUE(back);
  for (int r = 0; r < 3; ++r)
    EXPECT_TRUE(std::equal(back->pixels.Row(r), back->pixels.Row(r) + 15, picture.pixels.Row(r)));
}

TEST(BmpWriter, FailsCleanlyOnABadPath) {
  std::string why;
  EXPECT_FALSE(SavePictureFile("/nonexistent-dir/x.bmp", test::RandomPicture(2, 2, 1), &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(fs::exists("/nonexistent-dir/x.bmp"));
}

}  // namespace
}  // namespace rfx
