// SPDX-License-Identifier: MIT
// Limits that hold under attack: files that claim the largest picture the
// loader accepts but hold a few bytes are refused quickly and without
// allocating the picture they claim; a metafile converter that never ends is
// stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "files/codec.h"
#include "files/load_picture.h"
#include "files/save_picture.h"
#include "io_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 10000 x 10000: 100 million pixels, a picture of 286 MB.
constexpr std::uint32_t kSide = 10000;

void Put(Bytes& out, std::uint32_t value, int bytes, bool bigEndian = false) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

Bytes TgaHeader(int imageType, int mapType, int mapLength, int pixelBits) {
  Bytes out = {0, static_cast<std::uint8_t>(mapType), static_cast<std::uint8_t>(imageType)};
  Put(out, 0, 2);                   // first map entry
  Put(out, mapLength, 2);           // map length
  out.push_back(mapType ? 24 : 0);  // map entry bits
  Put(out, 0, 4);                   // origin
  Put(out, kSide, 2);
  Put(out, kSide, 2);
  out.push_back(static_cast<std::uint8_t>(pixelBits));
  out.push_back(0);
  out.resize(out.size() + 3 * mapLength, 0x40);
  return out;
}

Bytes BmpHeader(int bits, int compression) {
  Bytes out = {'B', 'M'};
  const int paletteBytes = bits <= 8 ? 4 << bits : 0;
  Put(out, 54 + paletteBytes + 64, 4);
  Put(out, 0, 4);
  Put(out, 54 + paletteBytes, 4);
  Put(out, 40, 4);
  Put(out, kSide, 4);
  Put(out, kSide, 4);
  Put(out, 1, 2);
  Put(out, bits, 2);
  Put(out, compression, 4);
  out.resize(out.size() + 20, 0);  // image size, resolutions, colours
  out.resize(out.size() + paletteBytes, 0x80);
  return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  Put(out, static_cast<std::uint32_t>(data.size()), 4, true);
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put(out, Crc32(out.data() + start, out.size() - start), 4, true);
}

Bytes Png() {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put(header, kSide, 4, true);
  Put(header, kSide, 4, true);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  PngChunk(out, "IHDR", header);
  // A zlib stream of a few zero bytes: one row's start, then nothing.
  PngChunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
  PngChunk(out, "IEND", {});
  return out;
}

Bytes Gif() {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Put(out, kSide, 2);
  Put(out, kSide, 2);
  out.insert(out.end(), {0, 0, 0, ','});
  Put(out, 0, 4);
  Put(out, kSide, 2);
  Put(out, kSide, 2);
  out.insert(out.end(), {0, 8, 2, 0x00, 0x01, 0, ';'});
  return out;
}

// An ISO base media box: its size, its type, its contents.
Bytes Box(const char* type, const Bytes& contents) {
  Bytes out;
  Put(out, static_cast<std::uint32_t>(8 + contents.size()), 4, true);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes HeifBrands() {
  return Box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
}

// The boxes that open a HEIF file: its brands, and the meta box that
// declares one HEVC image of side x side pixels (no coded data) and, given
// exifBytes, an EXIF item of that many bytes right after these boxes.
Bytes HeifHeader(std::uint32_t side, std::uint32_t exifBytes = 0) {
  Bytes spatialExtent = {0, 0, 0, 0};
  Put(spatialExtent, side, 4, true);
  Put(spatialExtent, side, 4, true);
  Bytes items = Joined({{0, 0, 0, 0, 0, static_cast<std::uint8_t>(exifBytes ? 2 : 1)},
                        Box("infe", {2, 0, 0, 0, 0, 1, 0, 0, 'h', 'v', 'c', '1', 0})});
  if (exifBytes)
    items = Joined({items, Box("infe", {2, 0, 0, 0, 0, 2, 0, 0, 'E', 'x', 'i', 'f', 0})});
  // Version 0, 32-bit offsets and lengths: item 2, one extent, its offset
  // and length filled in below.
  const Bytes locations = {0, 0, 0, 0, 0x44, 0x00, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes meta = Joined({
      {0, 0, 0, 0},
      Box("hdlr",
          {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      Box("pitm", {0, 0, 0, 0, 0, 1}),
      Box("iinf", items),
      Box("iprp", Joined({Box("ipco", Box("ispe", spatialExtent)),
                          Box("ipma", {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0x81})})),
      exifBytes ? Box("iloc", locations) : Bytes(),
  });
  Bytes out = Joined({HeifBrands(), Box("meta", meta)});
  if (exifBytes) {
    Bytes extent;
    Put(extent, static_cast<std::uint32_t>(out.size()), 4, true);
    Put(extent, exifBytes, 4, true);
    std::copy(extent.begin(), extent.end(), out.end() - 8);
  }
  return out;
}

struct Claim {
  const char* name;
  Bytes bytes;
  bool ours = true;  // decoded by our own code, not by a reader of the toolkit
};

void PrintTo(const Claim& claim, std::ostream* out) { *out << claim.name; }

std::vector<Claim> Claims() {
  auto withData = [](Bytes bytes, std::size_t extra, std::uint8_t fill = 0) {
    bytes.resize(bytes.size() + extra, fill);
    return bytes;
  };
  return {
      {"truecolor.tga", withData(TgaHeader(2, 0, 0, 24), 30)},
      {"truecolor-rle.tga", withData(TgaHeader(10, 0, 0, 24), 30, 0xFF)},
      {"palette-rle.tga", withData(TgaHeader(9, 1, 2, 8), 30, 0xFF)},
      {"grey.tga", withData(TgaHeader(3, 0, 0, 8), 30)},
      // A TGA under another name reaches the decoder after Qt's readers.
      {"truecolor-rle-unnamed", withData(TgaHeader(10, 0, 0, 24), 30, 0xFF)},
      {"24bit.bmp", withData(BmpHeader(24, 0), 64)},
      {"8bit-rle.bmp", withData(BmpHeader(8, 1), 64)},
      {"rgb.png", Png(), false},
      {"lzw.gif", Gif(), false},
      {"ispe.heic", HeifHeader(kSide)},
  };
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Load {
  std::optional<Picture> picture;
  std::string why;
  double ms = 0;
  long grownMb = 0;  // growth of the process's peak memory
};

fs::path TempDir() {
  const fs::path dir = fs::temp_directory_path() / ("rfx_limits_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// Loads the file as rasterfx-cli apply does and, when it gives a picture
// and keep is given, writes the picture with the file's metadata to keep (as
// apply does to a TIFF output), measuring the time and the memory it took.
Load MeasurePath(const fs::path& path, const fs::path& keep = {}) {
  Load load;
  const long before = PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  std::optional<LoadedPicture> loaded = LoadPicture(path.string(), {}, &load.why);
  if (loaded && !keep.empty()) {
    EncodeOptions options;
    options.metadata = &loaded->metadata;
    EXPECT_TRUE(SavePictureFile(keep.string(), loaded->picture, &load.why, std::nullopt, options))
        << load.why;
    // Whatever the file's directories claimed, what is kept is what it
    // held.
    EXPECT_LE(loaded->metadata.exif.size(), fs::file_size(path));
  }
  load.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  load.grownMb = (PeakRssKb() - before) / 1024;
  if (loaded) load.picture = std::move(loaded->picture);
  // Measured, not asserted: the time goes to the report.
  std::printf("%s: %s in %.1f ms, peak memory +%ld MB (%s)\n", path.filename().c_str(),
              load.picture ? "accepted" : "refused", load.ms, load.grownMb, load.why.c_str());
  return load;
}

// Writes the bytes to a file of that name and loads it.
Load Measure(const std::string& name, const Bytes& bytes) {
  const fs::path dir = TempDir();
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  Load load = MeasurePath(path);
  fs::remove_all(dir);
  return load;
}

// One test case for each claim: ctest runs each case in a process of its
// own, so that the peak memory measured is this claim's alone.
class Limits : public testing::TestWithParam<Claim> {};

TEST_P(Limits, ClaimOfTheLargestPictureWithAFewBytesIsRefusedQuickly) {
  const Claim& claim = GetParam();
  const Load load = Measure(claim.name, claim.bytes);
  if (!load.picture) {
    // The picture it claims would take 300 MB: none of it was allocated.
    EXPECT_LT(load.grownMb, 64);
    return;
  }
  // Accepted (formats whose readers show what a short file holds over a
  // background): the picture, and at most the 400 MB image a reader of the
  // toolkit decodes into on the way.
  EXPECT_EQ(load.picture->Width(), static_cast<int>(kSide));
  EXPECT_LT(load.grownMb, 300 + 400 + 64);
  EXPECT_FALSE(claim.ours) << "our own decoders refuse a file that does not hold its pixels";
}

INSTANTIATE_TEST_SUITE_P(Files, Limits, testing::ValuesIn(Claims()),
                         [](const testing::TestParamInfo<Claim>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A whole file of the largest picture in few bytes: run-length packets of
// 128 pixels of one colour. Our decoder needs the picture's memory, no more.
TEST(Limits, RunLengthTgaOfTheLargestPictureTakesThePicturesMemory) {
  Bytes bytes = TgaHeader(10, 0, 0, 24);
  for (std::int64_t i = 0; i < std::int64_t{kSide} * kSide / 128; ++i)
    bytes.insert(bytes.end(), {0xFF, 0x20, 0x40, 0x60});
  const Load load = Measure("run-length.tga", bytes);
  ASSERT_TRUE(load.picture) << load.why;
  EXPECT_EQ(load.picture->pixels.At(9999, 9999)[2], 0x60);
  // The picture is 286 MB; the file, read whole, 3 MB.
  EXPECT_LT(load.grownMb, 286 + 64);
}

// Files made to cost a reader time and memory: TIFF directories whose
// entries claim values of 64 MB past the file's end, the same as EXIF in a
// JPEG or PNG written to a TIFF output, directories that point at each
// other or at thousands of overlapping directories, chunks that inflate a
// thousandfold (scripts/make-hostile.py writes them). Each picture is 1 x 1
// or 8 x 8: what it takes beyond its metadata is the reader's overhead.
class Hostile : public testing::TestWithParam<const char*> {};

// AddressSanitizer keeps freed memory in quarantine, so under it the growth
// says more of the sanitizer than of the reader: the normal build checks it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGrowthIsOurs = false;
#else
constexpr bool kGrowthIsOurs = true;
#endif

TEST_P(Hostile, CostsLittleEvenWhenItsMetadataIsKept) {
  const fs::path dir = TempDir();
  const Load load = MeasurePath(test::kFixtures / "hostile" / GetParam(), dir / "kept.tif");
  fs::remove_all(dir);
  if (kGrowthIsOurs) {
    EXPECT_LT(load.grownMb, 64);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile,
                         testing::Values("lying-20.tif", "lying-200.tif", "lying-20-libtiff.tif",
                                         "lying-exif-20.jpg", "lying-exif-200.jpg",
                                         "lying-exif-20.png", "looping-exif.jpg",
                                         "looping-exif.png", "fanout-exif.jpg", "fanout-exif.png",
                                         "bombs.png"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A sparse file of 8 GiB that begins as a picture file (a whole small one,
// or its signature alone) and holds nothing but zeros after it.
struct Giant {
  const char* name;
  const char* fixture;        // the small file it begins with, or none
  Bytes head;                 // else these first bytes
  bool refused;               // the formats whose readers need only the start take it
  Bytes (*made)() = nullptr;  // else the bytes this makes
};

// A small JPEG XL file: a bare codestream, as the codec writes it.
Bytes Jxl() {
  Bytes out;
  std::string why;
  EXPECT_TRUE(EncodeJxl(Picture(8, 8), {}, out, &why)) << why;
  return out;
}

// The boxes that open a JPEG XL container.
Bytes JxlBrands() {
  return Joined({{0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A},
                 Box("ftyp", {'j', 'x', 'l', ' ', 0, 0, 0, 0, 'j', 'x', 'l', ' '})});
}

// The codestream in a container, after a box the decoder passes over.
Bytes SmallJxlContainer() {
  return Joined({JxlBrands(), Box("jumb", Bytes(1000, 0)), Box("jxlc", Jxl())});
}

void PrintTo(const Giant& giant, std::ostream* out) { *out << giant.name; }

class SparseGiant : public testing::TestWithParam<Giant> {};

TEST_P(SparseGiant, IsRefusedOrReadFromItsStartAlone) {
  const Giant& giant = GetParam();
  const fs::path dir = TempDir();
  const fs::path path = dir / giant.name;
  Bytes head = giant.made ? giant.made() : giant.head;
  if (giant.fixture) {
    std::ifstream in(test::kFixtures / giant.fixture, std::ios::binary);
    head.assign(std::istreambuf_iterator<char>(in), {});
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const bool made = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, std::int64_t{8} << 30) == 0;
  ::close(fd);
  if (!made) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no sparse file of 8 GiB here";
  }
  const Load load = MeasurePath(path);
  fs::remove_all(dir);
  EXPECT_EQ(!load.picture, giant.refused) << load.why;
  if (!load.picture) {
    EXPECT_FALSE(load.why.empty());
  }
  EXPECT_LT(load.grownMb, 64);
}

// Metadata is not held against the picture: a HEIF file whose EXIF item
// takes 70 MB (more than its picture could) goes to the decoder, which finds
// no coded image in it; one of 8 GiB does not.
TEST(Limits, HeifWithLargeMetadataIsNotRefusedForItsSize) {
  const fs::path dir = TempDir();
  const fs::path path = dir / "metadata.heic";
  constexpr std::uint32_t kExifBytes = 70 << 20;
  const Bytes header = HeifHeader(64, kExifBytes);
  const auto whole = static_cast<std::int64_t>(header.size() + kExifBytes);
  for (const std::int64_t size : {whole, std::int64_t{8} << 30}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    const bool made = ::ftruncate(fd, size) == 0;
    ::close(fd);
    if (!made) continue;
    const Load load = MeasurePath(path);
    EXPECT_FALSE(load.picture);
    EXPECT_EQ(load.why.find("file too large") != std::string::npos, size > whole) << load.why;
  }
  fs::remove_all(dir);
}

// An AVIF file is read where the decoder looks: a small picture before 70 MB
// of a box it passes over takes none of that box's memory.
TEST(Limits, AvifIsReadPieceByPiece) {
  const fs::path dir = TempDir();
  const fs::path path = dir / "free.avif";
  constexpr std::uint32_t kBoxBytes = 70 << 20;
  Bytes start;
  std::string why;
  ASSERT_TRUE(EncodeAvif(Picture(8, 8), {}, start, &why)) << why;
  Put(start, kBoxBytes + 8, 4, true);
  start.insert(start.end(), {'f', 'r', 'e', 'e'});
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  const bool made = ::ftruncate(fd, static_cast<off_t>(start.size() + kBoxBytes)) == 0;
  ::close(fd);
  const Load load = made ? MeasurePath(path) : Load{};
  fs::remove_all(dir);
  if (!made) GTEST_SKIP() << "no sparse file here";
  ASSERT_TRUE(load.picture) << load.why;
  EXPECT_EQ(load.picture->Width(), 8);
  if (kGrowthIsOurs) {
    EXPECT_LT(load.grownMb, 64);
  }
}

// Boxes beside the codestream are not held against the picture: a small
// picture after 70 MB of them (more than it could take) is read, a piece at
// a time, without holding them.
TEST(Limits, JpegXlAfterLargeBoxesIsRead) {
  const fs::path dir = TempDir();
  const fs::path path = dir / "boxes.jxl";
  constexpr std::uint32_t kBoxBytes = 70 << 20;
  Bytes start = JxlBrands();
  Put(start, kBoxBytes + 8, 4, true);
  start.insert(start.end(), {'j', 'u', 'm', 'b'});
  const Bytes codestream = Box("jxlc", Jxl());
  // The box's contents are a hole of the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const off_t end = static_cast<off_t>(start.size() + kBoxBytes);
  EXPECT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  EXPECT_EQ(::pwrite(fd, codestream.data(), codestream.size(), end),
            static_cast<ssize_t>(codestream.size()));
  ::close(fd);
  const Load load = MeasurePath(path);
  fs::remove_all(dir);
  ASSERT_TRUE(load.picture) << load.why;
  EXPECT_EQ(load.picture->Width(), 8);
  if (kGrowthIsOurs) {
    EXPECT_LT(load.grownMb, 64);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SparseGiant,
    testing::Values(
        Giant{"valid.jpg", "jpeg-baseline.jpg", {}, true},
        Giant{"signature.jpg", nullptr, {0xFF, 0xD8, 0xFF}, true},
        Giant{"valid.png", "png-grey.png", {}, true},
        Giant{"signature.png", nullptr, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, true},
        Giant{"valid.tif", "tiff-none.tiff", {}, false},
        Giant{"valid-libtiff.tif", "tiff-deflate.tiff", {}, false},
        Giant{"signature.tif", nullptr, {'I', 'I', 42, 0}, true},
        Giant{"valid.gif", "gif-first-frame.gif", {}, false},
        Giant{"valid.webp", "webp-lossy.webp", {}, true},
        Giant{"valid.tga", "tga-truecolor.tga", {}, true},
        Giant{"header.heic", nullptr, HeifHeader(64), true},
        Giant{"signature.heic", nullptr, HeifBrands(), true},
        Giant{"valid.avif", "avif-unreadable-exif.avif", {}, true},
        Giant{"valid.jxl", nullptr, {}, true, Jxl},
        Giant{"container.jxl", nullptr, {}, true, SmallJxlContainer},
        Giant{"signature.jxl", nullptr, {0xFF, 0x0A}, true},
        Giant{"valid.ico", "ico-two-sizes.ico", {}, true},
        Giant{"valid.cur", "cur-two-sizes.cur", {}, true},
        Giant{"valid.wmf", "wmf-placeable.wmf", {}, true},
        Giant{"valid.emf", "emf-rectangles.emf", {}, true}),
    [](const testing::TestParamInfo<Giant>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The metafile converters are found on PATH: a fake wmf2svg stands in for
// the real one.
class FakeConverter : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rfx_converter_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", (dir_.string() + ":" + savedPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // wmf2svg is called as: wmf2svg -o OUTPUT INPUT.
  void Install(const std::string& script) {
    const fs::path program = dir_ / "wmf2svg";
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  std::optional<Picture> LoadWmf(std::string* why, std::int64_t limitPixels = 0) {
    const fs::path wmf = test::kFixtures / "wmf-placeable.wmf";
    LoadOptions options;
    options.limitPixels = limitPixels;
    std::optional<LoadedPicture> loaded = LoadPicture(wmf.string(), options, why);
    if (!loaded) return std::nullopt;
    return std::move(loaded->picture);
  }
  fs::path dir_;
  std::string savedPath_;
};

TEST_F(FakeConverter, OneThatNeverEndsIsKilledAndTheFileRefused) {
  const fs::path pidFile = dir_ / "pid";
  Install("echo $$ > " + pidFile.string() + "\nexec sleep 1000");
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  EXPECT_FALSE(LoadWmf(&why));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("never-ending converter refused after %.1f s (%s)\n", seconds, why.c_str());
  EXPECT_NE(why.find("took too long"), std::string::npos) << why;
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0) << "the converter is still running";
}

TEST_F(FakeConverter, RunsUnderTheMemoryAndTimeLimits) {
  const fs::path limits = dir_ / "limits";
  Install("ulimit -v > " + limits.string() + "\nulimit -t >> " + limits.string() + "\nexit 1");
  std::string why;
  EXPECT_FALSE(LoadWmf(&why));
  std::string memoryKb, cpuSeconds;
  std::ifstream(limits) >> memoryKb >> cpuSeconds;
  EXPECT_EQ(memoryKb, "1048576");
  EXPECT_EQ(cpuSeconds, "10");
}

TEST_F(FakeConverter, AnSvgLargerThanTheLimitIsRefused) {
  Install(
      R"(printf '<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="10000"/>' > "$2")");
  std::string why;
  EXPECT_FALSE(LoadWmf(&why, 100'000'000));
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
}

}  // namespace
}  // namespace rfx
