// SPDX-License-Identifier: MIT
// What a file holds beside its pixels, on the way from a file to a file:
// EXIF made one kind of block and fitted to the picture written, profiles
// of the written picture's colour model, XMP and IPTC kept wherever the
// format holds them.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "codec_util.h"
#include "colour_util.h"
#include "files/colour.h"
#include "files/exif.h"
#include "files/load_picture.h"
#include "files/orientation.h"
#include "files/save_picture.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bytes;

// An EXIF block in either byte order: a first directory (ImageWidth SHORT,
// ImageLength LONG, orientation, the Exif directory), the Exif directory
// (PixelXDimension and PixelYDimension SHORTs, a maker note of ten bytes),
// then a thumbnail directory and its six bytes of JPEG.
struct Sample {
  Bytes block;
  bool big = false;

  std::uint32_t Get(std::size_t at, int bytes) const {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= std::uint32_t{block[at + (big ? bytes - 1 - i : i)]} << (8 * i);
    return v;
  }
  void Put(std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      block[at + (big ? bytes - 1 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void Entry(std::size_t at, int tag, int type, std::uint32_t count, std::uint32_t value) {
    Put(at, tag, 2);
    Put(at + 2, type, 2);
    Put(at + 4, count, 4);
    Put(at + 8, value, type == 3 && count == 1 ? 2 : 4);
  }
  // The type and value of a tag of the directory at offset; type 0 when
  // it has none.
  std::pair<int, std::uint32_t> Tag(std::size_t directory, int tag) const {
    for (std::uint32_t i = 0, n = Get(directory, 2); i < n; ++i) {
      const std::size_t entry = directory + 2 + 12 * i;
      if (static_cast<int>(Get(entry, 2)) != tag) continue;
      const int type = static_cast<int>(Get(entry + 2, 2));
      return {type, Get(entry + 8, type == 3 ? 2 : 4)};
    }
    return {0, 0};
  }
};

constexpr std::size_t kExifDirectory = 62, kMakerNote = 104, kThumbnailDirectory = 114;

Sample MakeSample(bool big) {
  Sample s{Bytes(150, 0), big};
  s.block[0] = s.block[1] = big ? 'M' : 'I';
  s.Put(2, 42, 2);
  s.Put(4, 8, 4);
  s.Put(8, 4, 2);
  s.Entry(10, 256, 3, 1, 100);
  s.Entry(22, 257, 4, 1, 80);
  s.Entry(34, 0x0112, 3, 1, 6);
  s.Entry(46, 0x8769, 4, 1, kExifDirectory);
  s.Put(58, kThumbnailDirectory, 4);
  s.Put(kExifDirectory, 3, 2);
  s.Entry(kExifDirectory + 2, 0xA002, 3, 1, 100);
  s.Entry(kExifDirectory + 14, 0xA003, 3, 1, 80);
  s.Entry(kExifDirectory + 26, 0x927C, 7, 10, kMakerNote);
  for (int i = 0; i < 10; ++i) s.block[kMakerNote + i] = static_cast<std::uint8_t>(0xA0 + i);
  s.Put(kThumbnailDirectory, 2, 2);
  s.Entry(kThumbnailDirectory + 2, 0x0201, 4, 1, 144);
  s.Entry(kThumbnailDirectory + 14, 0x0202, 4, 1, 6);
  const std::uint8_t thumbnail[6] = {0xFF, 0xD8, 1, 2, 0xFF, 0xD9};
  std::memcpy(&s.block[144], thumbnail, 6);
  return s;
}

Bytes Prefixed(int times, const Bytes& block) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

TEST(Exif, EveryContainersBlockBecomesOneKind) {
  const Bytes block = MakeSample(false).block;
  for (int prefixes : {0, 1, 2}) EXPECT_EQ(ExifStructureOf(Prefixed(prefixes, block)), block);
  Bytes wrongMagic = block;
  wrongMagic[2] = 43;
  Bytes directoryOutside = block;
  directoryOutside[4] = 200;
  const Bytes refused[] = {
      {},         {'E', 'x', 'i', 'f', 0, 0}, Bytes(block.begin(), block.begin() + 20),
      wrongMagic, directoryOutside,           {'<', 'x', '>'}};
  for (const Bytes& bad : refused) EXPECT_TRUE(ExifStructureOf(bad).empty());
}

TEST(Exif, FittedToThePictureWithoutTheOldThumbnail) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    const Sample in = MakeSample(big);
    const Sample out{ExifForOutput(Prefixed(1, in.block), 70000, 50), big};
    // Cut where the thumbnail began; what came before stays where it was.
    ASSERT_EQ(out.block.size(), kThumbnailDirectory);
    EXPECT_TRUE(
        std::equal(out.block.begin() + kMakerNote, out.block.end(), in.block.begin() + kMakerNote));
    EXPECT_EQ(out.Get(58, 4), 0u);
    // A width past 16 bits widens its SHORT to a LONG.
    EXPECT_EQ(out.Tag(8, 256), std::make_pair(4, 70000u));
    EXPECT_EQ(out.Tag(8, 257), std::make_pair(4, 50u));
    EXPECT_EQ(out.Tag(kExifDirectory, 0xA002), std::make_pair(4, 70000u));
    EXPECT_EQ(out.Tag(kExifDirectory, 0xA003), std::make_pair(3, 50u));
    EXPECT_EQ(ExifOrientation(out.block), 6);
  }
  // A thumbnail before the picture's own data is unlinked, its bytes left.
  Sample early = MakeSample(false);
  early.Put(kThumbnailDirectory + 10, 2, 4);  // its JPEG "at" the header
  EXPECT_EQ(ExifForOutput(early.block, 10, 10).size(), early.block.size());
}

// AVIF files of other writers hold "Exif\0\0" before the block, which
// libavif hands on: read, it is one block, as every other file's.
TEST(Exif, AnAvifWithJpegsPrefixGivesOneBlock) {
  PictureMetadata metadata;
  metadata.exif = Prefixed(1, test::SmallExif(1));
  EncodeOptions options;
  options.metadata = &metadata;
  const Bytes file = test::EncodeWith(EncodeAvif, test::Quadrants(), options);
  const std::optional<Decoded> raw = DecodeAvif(file, {}, nullptr);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->metadata.exif, metadata.exif);
  std::string why;
  const std::optional<LoadedPicture> loaded = LoadPictureFromBytes(file, {}, &why);
  ASSERT_TRUE(loaded) << why;
  EXPECT_EQ(loaded->metadata.exif, test::SmallExif(1));
}

// ---------------------------------------------------------------- profiles

// The luminance (Y, white 1) of the greys v of a profile.
double GreyLuminance(const Bytes& icc, int v) {
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), icc.size());
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  const bool grey = cmsGetColorSpace(profile) == cmsSigGrayData;
  cmsHTRANSFORM t = cmsCreateTransform(profile, grey ? TYPE_GRAY_8 : TYPE_RGB_8, xyz, TYPE_XYZ_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::uint8_t samples[3] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                   static_cast<std::uint8_t>(v)};
  cmsCIEXYZ out{};
  cmsDoTransform(t, samples, &out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(xyz);
  cmsCloseProfile(profile);
  return out.Y;
}

TEST(Profiles, MadeToFitTheColourModelWritten) {
  const Bytes& srgb = SrgbProfile();
  ASSERT_EQ(SpaceOfProfile(srgb), ProfileSpace::Rgb);
  EXPECT_EQ(ProfileForModel(srgb, false), srgb);
  const Bytes grey = ProfileForModel(srgb, true);
  ASSERT_EQ(SpaceOfProfile(grey), ProfileSpace::Grey);
  EXPECT_EQ(ProfileForModel(grey, true), grey);
  const Bytes rgbAgain = ProfileForModel(grey, false);
  ASSERT_EQ(SpaceOfProfile(rgbAgain), ProfileSpace::Rgb);
  for (int v = 0; v < 256; v += 15) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(GreyLuminance(grey, v), GreyLuminance(srgb, v), 0.002);
    EXPECT_NEAR(GreyLuminance(rgbAgain, v), GreyLuminance(srgb, v), 0.002);
  }
  // A CMYK profile fits neither; bytes that are no profile are not judged.
  const Bytes cmyk = test::MakeCmykProfile();
  EXPECT_EQ(SpaceOfProfile(cmyk), ProfileSpace::Cmyk);
  EXPECT_TRUE(ProfileForModel(cmyk, false).empty());
  EXPECT_TRUE(ProfileForModel(cmyk, true).empty());
  const Bytes unknown = {1, 2, 3};
  EXPECT_EQ(ProfileForModel(unknown, true), unknown);
}

// ---------------------------------------------------------------- files

// Writes the picture with metadata (or none) as name and reads it back.
LoadedPicture ThroughFile(const Picture& picture, const PictureMetadata* metadata,
                          const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) /
                                     ("codec_metadata_" + std::to_string(::getpid()) + name);
  EncodeOptions options;
  options.metadata = metadata;
  std::string why;
  EXPECT_TRUE(SavePictureFile(path.string(), picture, &why, std::nullopt, options)) << why;
  std::optional<LoadedPicture> loaded = LoadPicture(path.string(), {}, &why);
  std::filesystem::remove(path);
  EXPECT_TRUE(loaded) << why;
  return loaded ? std::move(*loaded) : LoadedPicture{};
}

TEST(Profiles, AGreyPngCarriesAGreyProfileAndNoFormatACmykOne) {
  PictureMetadata metadata;
  metadata.icc = SrgbProfile();
  const Picture grey = test::FlatPicture(8, 6, {90, 90, 90});
  EXPECT_EQ(SpaceOfProfile(ThroughFile(grey, &metadata, ".png").metadata.icc), ProfileSpace::Grey);
  const Picture colour = test::RandomPicture(8, 6, 3);
  EXPECT_EQ(ThroughFile(colour, &metadata, ".png").metadata.icc, SrgbProfile());
  metadata.icc = test::MakeCmykProfile();
  for (const char* name : {".png", ".jpg", ".webp", ".tif"})
    EXPECT_TRUE(ThroughFile(colour, &metadata, name).metadata.icc.empty()) << name;
}

TEST(Metadata, XmpAndIptcKeptWhereTheFormatHoldsThem) {
  PictureMetadata metadata;
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:creator>Ada</dc:creator></x:xmpmeta>";
  metadata.xmp.assign(xmp.begin(), xmp.end());
  // One IPTC record: 2:80, the creator.
  metadata.iptc = {0x1C, 2, 80, 0, 4, 'A', 'd', 'a', '!'};
  // With the thumbnail of the picture as it was, in EXIF as AVIF files of
  // other writers give it.
  metadata.exif = Prefixed(1, MakeSample(true).block);
  const Picture picture = test::RandomPicture(20, 12, 7);
  const struct {
    const char* name;
    bool iptc;
  } formats[] = {{".jpg", true}, {".png", false},  {".webp", false},
                 {".tif", true}, {".avif", false}, {".jxl", false}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const LoadedPicture back = ThroughFile(picture, &metadata, format.name);
    EXPECT_EQ(back.metadata.xmp, metadata.xmp);
    if (format.iptc) {
      // TIFF holds whole LONGs.
      ASSERT_GE(back.metadata.iptc.size(), metadata.iptc.size());
      EXPECT_TRUE(
          std::equal(metadata.iptc.begin(), metadata.iptc.end(), back.metadata.iptc.begin()));
    } else {
      EXPECT_TRUE(back.metadata.iptc.empty());
    }
    // One valid block, of the picture written, without the thumbnail.
    const Sample exif{back.metadata.exif, back.metadata.exif[0] == 'M'};
    ASSERT_GE(exif.block.size(), 8u);
    EXPECT_TRUE(exif.block[0] == 'I' || exif.block[0] == 'M');
    if (std::string(format.name) != ".tif") {
      EXPECT_EQ(exif.block.size(), kThumbnailDirectory);
      EXPECT_EQ(exif.Tag(kExifDirectory, 0xA002).second, 20u);
      EXPECT_EQ(exif.Tag(kExifDirectory, 0xA003).second, 12u);
    }
    // No metadata given (--strip): none written.
    const PictureMetadata stripped = ThroughFile(picture, nullptr, format.name).metadata;
    EXPECT_TRUE(stripped.xmp.empty() && stripped.iptc.empty() && stripped.exif.empty());
  }
}

}  // namespace
}  // namespace rfx
