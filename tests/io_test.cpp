// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/scale.h"
#include "files/load_picture.h"
#include "files/qt_image.h"
#include "files/save_format.h"
#include "files/save_picture.h"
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

// ---------------------------------------------------------------------------
// BMP files of every kind, written here by a plain writer of the format.

using Bytes = std::vector<std::uint8_t>;

void PutLE(Bytes& out, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One kind of BMP: its header, bits and compression; bit fields red, green,
// blue, alpha (none: the kind's default); a palette of so many entries.
struct BmpKind {
  const char* name;
  int infoSize, bits, compression;
  std::array<std::uint32_t, 4> masks;
  bool topDown;
  int paletteEntries;
};

constexpr int kBmpWidth = 13, kBmpHeight = 5;

// The file's own value of a pixel's channel k (blue, green, red, alpha) at
// (x, file row y) whose largest value is max.
std::uint32_t ChannelValue(int x, int y, int k, std::uint32_t max) {
  return static_cast<std::uint32_t>(x * 7 + y * 29 + k * 11) % (max + 1);
}

std::array<std::uint8_t, 3> PaletteColour(int i) {
  return {static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(255 - i * 7),
          static_cast<std::uint8_t>(i * 13)};
}

// Where the masks of kind come from, and what the decoder must make of a
// file's pixels: each channel v of max scaled to (v * 255 + max / 2) / max,
// then laid over black by its alpha.
std::array<std::uint32_t, 4> MasksOf(const BmpKind& kind) {
  if (kind.masks[0] | kind.masks[1] | kind.masks[2]) return kind.masks;
  if (kind.bits == 16) return {0x7C00, 0x03E0, 0x001F, 0};
  return {0xFF0000, 0xFF00, 0xFF, 0};
}

struct MadeBmp {
  Bytes file;
  Picture expected;
};

MadeBmp MakeBmp(const BmpKind& kind) {
  const int w = kBmpWidth, h = kBmpHeight, bits = kind.bits;
  const bool core = kind.infoSize == 12;
  Picture expected(w, h);
  Bytes pixels;
  const int stride = (w * bits + 31) / 32 * 4;
  const auto masks = MasksOf(kind);
  for (int y = 0; y < h; ++y) {  // file rows, as stored
    Bytes row;
    std::uint32_t acc = 0;
    int held = 0;
    for (int x = 0; x < w; ++x) {
      std::uint8_t* to = expected.pixels.At(x, kind.topDown ? h - 1 - y : y);
      if (bits <= 8) {
        const int index = static_cast<int>(ChannelValue(x, y, 0, (1u << bits) - 1));
        acc = (acc << bits) | index;
        held += bits;
        if (held == 8) {
          row.push_back(static_cast<std::uint8_t>(acc));
          acc = held = 0;
        }
        if (index < kind.paletteEntries) std::memcpy(to, PaletteColour(index).data(), 3);
      } else if (bits == 24) {
        for (int k = 0; k < 3; ++k) row.push_back(to[k] = ChannelValue(x, y, k, 255) & 0xFF);
      } else {
        std::uint32_t value = 0;
        unsigned alpha = 255;
        for (int k = 0; k < 4; ++k) {
          const std::uint32_t mask = masks[k < 3 ? 2 - k : 3];  // blue, green, red, alpha
          if (mask == 0) continue;
          const int shift = std::countr_zero(mask);
          const std::uint32_t max = mask >> shift;
          const std::uint32_t v = ChannelValue(x, y, k, max);
          value |= v << shift;
          const auto scaled = static_cast<unsigned>((std::uint64_t{v} * 255 + max / 2) / max);
          if (k < 3)
            to[k] = static_cast<std::uint8_t>(scaled);
          else
            alpha = scaled;
        }
        // A byte no mask covers holds noise the decoder must not read.
        if (bits == 32 && (masks[0] | masks[1] | masks[2] | masks[3]) != 0xFFFFFFFF)
          value |= ~(masks[0] | masks[1] | masks[2] | masks[3]) & 0x5A5A5A5A;
        PutLE(row, value, bits / 8);
        for (int k = 0; k < 3; ++k) to[k] = static_cast<std::uint8_t>((to[k] * alpha + 127) / 255);
      }
    }
    if (held > 0) row.push_back(static_cast<std::uint8_t>(acc << (8 - held)));
    row.resize(stride, 0);
    pixels.insert(pixels.end(), row.begin(), row.end());
  }

  Bytes info;
  PutLE(info, kind.infoSize, 4);
  if (core) {
    PutLE(info, w, 2);
    PutLE(info, h, 2);
    PutLE(info, 1, 2);
    PutLE(info, bits, 2);
  } else {
    PutLE(info, w, 4);
    PutLE(info, kind.topDown ? -h : h, 4);
    PutLE(info, 1, 2);
    PutLE(info, bits, 2);
    PutLE(info, kind.compression, 4);
    PutLE(info, static_cast<std::uint32_t>(pixels.size()), 4);
    PutLE(info, 2835, 4);
    PutLE(info, 2835, 4);
    PutLE(info, kind.paletteEntries, 4);
    PutLE(info, 0, 4);
    const int inHeader = kind.infoSize >= 56 ? 4 : kind.infoSize >= 52 ? 3 : 0;
    for (int k = 0; k < inHeader; ++k) PutLE(info, kind.masks[k], 4);
    info.resize(kind.infoSize, 0);
    if (kind.infoSize == 40 && (kind.compression == 3 || kind.compression == 6))
      for (int k = 0; k < (kind.compression == 6 ? 4 : 3); ++k) PutLE(info, kind.masks[k], 4);
  }
  for (int i = 0; i < kind.paletteEntries; ++i) {
    const auto c = PaletteColour(i);
    info.insert(info.end(), c.begin(), c.end());
    if (!core) info.push_back(0);
  }
  Bytes file = {'B', 'M'};
  PutLE(file, static_cast<std::uint32_t>(14 + info.size() + pixels.size()), 4);
  PutLE(file, 0, 4);
  PutLE(file, static_cast<std::uint32_t>(14 + info.size()), 4);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return {file, expected};
}

const BmpKind kBmpKinds[] = {
    {"core, 24 bits", 12, 24, 0, {}, false, 0},
    {"core, 8 bits", 12, 8, 0, {}, false, 256},
    {"info, 1 bit", 40, 1, 0, {}, false, 2},
    {"info, 2 bits", 40, 2, 0, {}, false, 4},
    {"info, 4 bits, top down", 40, 4, 0, {}, true, 16},
    {"info, 8 bits, indexes past the palette black (lenient)", 40, 8, 0, {}, false, 20},
    {"info, 16 bits 5-5-5", 40, 16, 0, {}, false, 0},
    {"info, 16 bits 5-6-5", 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, true, 0},
    {"info, 32 bits, the fourth byte unread", 40, 32, 0, {}, false, 0},
    {"info, 32 bits, alpha bit fields", 40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, 0},
    {"V2, 32 bits 10-10-10", 52, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, false, 0},
    {"V3, 16 bits 4-4-4-4 alpha", 56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, false, 0},
    {"V4, 32 bits 8-8-8", 108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, true, 0},
    {"V5, 32 bits with alpha", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, 0},
    {"V5, 16 bits 1-5-5-5 alpha", 124, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, false, 0},
    {"V5, 24 bits top down", 124, 24, 0, {}, true, 0},
    {"OS/2 2, 4 bits", 64, 4, 0, {}, false, 16},
};

TEST(BmpReader, EveryKindDecodesPixelByPixel) {
  for (const BmpKind& kind : kBmpKinds) {
    const MadeBmp made = MakeBmp(kind);
    // A palette shorter than the indexes drawn is refused unless lenient.
    const bool shortPalette = kind.paletteEntries > 0 && kind.paletteEntries < (1 << kind.bits);
    std::string why;
    if (shortPalette) {
      EXPECT_FALSE(LoadPictureBytes(made.file, &why)) << kind.name;
    }
    const std::optional<LoadedPicture> loaded =
        LoadPictureFromBytes(made.file, {.lenient = shortPalette}, &why);
    ASSERT_TRUE(loaded) << kind.name << ": " << why;
    EXPECT_EQ(loaded->warning.empty(), !shortPalette) << kind.name << ": " << loaded->warning;
    EXPECT_TRUE(loaded->picture == made.expected)
        << kind.name << ": " << test::FirstDifference(made.expected, loaded->picture);
  }
}

TEST(BmpReader, ChannelsAreScaledOntoTheWholeRange) {
  // Worked values: 5 bits 31 is 255 and 16 is 132; 6 bits 32 is 130.
  const BmpKind kind = {"5-6-5", 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, false, 0};
  MadeBmp made = MakeBmp(kind);
  const std::size_t at = made.file.size() - 4 * ((2 * kBmpWidth + 3) / 4);  // the top row
  const std::uint16_t pixels[] = {0xFFFF, 16 << 11 | 32 << 5 | 16};
  for (int i = 0; i < 2; ++i) {
    made.file[at + 2 * i] = pixels[i] & 0xFF;
    made.file[at + 2 * i + 1] = pixels[i] >> 8;
  }
  const std::optional<Picture> picture = LoadPictureBytes(made.file);
  ASSERT_TRUE(picture);
  EXPECT_EQ(test::PixelAt(*picture, 0, 0), (test::Bgr{255, 255, 255}));
  EXPECT_EQ(test::PixelAt(*picture, 1, 0), (test::Bgr{132, 130, 132}));
}

// A run-length file of width x height, palette entry i grey 10 * i: its
// pixels, or its reason.
// A palette BMP of greys (entry i is 10 * i) with its pixel data as given:
// run-length (RLE8 or RLE4 by bits) unless compression says 0; colours
// entries in the palette, every one of the bit depth when 0.
Bytes PaletteBmp(int bits, int width, int height, const Bytes& data, int compression,
                 int colours = 0) {
  const int entries = colours ? colours : 1 << bits;
  Bytes file = {'B', 'M'};
  PutLE(file, static_cast<std::uint32_t>(54 + 4 * entries + data.size()), 4);
  PutLE(file, 0, 4);
  PutLE(file, 54 + 4 * entries, 4);
  PutLE(file, 40, 4);
  PutLE(file, width, 4);
  PutLE(file, height, 4);
  PutLE(file, 1, 2);
  PutLE(file, bits, 2);
  PutLE(file, compression, 4);
  file.resize(46, 0);
  PutLE(file, colours, 4);
  file.resize(54, 0);
  for (int i = 0; i < entries; ++i)
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<std::uint8_t>(k < 3 ? 10 * i : 0));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Bytes RunLengthBmp(int bits, int width, int height, const Bytes& runs) {
  return PaletteBmp(bits, width, height, runs, bits == 8 ? 1 : 2);
}

// Rows top first, each pixel the grey level over 10 (0: black).
using Greys = std::vector<std::vector<int>>;

Greys GreysOf(const Picture& picture) {
  Greys rows(picture.Height(), std::vector<int>(picture.Width()));
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) rows[y][x] = test::PixelAt(picture, x, y).b / 10;
  return rows;
}

TEST(BmpReader, RunLengthFilesDrawTheirRunsAndRefuseDamage) {
  struct Case {
    const char* name;
    int bits, width, height;
    Bytes runs;
    std::string reason;  // of a strict read; a lenient one draws greys
    Greys greys;
  };
  const std::string corrupt = "BMP run-length data corrupt: ";
  const Case cases[] = {
      // A run, a run of pixels as they are, the end of the row; a move over
      // the rest of it and one pixel up; a run; the end.
      {"RLE8 with every escape",
       8,
       4,
       3,
       {1, 2, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 3, 3, 0, 1},
       "",
       {{0, 3, 3, 3}, {0, 0, 0, 0}, {2, 1, 2, 3}}},
      {"RLE4, odd runs",
       4,
       5,
       2,
       {5, 0x12, 0, 0, 0, 3, 0x30, 0x10, 2, 0x22, 0, 1},
       "",
       {{3, 0, 1, 2, 2}, {1, 2, 1, 2, 1}}},
      {"RLE8 without its end, every pixel drawn", 8, 2, 1, {2, 5}, "", {{5, 5}}},
      {"RLE8 cut short", 8, 4, 2, {2, 1, 0}, "truncated BMP file", {{0, 0, 0, 0}, {1, 1, 0, 0}}},
      {"RLE8 run past the row",
       8,
       4,
       2,
       {2, 1, 3, 2, 0, 1},
       (corrupt + "a run past the end of a row"),
       {{0, 0, 0, 0}, {1, 1, 0, 0}}},
      {"RLE4 absolute run past the row",
       4,
       2,
       1,
       {0, 3, 0x11, 0x10, 0, 1},
       (corrupt + "a run past the end of a row"),
       {{0, 0}}},
      {"RLE8 move past the picture",
       8,
       2,
       2,
       {1, 4, 0, 2, 0, 2, 1, 4},
       (corrupt + "a move past the picture"),
       {{0, 0}, {4, 0}}},
      {"RLE8 rows past the last",
       8,
       1,
       1,
       {1, 4, 0, 0, 0, 0, 1, 4},
       (corrupt + "rows past the last one"),
       {{4}}},
  };
  for (const Case& c : cases) {
    const Bytes file = RunLengthBmp(c.bits, c.width, c.height, c.runs);
    for (const bool lenient : {false, true}) {
      std::string why;
      const std::optional<LoadedPicture> loaded =
          LoadPictureFromBytes(file, {.lenient = lenient}, &why);
      if (!lenient && !c.reason.empty()) {
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
        continue;
      }
      ASSERT_TRUE(loaded) << c.name << ": " << why;
      EXPECT_EQ(GreysOf(loaded->picture), c.greys) << c.name;
      EXPECT_EQ(loaded->warning, c.reason) << c.name;
    }
  }
}

// An index past the palette the file gives is drawn black only when taken
// leniently, with a warning; strictly the file is refused.
TEST(BmpReader, IndexesPastThePaletteAreSaid) {
  const std::string reason = "BMP pixels index past the palette of 4 colours (drawn black)";
  const Bytes files[] = {PaletteBmp(8, 3, 1, {1, 6, 3, 0}, 0, 4),
                         PaletteBmp(8, 3, 1, {1, 1, 1, 6, 1, 3, 0, 1}, 1, 4)};
  for (const Bytes& file : files) {
    std::string why;
    EXPECT_FALSE(LoadPictureFromBytes(file, {}, &why));
    EXPECT_EQ(why, reason);
    const std::optional<LoadedPicture> lenient =
        LoadPictureFromBytes(file, {.lenient = true}, &why);
    ASSERT_TRUE(lenient) << why;
    EXPECT_EQ(lenient->warning, reason);
    EXPECT_EQ(GreysOf(lenient->picture), (Greys{{1, 0, 3}}));
  }
  // Every index inside the palette: no word.
  std::string why;
  const std::optional<LoadedPicture> whole =
      LoadPictureFromBytes(PaletteBmp(8, 3, 1, {1, 2, 3, 0}, 0, 4), {}, &why);
  ASSERT_TRUE(whole) << why;
  EXPECT_EQ(whole->warning, "");
}

TEST(BmpReader, CutFilesAreRefusedOrTakenLeniently) {
  const BmpKind kinds[] = {{"info, 24 bits", 40, 24, 0, {}, false, 0},
                           {"V5, 16 bits", 124, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, true, 0},
                           {"core, 4 bits", 12, 4, 0, {}, false, 16}};
  for (const BmpKind& kind : kinds) {
    const MadeBmp made = MakeBmp(kind);
    const int stride = (kBmpWidth * kind.bits + 31) / 32 * 4;
    // Two rows and four pixels of the third stay.
    const std::size_t pixelsAt = made.file.size() - static_cast<std::size_t>(stride) * kBmpHeight;
    const Bytes cut(made.file.begin(),
                    made.file.begin() + pixelsAt + 2 * stride + 4 * kind.bits / 8);
    std::string why;
    EXPECT_FALSE(LoadPictureBytes(cut, &why)) << kind.name;
    EXPECT_EQ(why, "truncated BMP file") << kind.name;
    const std::optional<LoadedPicture> loaded = LoadPictureFromBytes(cut, {.lenient = true}, &why);
    ASSERT_TRUE(loaded) << kind.name << ": " << why;
    EXPECT_EQ(loaded->warning, "truncated BMP file");
    Picture expected = made.expected;
    for (int y = 0; y < kBmpHeight; ++y)
      for (int x = y == 2 ? 4 : 0; y >= 2 && x < kBmpWidth; ++x)
        std::fill_n(expected.pixels.At(x, kind.topDown ? kBmpHeight - 1 - y : y), 3, 0);
    EXPECT_TRUE(loaded->picture == expected)
        << kind.name << ": " << test::FirstDifference(expected, loaded->picture);
  }
  // A cut file is held to what its bytes could draw before anything is
  // allocated, even read leniently.
  Bytes huge = MakeBmp(kBmpKinds[0]).file;
  huge[18] = huge[20] = 0x10;  // 4112 x 4112
  huge[19] = huge[21] = 0x10;
  std::string why;
  EXPECT_FALSE(LoadPictureFromBytes(huge, {.lenient = true}, &why));
  EXPECT_EQ(why, "BMP data too short for 4112 x 4112");
}

TEST(BmpReader, HeadersThatCannotBeRefusedWithTheirReason) {
  const Bytes good = MakeBmp(kBmpKinds[2]).file;  // info, 1 bit
  auto with = [&](std::size_t at, std::uint32_t value, int size) {
    Bytes field;
    PutLE(field, value, size);
    Bytes file = good;
    std::copy(field.begin(), field.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
  };
  const struct {
    Bytes file;
    const char* reason;
  } cases[] = {
      {with(14, 41, 4), "unknown BMP header of 41 bytes"},
      {with(26, 2, 2), "BMP header corrupt: 2 planes"},
      {with(18, 0, 4), "BMP header corrupt: size 0 x 5"},
      {with(28, 7, 2), "BMP of 7 bits a pixel with compression 0 not supported"},
      {with(30, 4, 4), "BMP holding a JPEG or PNG picture not supported"},
      {with(30, 1, 4), "BMP of 1 bits a pixel with compression 1 not supported"},
      {with(10, 20, 4), "BMP header corrupt: pixels inside the header"},
      {Bytes(good.begin(), good.begin() + 30), "truncated BMP file"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(LoadPictureBytes(c.file, &why)) << c.reason;
    EXPECT_EQ(why, c.reason);
  }
}

TEST(TgaReader, CutFilesAreRefusedOrTakenLeniently) {
  const Bytes whole = ReadAll(kFixtures / "tga-truecolor.tga");
  const std::optional<Picture> full = LoadPictureBytes(whole);
  ASSERT_TRUE(full);
  const Bytes cut(whole.begin(), whole.begin() + 18 + 3 * 16 * 5 + 6);  // 5 rows and 2 pixels
  const fs::path path = TempDir() / "cut.tga";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
  std::string why;
  EXPECT_FALSE(LoadPictureFile(path.string(), &why));
  EXPECT_EQ(why, "truncated pixel data");
  const std::optional<LoadedPicture> loaded = LoadPicture(path.string(), {.lenient = true}, &why);
  ASSERT_TRUE(loaded) << why;
  EXPECT_EQ(loaded->warning, "truncated pixel data");
  // The file stores its bottom row first.
  Picture expected = *full;
  for (int r = 5; r < 12; ++r)
    for (int x = r == 5 ? 2 : 0; x < 16; ++x) std::fill_n(expected.pixels.At(x, r), 3, 0);
  EXPECT_TRUE(loaded->picture == expected) << test::FirstDifference(expected, loaded->picture);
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
