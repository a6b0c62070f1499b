// SPDX-License-Identifier: MIT
// The TIFF reader and writer of our own: files of the kinds we read, made
// here from the TIFF layout; what we leave to Qt; cut and oversized files;
// and both directions checked against Qt's TIFF codec.
#include "files/tiff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "files/load_picture.h"
#include "files/qt_image.h"
#include "test_util.h"

namespace rfx {
namespace {

// The cases below name only the options they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Pixel limit for the direct DecodeTiff and ReadTiff calls. The largest picture decoded through
// them has 150,000 pixels (5 x 30000), so it doesn't come into play there; the oversized case sets
// its own limit in LoadOptions.
constexpr std::int64_t kLimit = 100'000'000;

// How a test file is laid out.
struct Options {
  bool bigEndian = false;
  bool grey = false;          // one sample, the picture's green
  int rowsPerStrip = 0;       // 0: all rows in one strip
  // Only the type of tags 273 and 279 changes, so each offset and size must stay below 65536: put
  // keeps just the low two bytes.
  bool shortOffsets = false;  // strip offsets and sizes as 16-bit values
  // Changes the order of the strips in the file, not their numbering: the last strip comes first
  // and the offsets run downward.
  bool stripsBackwards = false;
  int slackPerStrip = 0;                           // bytes after each strip, counted in its size
  // An empty list removes the tag. Values are stored as 16-bit ones whatever type the tag had
  // before, so none may exceed 65535.
  std::map<int, std::vector<std::uint32_t>> tags;  // added or replacing
  bool noByteCounts = false;
};

struct Case {
  const char* name;
  Options options;
};

// A TIFF of picture: header, strips, long values, then the directory.
Bytes MakeTiff(const Picture& picture, const Options& o = {}) {
  const int w = picture.Width(), h = picture.Height(), samples = o.grey ? 1 : 3;
  const int rps = o.rowsPerStrip ? o.rowsPerStrip : h;
  // Rounds up, so a short last strip counts: 11 rows at 3 a strip give (11 + 2) / 3 = 4 strips,
  // the last with 2 rows. With 1000 rows a strip it gives 1.
  const int strips = (h + rps - 1) / rps;
  // Room for the header. Its bytes 4 to 7, the directory's offset, are filled in once the strips
  // and long values are placed.
  Bytes file(8);
  // Writes the low size bytes of v at offset at in the file's byte order, growing the file when
  // needed. 42 in two bytes becomes 0, 42 big-endian and 42, 0 little-endian.
  auto put = [&](std::size_t at, std::uint32_t v, int size) {
    if (file.size() < at + size) file.resize(at + size);
    for (int i = 0; i < size; ++i)
      file[at + i] = static_cast<std::uint8_t>(v >> (8 * (o.bigEndian ? size - 1 - i : i)));
  };
  file[0] = file[1] = o.bigEndian ? 'M' : 'I';
  put(2, 42, 2);
  std::vector<std::uint32_t> offsets(strips), sizes(strips);
  for (int n = 0; n < strips; ++n) {
    // n counts strips as they are stored, s as the picture numbers them. Offsets and sizes are
    // indexed by s, so the directory stays right in either order.
    const int s = o.stripsBackwards ? strips - 1 - n : n;
    offsets[s] = static_cast<std::uint32_t>(file.size());
    for (int y = s * rps; y < std::min(h, (s + 1) * rps); ++y)
      for (int x = 0; x < w; ++x) {
        // TIFF rows run from the top, while the picture's buffer starts at the bottom row; PixelAt
        // turns them round. The samples also go out as red, green, blue instead of the buffer's
        // blue, green, red.
        const test::Bgr p = test::PixelAt(picture, x, y);
        if (o.grey) {
          file.push_back(static_cast<std::uint8_t>(p.g));
        } else {
          file.insert(file.end(), {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                                   static_cast<std::uint8_t>(p.b)});
        }
      }
    // Filler that must not show up as pixels: a reader has to go by the offset of each strip and
    // the rows in it, not run the strips together by size.
    file.insert(file.end(), o.slackPerStrip, 0xEE);
    sizes[s] = static_cast<std::uint32_t>(file.size() - offsets[s]);
  }
  const int offsetType = o.shortOffsets ? 3 : 4;
  // Keyed by tag because TIFF wants directory entries in ascending order, which the map gives even
  // after tags are added. Type 3 is a 16-bit value, type 4 a 32-bit one.
  std::map<int, std::pair<int, std::vector<std::uint32_t>>> tags = {
      {256, {4, {std::uint32_t(w)}}},
      {257, {3, {std::uint32_t(h)}}},
      {258, {3, std::vector<std::uint32_t>(samples, 8)}},
      {259, {3, {1}}},
      {262, {3, {o.grey ? 1u : 2u}}},
      {273, {offsetType, offsets}},
      {277, {3, {std::uint32_t(samples)}}},
      {278, {4, {std::uint32_t(rps)}}},
      {279, {offsetType, sizes}},
      {284, {3, {1}}}};
  if (o.noByteCounts) tags.erase(279);
  // Applied after the strips are laid out, so only what the directory claims changes: {259, {5}}
  // announces LZW over bytes that are still uncompressed.
  for (const auto& [tag, values] : o.tags) {
    if (values.empty())
      tags.erase(tag);
    else
      tags[tag] = {3, values};
  }
  // Values that do not fit in their entry go before the directory.
  std::map<int, std::uint32_t> placed;
  for (const auto& [tag, entry] : tags) {
    const auto& [type, values] = entry;
    const int size = type == 3 ? 2 : 4;
    // An entry has four bytes for its values. One BitsPerSample value (2 bytes) stays in the
    // entry; three (6 bytes) are placed outside and the entry holds their offset.
    if (values.size() * size <= 4) continue;
    // TIFF offsets must be even, so an odd file length gets a filler byte first; the same goes for
    // the directory below.
    if (file.size() % 2) file.push_back(0);
    placed[tag] = static_cast<std::uint32_t>(file.size());
    for (std::uint32_t v : values) put(file.size(), v, size);
  }
  if (file.size() % 2) file.push_back(0);
  const std::size_t directory = file.size();
  put(4, static_cast<std::uint32_t>(directory), 4);
  put(directory, static_cast<std::uint32_t>(tags.size()), 2);
  std::size_t at = directory + 2;
  for (const auto& [tag, entry] : tags) {
    const auto& [type, values] = entry;
    const int size = type == 3 ? 2 : 4;
    put(at, tag, 2);
    put(at + 2, type, 2);
    put(at + 4, static_cast<std::uint32_t>(values.size()), 4);
    if (placed.count(tag)) {
      put(at + 8, placed[tag], 4);
    } else {
      // Clears all four bytes first, since a short value fills only the leading ones: a big-endian
      // 16-bit 8 ends up as 0, 8, 0, 0.
      put(at + 8, 0, 4);
      for (std::size_t i = 0; i < values.size(); ++i) put(at + 8 + size * i, values[i], size);
    }
    at += 12;
  }
  // A next-directory offset of 0 ends the chain: the file holds one picture.
  put(at, 0, 4);
  return file;
}

// The picture a grey file of picture shows: each pixel its green.
Picture GreyOf(const Picture& picture) {
  Picture grey = picture;
  for (int r = 0; r < grey.Height(); ++r)
    for (int x = 0; x < grey.Width(); ++x) {
      std::uint8_t* p = grey.pixels.At(x, r);
      p[0] = p[2] = p[1];
    }
  return grey;
}

// Parses and decodes without the fallback to Qt, so a success can only come from our reader. why
// tells a layout that was declined from a decode that failed.
std::optional<Picture> OurDecode(const Bytes& file, std::string* why = nullptr) {
  const std::optional<TiffLayout> layout = ParseDirectTiff(file);
  if (!layout) {
    if (why) *why = "declined";
    return std::nullopt;
  }
  return DecodeTiff(file, *layout, kLimit, why);
}

// The independent reference: it checks the reader, and also that MakeTiff and WriteTiff produce
// files another codec accepts.
Picture QtDecode(const Bytes& file) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(file.data(), static_cast<int>(file.size()), "TIFF"));
  return PictureFromQImage(image);
}

// WriteTiff writes to a descriptor, so the bytes go through a temporary file and are read back by
// name. mkstemp fills in the X's in place, hence the writable array.
Bytes Written(const Picture& picture) {
  char name[] = "/tmp/rfx_tiff_XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  std::string why;
  EXPECT_TRUE(WriteTiff(fd, picture, &why)) << why;
  ::close(fd);
  std::ifstream in(name, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), {}};
  std::remove(name);
  return bytes;
}

// Each file is decoded by our reader and by Qt, and both must match the picture it was made from.
// Eleven rows leave a short last strip at 2, 3, 4 or 5 rows a strip.
TEST(Tiff, ReadsTheKindsOfFileItTakes) {
  const Picture picture = test::RandomPicture(7, 11, 3);
  const Case cases[] = {
      {"one strip", {}},
      {"big-endian", {.bigEndian = true, .rowsPerStrip = 3}},
      {"grey", {.grey = true, .rowsPerStrip = 4}},
      {"grey, big-endian", {.bigEndian = true, .grey = true}},
      {"a row a strip, 16-bit offsets", {.rowsPerStrip = 1, .shortOffsets = true}},
      {"strips stored backwards", {.rowsPerStrip = 2, .stripsBackwards = true}},
      {"strips longer than their rows", {.rowsPerStrip = 5, .slackPerStrip = 9}},
      {"rows per strip past the height", {.rowsPerStrip = 1000}},
      {"one BitsPerSample for all", {.tags = {{258, {8}}}}},
      {"stated defaults", {.tags = {{274, {1}}, {266, {1}}, {317, {1}}, {339, {1, 1, 1}}}}},
  };
  for (const Case& c : cases) {
    const Bytes file = MakeTiff(picture, c.options);
    const Picture expected = c.options.grey ? GreyOf(picture) : picture;
    std::string why;
    const std::optional<Picture> ours = OurDecode(file, &why);
    ASSERT_TRUE(ours) << c.name << ": " << why;
    EXPECT_EQ(*ours, expected) << c.name;
    EXPECT_EQ(QtDecode(file), expected) << c.name;
  }
}

// Each case changes one property the direct reader depends on, and parsing alone must decline it,
// before any pixel is decoded.
TEST(Tiff, LeavesOtherKindsToQt) {
  const Picture picture = test::RandomPicture(5, 4, 8);
  const Case cases[] = {
      {"LZW", {.tags = {{259, {5}}}}},
      {"white is zero", {.grey = true, .tags = {{262, {0}}}}},
      {"no photometric", {.tags = {{262, {}}}}},
      {"no BitsPerSample (1 bit)", {.tags = {{258, {}}}}},
      {"16-bit samples", {.tags = {{258, {16, 16, 16}}}}},
      {"planes apart", {.tags = {{284, {2}}}}},
      {"upside down", {.tags = {{274, {4}}}}},
      {"bits reversed", {.tags = {{266, {2}}}}},
      {"predictor", {.tags = {{317, {2}}}}},
      {"signed samples", {.tags = {{339, {2, 2, 2}}}}},
      {"extra samples", {.tags = {{338, {0}}}}},
      {"tiles", {.tags = {{322, {16}}}}},
      {"no strip sizes", {.noByteCounts = true}},
      {"no width", {.tags = {{256, {}}}}},
      {"zero rows per strip", {.tags = {{278, {0}}}}},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseDirectTiff(MakeTiff(picture, c.options))) << c.name;
  // A TIFF kind we leave to Qt still loads.
  QImage image = ImageFromPicture(picture);
  QByteArray lzw;
  QBuffer buffer(&lzw);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  // In Qt's TIFF writer 1 selects LZW, which is lossless, so the loaded picture can be compared
  // exactly.
  writer.setCompression(1);
  ASSERT_TRUE(writer.write(image));
  const Bytes file(lzw.begin(), lzw.end());
  EXPECT_FALSE(ParseDirectTiff(file));
  const std::optional<Picture> loaded = LoadPictureBytes(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, picture);
  // So does what is not TIFF at all.
  for (const Bytes& other : {Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}, Bytes{'I', 'I', 42}, Bytes{}})
    EXPECT_FALSE(ParseDirectTiff(other));
}

TEST(Tiff, RefusesCutAndOversizedFiles) {
  // Our files hold their directory before the pixels: cut anywhere in the
  // pixels, from memory and from disk.
  const Picture picture = test::RandomPicture(300, 300, 5);
  const Bytes file = Written(picture);
  const fs::path path =
      fs::temp_directory_path() / ("rfx_tiff_cut_" + std::to_string(::getpid()) + ".tif");
  // 270000 is 300 x 300 x 3, the size of the pixel data. The cuts take away that much, half the
  // file, and a single byte.
  for (std::size_t cut : {file.size() - 270000, file.size() / 2, file.size() - 1}) {
    const Bytes cutFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    std::string why;
    EXPECT_FALSE(LoadPictureBytes(cutFile, &why)) << cut;
    EXPECT_EQ(why, "truncated TIFF file") << cut;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load below. Opening it again truncates the previous cut.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(cutFile.data()), static_cast<std::streamsize>(cut));
    EXPECT_FALSE(LoadPictureFile(path.string(), &why)) << cut;
    EXPECT_EQ(why, "truncated TIFF file") << cut;
  }
  fs::remove(path);
  const Picture small = test::RandomPicture(6, 9, 5);
  // A strip past the end of the file.
  std::string why;
  EXPECT_FALSE(LoadPictureBytes(MakeTiff(small, {.tags = {{273, {60000}}}}), &why));
  EXPECT_EQ(why, "truncated TIFF file");
  // A strip said to be shorter than its rows.
  const Bytes shortStrip = MakeTiff(small, {.tags = {{279, {10}}}});
  // The strip claims 10 bytes where 6 x 9 pixels need 162. The bytes are in the file, but the
  // stated size decides.
  EXPECT_FALSE(LoadPictureBytes(shortStrip, &why));
  EXPECT_EQ(why, "truncated TIFF file");
  // Too many pixels: refused before anything is allocated for them.
  const Bytes huge =
      MakeTiff(test::RandomPicture(1, 1, 1), {.tags = {{256, {20000}}, {257, {20000}}}});
  LoadOptions limited;
  limited.limitPixels = 100'000'000;
  EXPECT_FALSE(LoadPictureFromBytes(huge, limited, &why));
  EXPECT_EQ(why, "picture too large (20000 x 20000: 400000000 pixels; the limit is 100000000)");
  // Within what memory holds, it is refused for its few bytes.
  EXPECT_FALSE(LoadPictureBytes(huge, &why));
  // The file holds one 3-byte pixel, while the stated size would need 1,200,000,000 bytes.
  EXPECT_EQ(why, "TIFF data too short for 20000 x 20000");
}

// A round trip through WriteTiff, read by both decoders. The sizes reach from a single pixel to
// rows of 90,000 bytes (30000 x 3) and 30,000 rows of 15 bytes.
TEST(Tiff, WritesWhatItAndQtReadBack) {
  // One strip, several, and rows longer than a strip's usual size.
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {301, 17}, {5, 30000}, {30000, 3}}) {
    const Picture picture = test::RandomPicture(w, h, static_cast<unsigned>(w + h));
    const Bytes file = Written(picture);
    const std::optional<TiffLayout> layout = ParseDirectTiff(file);
    ASSERT_TRUE(layout) << w << " x " << h;
    EXPECT_EQ(*DecodeTiff(file, *layout, kLimit), picture) << w << " x " << h;
    EXPECT_EQ(QtDecode(file), picture) << w << " x " << h;
  }
}

// Covers the descriptor overloads, with a file our writer had no part in. It relies on Qt's
// default save giving a layout that ParseDirectTiff takes.
TEST(Tiff, ReadsQtsFilesFromDisk) {
  const Picture picture = test::RandomPicture(123, 77, 9);
  const fs::path path =
      fs::temp_directory_path() / ("rfx_tiff_qt_" + std::to_string(::getpid()) + ".tif");
  ASSERT_TRUE(ImageFromPicture(picture).save(QString::fromStdString(path.string()), "TIFF"));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(path));
  const std::optional<TiffLayout> layout = ParseDirectTiff(fd, size);
  ASSERT_TRUE(layout);
  std::string why;
  // Takes the same descriptor, size and layout as the parse, so the file must stay open and
  // unchanged between the two calls.
  const std::optional<Picture> read = ReadTiff(fd, size, *layout, kLimit, &why);
  ::close(fd);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(*read, picture);
  EXPECT_EQ(*LoadPictureFile(path.string()), picture);
  fs::remove(path);
}

}  // namespace
}  // namespace rfx
