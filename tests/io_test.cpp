// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/files/load_picture.h"
#include "app/files/qt_image.h"
#include "app/files/save_format.h"
#include "app/files/save_picture.h"
#include "core/scale.h"
#include "io_util.h"
#include "test_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;

using test::kFixtures;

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

  // What it wrote reads back unchanged, and writes again byte for byte.
  const std::optional<Picture> back = LoadPictureFile(path.string());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, picture);
  const fs::path again = TempDir() / "again.bmp";
  ASSERT_TRUE(SavePictureFile(again.string(), *back));
  EXPECT_EQ(ReadAll(again), bytes);

  const fs::path startup = TempDir() / "startup.bmp";
  ASSERT_TRUE(SaveBmpFile(startup.string(), test::RandomPicture(300, 300, 1)));
  EXPECT_EQ(fs::file_size(startup), 270054u);
}

TEST(BmpWriter, FailsCleanlyOnABadPath) {
  std::string why;
  EXPECT_FALSE(SavePictureFile("/nonexistent-dir/x.bmp", test::RandomPicture(2, 2, 1), &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(fs::exists("/nonexistent-dir/x.bmp"));
}

// Saving over a file replaces it whole but keeps what the user set up: its
// permissions, and a link to it stays a link.
TEST(BmpWriter, ReplacesAFileKeepingItsModeAndLinks) {
  const fs::path dir = TempDir() / "replace";
  fs::create_directories(dir);
  const fs::path file = dir / "kept.bmp", link = dir / "link.bmp";
  ASSERT_TRUE(SaveBmpFile(file.string(), test::RandomPicture(2, 2, 1)));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("kept.bmp", link);
  const Picture picture = test::RandomPicture(3, 2, 2);
  ASSERT_TRUE(SaveBmpFile(link.string(), picture));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::optional<Picture> back = LoadPictureFile(file.string());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, picture);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

// The decoded picture drawn over black, the plain way: the whole picture
// converted by Qt to premultiplied colours, whose colour bytes are the result.
Picture OverBlackByQt(const QImage& decoded) {
  const QImage image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Picture picture(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      std::uint8_t* at = picture.pixels.At(x, image.height() - 1 - y);
      at[0] = static_cast<std::uint8_t>(qBlue(p));
      at[1] = static_cast<std::uint8_t>(qGreen(p));
      at[2] = static_cast<std::uint8_t>(qRed(p));
    }
  return picture;
}

TEST(BmpReader, ReadsUncompressed24BitFilesAsQtDoes) {
  // Both row orders, odd widths whose files hold bytes other than 0 in the
  // row padding, info headers of 40 and 124 bytes, a gap before the pixels.
  for (const char* name : {"bmp-24bit.bmp", "bmp-24bit-topdown.bmp", "bmp-24bit-odd-width.bmp",
                           "bmp-24bit-odd-width-topdown.bmp"}) {
    const fs::path path = kFixtures / name;
    std::string why;
    const std::optional<Picture> picture = LoadPictureFile(path.string(), &why);
    ASSERT_TRUE(picture) << name << ": " << why;
    const QImage qt(QString::fromStdString(path.string()));
    ASSERT_FALSE(qt.isNull()) << name;
    // The reference keeps its padding 0: so must the picture.
    EXPECT_EQ(*picture, OverBlackByQt(qt)) << name;
  }
}

TEST(BmpReader, RefusesMissingRowsAndHugePicturesBeforeAllocating) {
  const fs::path dir = TempDir();
  std::vector<std::uint8_t> bytes = ReadAll(kFixtures / "bmp-24bit-odd-width-topdown.bmp");
  bytes.pop_back();
  std::ofstream(dir / "short.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::string why;
  EXPECT_FALSE(LoadPictureFile((dir / "short.bmp").string(), &why));
  EXPECT_EQ(why, "truncated BMP file");
  EXPECT_FALSE(LoadPictureBytes(bytes, &why));
  EXPECT_EQ(why, "truncated BMP file");

  // A whole file of 10001 x 10001 pixels, sparse: refused by its header.
  const Picture small(1, 1);
  const fs::path huge = dir / "huge.bmp";
  ASSERT_TRUE(SaveBmpFile(huge.string(), small));
  std::vector<std::uint8_t> header = ReadAll(huge);
  header.resize(54);
  for (int at : {18, 22}) {
    header[at] = 10001 & 0xFF;
    header[at + 1] = 10001 >> 8;
  }
  std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), 54);
  fs::resize_file(huge, 54 + static_cast<std::uintmax_t>(RowStride(10001)) * 10001);
  LoadOptions limited;
  limited.limitPixels = 100'000'000;
  EXPECT_FALSE(LoadPicture(huge.string(), limited, &why));
  EXPECT_EQ(why, "picture too large (10001 x 10001: 100020001 pixels; the limit is 100000000)");
  fs::remove(huge);
  // Without a limit given, the limit is what memory holds: a PNG that
  // claims more than any machine's is refused with the figures.
  std::vector<std::uint8_t> png = ReadAll(test::kFixtures / "png-grey.png");
  for (int at : {16, 20}) std::fill_n(png.begin() + at, 4, 0x7F);
  EXPECT_FALSE(LoadPictureBytes(png, &why));
  EXPECT_EQ(why.rfind("picture too large (2139062143 x 2139062143: ", 0), 0u) << why;
  EXPECT_NE(why.find("the limit, from this machine's "), std::string::npos) << why;
}

TEST(QtRows, EveryFormatComesOutAsQtDrawsIt) {
  std::mt19937 gen(7);
  QImage base(13, 5, QImage::Format_ARGB32);
  for (int y = 0; y < base.height(); ++y)
    for (int x = 0; x < base.width(); ++x) {
      const int alpha[] = {0, 255, static_cast<int>(gen() % 256)};
      base.setPixel(x, y, qRgba(gen() % 256, gen() % 256, gen() % 256, alpha[gen() % 3]));
    }
  const QImage::Format formats[] = {
      QImage::Format_RGB32,    QImage::Format_ARGB32,  QImage::Format_ARGB32_Premultiplied,
      QImage::Format_RGB888,   QImage::Format_BGR888,  QImage::Format_Grayscale8,
      QImage::Format_Indexed8, QImage::Format_Mono,    QImage::Format_RGB16,
      QImage::Format_RGBX64,   QImage::Format_RGBA64,  QImage::Format_Grayscale16,
      QImage::Format_RGBA8888, QImage::Format_MonoLSB, QImage::Format_RGBA64_Premultiplied};
  for (QImage::Format format : formats) {
    const QImage image = base.convertToFormat(format);
    EXPECT_EQ(PictureFromQImage(image), OverBlackByQt(image)) << "format " << format;
  }

  // Colour tables with alpha, indexes past the table, and no table at all.
  QImage indexed(6, 3, QImage::Format_Indexed8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) indexed.scanLine(y)[x] = static_cast<uchar>(x * 51 + y);
  indexed.setColorTable({qRgba(200, 100, 50, 128), qRgba(10, 20, 30, 255), qRgba(9, 9, 9, 0)});
  EXPECT_EQ(PictureFromQImage(indexed), OverBlackByQt(indexed));
  indexed.setColorTable({});
  EXPECT_EQ(PictureFromQImage(indexed), OverBlackByQt(indexed));

  // Every channel value under every alpha.
  QImage alpha(256, 256, QImage::Format_ARGB32);
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) alpha.setPixel(c, a, qRgba(c, 255 - c, c ^ 0x5A, a));
  EXPECT_EQ(PictureFromQImage(alpha), OverBlackByQt(alpha));
}

TEST(Loader, BytesInMemoryDecodeAsTheirFileDoes) {
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    std::string whyFile, whyBytes;
    const std::optional<Picture> fromFile = LoadPictureFile(entry.path().string(), &whyFile);
    const std::optional<Picture> fromBytes = LoadPictureBytes(ReadAll(entry.path()), &whyBytes);
    ASSERT_TRUE(fromFile) << name << ": " << whyFile;
    ASSERT_TRUE(fromBytes) << name << ": " << whyBytes;
    EXPECT_EQ(*fromBytes, *fromFile) << name;
  }
  for (const auto& entry : fs::directory_iterator(kFixtures / "bad")) {
    std::string why;
    EXPECT_FALSE(LoadPictureBytes(ReadAll(entry.path()), &why)) << entry.path();
    EXPECT_FALSE(why.empty()) << entry.path();
  }
}

// What WritePictureToFd sends down a pipe.
std::vector<std::uint8_t> ThroughPipe(const Picture& picture, FileFormat format) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    char chunk[1 << 16];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
      received.insert(received.end(), chunk, chunk + n);
  });
  std::string why;
  EXPECT_TRUE(WritePictureToFd(ends[1], picture, format, &why)) << why;
  close(ends[1]);
  reader.join();
  close(ends[0]);
  return received;
}

// The file Qt's writer makes of the picture given the plain way (red, green,
// blue rows, top row first, 96 dots an inch): the copy the writers get must
// not change a byte.
std::vector<std::uint8_t> WrittenByQt(const Picture& picture, const char* format) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB888);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const test::Bgr p = test::PixelAt(picture, x, y);
      image.setPixel(x, y, qRgb(p.r, p.g, p.b));
    }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(QImageWriter(&buffer, format).write(image)) << format;
  return {bytes.begin(), bytes.end()};
}

TEST(Writer, EveryFormatSendsTheBytesOfItsFile) {
  const Picture picture = test::RandomPicture(37, 23, 4);
  const fs::path dir = TempDir();
  const std::pair<FileFormat, const char*> cases[] = {{FileFormat::Bmp, "p.bmp"},
                                                      {FileFormat::Png, "p.png"},
                                                      {FileFormat::Jpeg, "p.jpg"},
                                                      {FileFormat::Tiff, "p.tiff"},
                                                      {FileFormat::Webp, "p.webp"}};
  for (auto [format, name] : cases) {
    const fs::path path = dir / name;
    std::string why;
    ASSERT_TRUE(SavePictureFile(path.string(), picture, &why)) << name << ": " << why;
    const std::vector<std::uint8_t> file = ReadAll(path);
    EXPECT_EQ(ThroughPipe(picture, format), file) << name;
    // TIFF, BMP and PNG have writers of our own, JPEG is libjpeg-turbo's;
    // Qt writes the others.
    if (format == FileFormat::Jpeg) {
      std::vector<std::uint8_t> encoded;
      ASSERT_TRUE(EncodeJpeg(picture, {}, encoded, nullptr));
      EXPECT_EQ(encoded, file) << name;
    } else if (format != FileFormat::Bmp && format != FileFormat::Tiff &&
               format != FileFormat::Png) {
      EXPECT_EQ(WrittenByQt(picture, name + 2), file) << name;
    }
    // A format given wins over the extension.
    ASSERT_TRUE(SavePictureFile((dir / "p.out").string(), picture, nullptr, format));
    EXPECT_EQ(ReadAll(dir / "p.out"), file) << name;
    // The lossless ones read back as the picture, top row on top.
    if (format == FileFormat::Png || format == FileFormat::Tiff) {
      const std::optional<Picture> back = LoadPictureFile(path.string());
      ASSERT_TRUE(back) << name;
      EXPECT_EQ(*back, picture) << name;
      // Qt reads it as the same picture, at 96 dots an inch, with or without
      // a display.
      const QImage image(QString::fromStdString(path.string()));
      EXPECT_EQ(PictureFromQImage(image), picture) << name;
      EXPECT_EQ(image.dotsPerMeterX(), 3780) << name;
    }
  }
}

TEST(Writer, ExtensionsNameTheFormat) {
  const std::pair<const char*, std::optional<FileFormat>> cases[] = {
      {"a.bmp", FileFormat::Bmp},   {"dir.d/name", FileFormat::Bmp}, {"A.PNG", FileFormat::Png},
      {"a.jpg", FileFormat::Jpeg},  {"a.JPEG", FileFormat::Jpeg},    {"a.tif", FileFormat::Tiff},
      {"a.tiff", FileFormat::Tiff}, {"a.webp", FileFormat::Webp},    {"a.ppm", std::nullopt},
      {"a.png.txt", std::nullopt}};
  for (auto [path, format] : cases) EXPECT_EQ(FileFormatOfPath(path), format) << path;
  EXPECT_EQ(FileFormatFromName("TIFF"), FileFormat::Tiff);
  EXPECT_EQ(FileFormatFromName(""), std::nullopt);

  // Other extensions go to the Qt writer of that name, when there is one.
  const fs::path dir = TempDir();
  const Picture picture = test::RandomPicture(5, 4, 3);
  ASSERT_TRUE(SavePictureFile((dir / "p.ppm").string(), picture));
  EXPECT_EQ(ReadAll(dir / "p.ppm"), WrittenByQt(picture, "ppm"));
  std::string why;
  EXPECT_FALSE(SavePictureFile((dir / "p.nonsense").string(), test::RandomPicture(3, 2, 1), &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(fs::exists(dir / "p.nonsense"));
}

// The one save rule, as "Save AS.." and rasterfx-cli read names.
TEST(Writer, SaveFormatOfAPath) {
  using F = FileFormat;
  constexpr std::optional<F> kQt = std::nullopt;  // Qt's writer of the extension's name
  struct Case {
    const char* path;
    std::optional<F> chosen;
    SaveNaming naming;
    std::optional<F> format;
    bool differs = false;
  };
  const SaveNaming window = SaveNaming::Window, cli = SaveNaming::AllExtensions;
  const Case cases[] = {
      // "Save AS..": each extension of ours names its format, BMP for every
      // other name.
      {"dir/photo.png", {}, window, F::Png},
      {"dir/photo.PnG", {}, window, F::Png},
      {"dir/.png", {}, window, F::Png},
      {"dir/photo", {}, window, F::Bmp},
      {"dir.png/photo", {}, window, F::Bmp},
      {"dir/photo.jpg", {}, window, F::Jpeg},
      {"dir/photo.TIF", {}, window, F::Tiff},
      {"dir/photo.avif", {}, window, F::Avif},
      {"dir/photo.jxl", {}, window, F::Jxl},
      {"dir/photo.ppm", {}, window, F::Bmp},
      {"dir/photo.png.", {}, window, F::Bmp},
      {"dir/photo.png.txt", {}, window, F::Bmp},
      // rasterfx-cli: each extension of ours names its format.
      {"out.bmp", {}, cli, F::Bmp},
      {"OUT.PNG", {}, cli, F::Png},
      {"out.jpeg", {}, cli, F::Jpeg},
      {"out.tiff", {}, cli, F::Tiff},
      {"out.webp", {}, cli, F::Webp},
      {"out.", {}, cli, F::Bmp},
      // No extension ("-" included): the chosen format, BMP by default.
      {"-", {}, cli, F::Bmp},
      {"-", F::Png, cli, F::Png},
      {"dir.d/out", {}, cli, F::Bmp},
      {"dir.d/out", F::Tiff, cli, F::Tiff},
      {"dir/.png", {}, cli, F::Bmp},
      {"dir/.png", F::Jpeg, cli, F::Jpeg},
      {"..", F::Png, cli, F::Png},
      // Another extension: Qt's writer of that name, or the chosen format.
      {"out.ppm", {}, cli, kQt},
      {"out.ppm", F::Png, cli, F::Png},
      // A chosen format against the extension's: the extension's, told.
      {"out.png", F::Png, cli, F::Png},
      {"out.png", F::Jpeg, cli, F::Png, true},
      {"out.", F::Png, cli, F::Bmp, true},
      {"dir/photo.png", F::Jpeg, window, F::Png, true},
      {"dir/photo.jpg", F::Jpeg, window, F::Jpeg},
  };
  for (const Case& c : cases) {
    const SaveFormat got = SaveFormatOf(c.path, c.chosen, c.naming);
    const std::string name = std::string(c.path) + (c.naming == window ? " (window)" : " (cli)");
    EXPECT_EQ(got.format, c.format) << name;
    EXPECT_EQ(got.differsFromChosen, c.differs) << name;
  }
}

}  // namespace
}  // namespace rfx
