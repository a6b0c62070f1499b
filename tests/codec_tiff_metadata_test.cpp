// SPDX-License-Identifier: MIT
// What TIFF files hold besides pixels: ICC profile, resolution and EXIF read
// from their directory, EXIF carried into the TIFF files we write, and on
// through the loader to other formats.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "files/codec.h"
#include "files/load_picture.h"
#include "files/tiff.h"
#include "files/tiff_metadata.h"
#include "test_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A field as a test writes and reads it: tag, type, count and the value's
// bytes in the structure's own order.
struct TestField {
  std::uint16_t tag, type;
  std::uint32_t count;
  Bytes value;
  Bytes (*directory)() = nullptr;  // for a pointer: the directory it points to
};

// Builds a TIFF structure in either byte order, plainly: header, then each
// directory with its values after it, sub-directories before the one that
// points to them.
class Builder {
 public:
  explicit Builder(bool bigEndian) : big_(bigEndian) {
    out_ = {static_cast<std::uint8_t>(big_ ? 'M' : 'I'),
            static_cast<std::uint8_t>(big_ ? 'M' : 'I')};
    Put(42, 2);
    Put(0, 4);
  }
  Bytes Number(std::uint64_t v, int bytes) const {
    Bytes b(bytes);
    for (int i = 0; i < bytes; ++i)
      b[big_ ? bytes - 1 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  }
  Bytes Numbers(std::initializer_list<std::uint64_t> values, int bytes) const {
    Bytes b;
    for (std::uint64_t v : values) {
      const Bytes n = Number(v, bytes);
      b.insert(b.end(), n.begin(), n.end());
    }
    return b;
  }
  std::uint32_t Directory(const std::vector<TestField>& fields) {
    std::vector<std::pair<std::size_t, std::uint32_t>> pointers;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].directory) pointers.emplace_back(i, 0);
    // Values after the entries.
    const std::uint32_t at = static_cast<std::uint32_t>(out_.size());
    Put(fields.size(), 2);
    const std::size_t entries = out_.size();
    out_.resize(out_.size() + 12 * fields.size() + 4, 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const TestField& f = fields[i];
      PutAt(entries + 12 * i, f.tag, 2);
      PutAt(entries + 12 * i + 2, f.type, 2);
      PutAt(entries + 12 * i + 4, f.count, 4);
      if (f.value.size() <= 4) {
        std::copy(f.value.begin(), f.value.end(), out_.begin() + entries + 12 * i + 8);
      } else {
        PutAt(entries + 12 * i + 8, out_.size(), 4);
        out_.insert(out_.end(), f.value.begin(), f.value.end());
      }
    }
    return at;
  }
  void SetFirst(std::uint32_t at) { PutAt(4, at, 4); }
  // Points the 4-byte value of entry i of the directory at `at` to target.
  void Point(std::uint32_t at, std::size_t i, std::uint32_t target) {
    PutAt(at + 2 + 12 * i + 8, target, 4);
  }
  Bytes& Out() { return out_; }

 private:
  void Put(std::uint64_t v, int bytes) {
    const Bytes b = Number(v, bytes);
    out_.insert(out_.end(), b.begin(), b.end());
  }
  void PutAt(std::size_t at, std::uint64_t v, int bytes) {
    const Bytes b = Number(v, bytes);
    std::copy(b.begin(), b.end(), out_.begin() + at);
  }
  bool big_;
  Bytes out_;
};

Bytes Text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// An EXIF block as a camera writes it, in either byte order: make, model,
// orientation 6, date, and Exif (exposure 1/60, f/2.8, a date, an
// interoperability directory) and GPS (latitude) directories.
Bytes CameraExif(bool bigEndian) {
  Builder b(bigEndian);
  const std::uint32_t interop =
      b.Directory({{1, 2, 4, Text("R98")}, {2, 7, 4, {'0', '1', '0', '0'}}});
  const std::uint32_t exif = b.Directory({{33434, 5, 1, b.Numbers({1, 60}, 4)},
                                          {33437, 5, 1, b.Numbers({28, 10}, 4)},
                                          {36867, 2, 20, Text("2026:12:16 06:30:00")},
                                          {40965, 4, 1, b.Number(0, 4)}});
  b.Point(exif, 3, interop);
  const std::uint32_t gps = b.Directory({{0, 1, 4, {2, 3, 0, 0}},
                                         {1, 2, 2, Text("N")},
                                         {2, 5, 3, b.Numbers({48, 1, 51, 1, 30, 1}, 4)}});
  const std::uint32_t first = b.Directory({{271, 2, 6, Text("Maker")},
                                           {272, 2, 8, Text("Model 7")},
                                           {274, 3, 1, b.Numbers({6, 0}, 2)},
                                           {34665, 4, 1, b.Number(0, 4)},
                                           {34853, 4, 1, b.Number(0, 4)}});
  b.Point(first, 3, exif);
  b.Point(first, 4, gps);
  b.SetFirst(first);
  return b.Out();
}

// Every field of a structure, by directory path ("0", "0/34665",
// "0/34665/40965", ...) and tag: type, count and value as numbers, read
// plainly from the structure's own order.
using Fields = std::map<std::string, std::tuple<int, std::uint32_t, std::vector<std::uint64_t>>>;

void ReadFields(const Bytes& s, std::uint32_t at, const std::string& path, Fields& fields,
                int depth = 0) {
  ASSERT_LT(depth, 4);
  const bool big = s[0] == 'M';
  auto number = [&](std::size_t p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{s[p + (big ? bytes - 1 - i : i)]} << (8 * i);
    return v;
  };
  ASSERT_LE(at + 2, s.size());
  const int count = static_cast<int>(number(at, 2));
  for (int i = 0; i < count; ++i) {
    const std::size_t e = at + 2 + 12 * i;
    const int tag = static_cast<int>(number(e, 2)), type = static_cast<int>(number(e + 2, 2));
    const std::uint32_t n = static_cast<std::uint32_t>(number(e + 4, 4));
    const int size = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
    const int part = type == 5 ? 4 : size;
    const std::size_t value = n * size <= 4 ? e + 8 : number(e + 8, 4);
    std::vector<std::uint64_t> values;
    for (std::size_t p = 0; p < n * size / part; ++p)
      values.push_back(number(value + p * part, part));
    if (tag == 34665 || tag == 34853 || tag == 40965) {
      ReadFields(s, static_cast<std::uint32_t>(values[0]), path + "/" + std::to_string(tag), fields,
                 depth + 1);
      continue;
    }
    fields[path + ":" + std::to_string(tag)] = {type, n, values};
  }
}

Fields AllFields(const Bytes& s) {
  Fields fields;
  const bool big = s[0] == 'M';
  const std::uint32_t first = big ? (s[4] << 24 | s[5] << 16 | s[6] << 8 | s[7])
                                  : (s[7] << 24 | s[6] << 16 | s[5] << 8 | s[4]);
  ReadFields(s, first, "0", fields);
  return fields;
}

// The fields of a camera's block that travel: all but the first
// directory's orientation.
Fields Travelling(Fields fields) {
  fields.erase("0:274");
  return fields;
}

TEST(TiffMetadata, ExifGoesIntoTiffFilesAndComesBackAsItWas) {
  for (bool bigEndian : {true, false}) {
    SCOPED_TRACE(bigEndian ? "big-endian block" : "little-endian block");
    const Bytes exif = CameraExif(bigEndian);
    PictureMetadata metadata;
    metadata.exif = exif;
    metadata.xDpi = metadata.yDpi = 300;
    for (TiffCompression compression : {TiffCompression::None, TiffCompression::Lzw}) {
      EncodeOptions options;
      options.metadata = &metadata;
      options.tiffCompression = compression;
      Picture picture(5, 3);
      picture.pixels.At(1, 1)[2] = 200;
      Bytes file;
      std::string why;
      ASSERT_TRUE(EncodeLibTiff(picture, options, file, &why)) << why;
      // The file's own fields stay; the block's descriptive ones and its
      // directories join them.
      const Fields written = AllFields(file);
      EXPECT_EQ(std::get<2>(written.at("0:256")), std::vector<std::uint64_t>{5});
      EXPECT_EQ(std::get<2>(written.at("0:274")), std::vector<std::uint64_t>{1});
      for (const auto& [key, field] : Travelling(AllFields(exif))) {
        ASSERT_TRUE(written.count(key)) << key;
        EXPECT_EQ(written.at(key), field) << key;
      }
      // Read back by libtiff and by us, through the loader.
      const std::optional<LoadedPicture> loaded = LoadPictureFromBytes(file, LoadOptions{});
      ASSERT_TRUE(loaded);
      EXPECT_EQ(loaded->picture, picture);
      EXPECT_EQ(loaded->metadata.xDpi, 300);
      EXPECT_EQ(Travelling(AllFields(loaded->metadata.exif)), Travelling(AllFields(exif)));
    }
  }
}

TEST(TiffMetadata, ProfileResolutionAndOrientationOfTheFirstDirectory) {
  Builder b(true);
  const Bytes icc = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  b.SetFirst(b.Directory({{271, 2, 4, Text("Cam")},
                          {274, 3, 1, b.Numbers({8, 0}, 2)},
                          {282, 5, 1, b.Numbers({118, 1}, 4)},
                          {283, 5, 1, b.Numbers({236, 2}, 4)},
                          {296, 3, 1, b.Numbers({3, 0}, 2)},
                          {34675, 7, 9, icc}}));
  const PictureMetadata metadata = ReadTiffMetadata(b.Out());
  EXPECT_EQ(metadata.icc, icc);
  EXPECT_NEAR(metadata.xDpi, 299.72, 1e-9);  // 118 a centimetre
  EXPECT_NEAR(metadata.yDpi, 299.72, 1e-9);
  EXPECT_EQ(metadata.orientation, 8);
  const Fields exif = AllFields(metadata.exif);
  EXPECT_EQ(exif.size(), 2u);  // the make, and the orientation
  EXPECT_EQ(std::get<2>(exif.at("0:274")), std::vector<std::uint64_t>{8});
}

TEST(TiffMetadata, DamagedStructuresGiveWhatCanBeRead) {
  const Bytes whole = CameraExif(true);
  // A directory pointing to itself, one pointing past the end, a cut
  // block, a header of no TIFF: nothing is read twice, nothing past the
  // end, and the rest is kept.
  Builder b(true);
  const std::uint32_t first = b.Directory({{271, 2, 4, Text("Cam")},
                                           {34665, 4, 1, b.Number(0, 4)},
                                           {34853, 4, 1, b.Number(999999, 4)}});
  b.Point(first, 1, first);
  b.SetFirst(first);
  const Fields looped = AllFields(ReadTiffMetadata(b.Out()).exif);
  EXPECT_TRUE(looped.count("0:271"));
  // Nothing to copy: a field of no values, a directory of no fields.
  Builder empty(false);
  const std::uint32_t none = empty.Directory({});
  const std::uint32_t top = empty.Directory(
      {{271, 2, 0, {}}, {272, 2, 4, Text("Cam")}, {34665, 4, 1, empty.Number(0, 4)}});
  empty.Point(top, 2, none);
  empty.SetFirst(top);
  const Fields few = AllFields(ReadTiffMetadata(empty.Out()).exif);
  EXPECT_EQ(std::get<1>(few.at("0:271")), 0u);
  EXPECT_TRUE(few.count("0:272"));
  for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
    const Bytes part(whole.begin(), whole.begin() + cut);
    const PictureMetadata metadata = ReadTiffMetadata(part);
    Bytes tiff;
    std::string why;
    EncodeOptions options;
    options.metadata = &metadata;
    ASSERT_TRUE(EncodeLibTiff(Picture(2, 2), options, tiff, &why)) << why;
    Bytes withPart = tiff;
    AddExifToTiff(withPart, part);
    EXPECT_TRUE(LoadPictureFromBytes(withPart, LoadOptions{}));
  }
}

// What a structure's entries claim costs nothing until the bytes are seen
// to be there, and everything read, whether it succeeds or not, counts
// against one budget (twice the file and a megabyte, at most 64 MB);
// directories are counted too.
TEST(TiffMetadata, ReadingCostsNoMoreThanTheFileHoldsAndTheBudgetAllows) {
  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t claimedSize;  // what the reader is told the file's size is
    std::uint64_t mostRead;     // bytes it may ask for, all reads together
    std::size_t mostReads;
  };
  // 200 descriptive entries, each claiming 64 MB at an offset past the end.
  Builder lying(false);
  std::vector<TestField> lies;
  for (int i = 0; i < 200; ++i) lies.push_back({270, 2, 64u << 20, {1, 2, 3, 4}});
  lying.SetFirst(lying.Directory(lies));
  // A hundred values of 1 MB each that the file does hold (a file of 100
  // MB, as the reader is told, though its bytes here are few).
  Builder honest(false);
  std::vector<TestField> big;
  for (int i = 0; i < 100; ++i) big.push_back({271, 7, 1u << 20, {0, 0, 0, 0}});
  honest.SetFirst(honest.Directory(big));
  // A directory of Exif pointers to many other directories, overlapping:
  // each of them 4096 entries.
  Builder fan(false);
  std::vector<TestField> pointers(1000, TestField{34665, 4, 1, fan.Number(0, 4)});
  const std::uint32_t top = fan.Directory(pointers);
  fan.SetFirst(top);
  const std::uint32_t region = static_cast<std::uint32_t>(fan.Out().size());
  for (int i = 0; i < 1000; ++i) fan.Point(top, static_cast<std::size_t>(i), region + i);
  fan.Out().push_back(0xFF);
  fan.Out().push_back(0x0F);
  for (int i = 0; i < 4096 * 12; ++i) fan.Out().push_back(i % 12 == 0 ? 0x69 : 0x87);
  const std::uint64_t lyingSize = lying.Out().size(), fanSize = fan.Out().size();
  const Case cases[] = {
      {"entries that lie", lying.Out(), lyingSize, lyingSize, 3},
      {"values the file holds", honest.Out(), 100u << 20, (64u << 20) + 4096, 70},
      {"fan-out of directories", fan.Out(), fanSize, 2 * fanSize + (1 << 20), 40},
  };
  for (const Case& c : cases) {
    std::uint64_t asked = 0;
    std::size_t reads = 0;
    const PictureMetadata metadata = ReadTiffMetadata(
        c.claimedSize, [&](std::uint64_t offset, std::size_t size, std::uint8_t* out) {
          asked += size;
          ++reads;
          if (offset >= c.file.size()) return size == 0;
          const std::size_t n = std::min<std::size_t>(size, c.file.size() - offset);
          std::copy_n(c.file.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
          std::fill(out + n, out + size, 0);
          return true;
        });
    EXPECT_LE(asked, c.mostRead) << c.name;
    EXPECT_LE(reads, c.mostReads) << c.name;
    EXPECT_LE(metadata.exif.size(), std::max<std::uint64_t>(c.mostRead, c.file.size()) * 2)
        << c.name;
  }
  // The same lies in an EXIF block added to a TIFF file: nothing of them
  // is copied, and the file stays small.
  Bytes tiff;
  std::string why;
  ASSERT_TRUE(EncodeLibTiff(Picture(2, 2), {}, tiff, &why)) << why;
  const std::size_t before = tiff.size();
  AddExifToTiff(tiff, lying.Out());
  EXPECT_LT(tiff.size(), before + 4096);
}

// Our own writer, for uncompressed pictures with no profile or EXIF, keeps
// their resolution; one given stands for both, none is 96.
TEST(TiffMetadata, OwnWriterKeepsTheResolution) {
  struct Case {
    double x, y, wantX, wantY;
  };
  for (const Case c : {Case{300, 150, 300, 150}, Case{299.72, 0, 299.72, 299.72},
                       Case{0, 0, 96, 96}, Case{72.5, 72.5, 72.5, 72.5}}) {
    SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
    const int fd = ::memfd_create("tiff", 0);
    ASSERT_GE(fd, 0);
    std::string why;
    ASSERT_TRUE(WriteTiff(fd, Picture(3, 2), &why, c.x, c.y)) << why;
    Bytes file(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    ASSERT_EQ(::pread(fd, file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
    ::close(fd);
    const PictureMetadata metadata = ReadTiffMetadata(file);
    EXPECT_NEAR(metadata.xDpi, c.wantX, 1e-9);
    EXPECT_NEAR(metadata.yDpi, c.wantY, 1e-9);
  }
}

// An uncompressed TIFF of ImageMagick's, with a profile and 300 dpi, read
// by our own reader: the profile and the resolution reach a PNG written
// from it.
TEST(TiffMetadata, ReachOtherFormatsThroughTheLoader) {
  const fs::path dir = fs::temp_directory_path() / ("rfx_tiffmeta_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path tif = dir / "in.tif";
  const std::string icc = "/usr/share/color/icc/ghostscript/srgb.icc";
  if (!fs::exists(icc)) GTEST_SKIP() << "no ICC profile to embed";
  ASSERT_EQ(std::system(("/usr/bin/convert-im6.q16 -size 7x5 gradient:red-blue -profile " + icc +
                         " -density 300 -units PixelsPerInch -compress none " + tif.string() +
                         " 2>/dev/null")
                            .c_str()),
            0);
  std::string why;
  const std::optional<LoadedPicture> loaded = LoadPicture(tif.string(), LoadOptions{}, &why);
  ASSERT_TRUE(loaded) << why;
  EXPECT_EQ(loaded->metadata.icc.size(), fs::file_size(icc));
  EXPECT_DOUBLE_EQ(loaded->metadata.xDpi, 300);
  EXPECT_DOUBLE_EQ(loaded->metadata.yDpi, 300);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace rfx
