// SPDX-License-Identifier: MIT
// The libtiff codec: files of every kind made here with libtiff's writer
// (compressions, 16-bit, grey, palette, CMYK, 1-bit, alpha of both kinds,
// tiles, orientation) against their samples as the format defines them;
// the fixtures against Qt's reader; metadata; round trips through our
// writer; cut, damaged and lying files.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "codec_check.h"
#include "colour_util.h"
#include "files/codec.h"
#include "files/colour.h"
#include "files/reasons.h"
#include "test_util.h"

namespace rfx {
namespace {

// The cases below name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using test::Bytes;

// One description drives both sides of a test: Make writes the file from it and Expected works out
// the picture. The cases name fields in braces, which the language allows only in the order
// declared here, so moving a field breaks them. The sample count includes the alpha.
struct Layout {
  int width = 6, height = 5;
  int bits = 8, samples = 3;
  int photometric = PHOTOMETRIC_RGB;
  int compression = COMPRESSION_NONE;
  int extra = -1;  // the kind of alpha of the last sample; -1: none
  int tile = 0;    // square tiles of this size; 0: one strip a row
  int orientation = ORIENTATION_TOPLEFT;
  int predictor = PREDICTOR_NONE;
  std::vector<std::uint16_t> colormap;  // red, green, blue tables, for palette
  std::vector<std::uint8_t> icc;
};

// The sample of (x, y, channel), within the bit depth.
unsigned Sample(const Layout& s, int x, int y, int c) {
  // A pattern that changes with place and channel, so swapped rows, columns or colours show. At
  // (1, 0), channel 0, it is 53, which is 53 >> 4 = 3 at four bits.
  const unsigned v = (x * 53 + y * 97 + c * 71 + x * y * 13) % 256;
  // Multiplying by 257 puts the same byte in both halves, and the xor then makes them differ: 53
  // gives 0x3535, and with x = 1 the result is 0x352A. A reader that takes the wrong half would
  // otherwise go unnoticed.
  if (s.bits == 16) return v * 257 ^ (x * 31 + c);
  return v >> (8 - s.bits);
}

// Packs the samples of rows [top, top + rows) and columns [left, left +
// width) into bytes as the format lays them out.
std::vector<std::uint8_t> Pack(const Layout& s, int left, int top, int width, int rows) {
  // Rows end on a whole byte: 13 samples of one bit take 2 bytes, 7 of four bits take 4.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * s.samples * s.bits + 7) / 8;
  std::vector<std::uint8_t> out(rowBytes * rows);
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* row = out.data() + r * rowBytes;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < s.samples; ++c) {
        const int xs = left + x, ys = top + r;
        // Tiles at the right and bottom edges reach past the picture; what lies outside is zero.
        // For a picture 40 wide and tiles of 16, the last column of tiles has 8 such columns.
        const unsigned v = xs < s.width && ys < s.height ? Sample(s, xs, ys, c) : 0;
        const std::size_t i = static_cast<std::size_t>(x) * s.samples + c;
        if (s.bits == 16) {
          std::memcpy(row + 2 * i, &v, 2);  // the writer's own byte order
        } else if (s.bits == 8) {
          row[i] = static_cast<std::uint8_t>(v);
        } else {
          // The first sample takes the high bits of a byte. At four bits, sample 1 starts at bit 4
          // and is shifted by 0; at one bit, sample 9 lands in byte 1, shifted by 6. The row must
          // start out zero, as bits are only added, and the depth must divide 8.
          const std::size_t bit = i * s.bits;
          row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - s.bits - bit % 8));
        }
      }
  }
  return out;
}

// Runs f on a file libtiff writes, and gives its bytes.
template <class F>
Bytes WithWrittenFile(F&& f) {
  // A name of this process's own: the tests run in several processes at once.
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) /
                                     ("codec_libtiff_test_" + std::to_string(::getpid()) + ".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  f(tif);
  // Closing writes the directory, so the file can be read back only after this.
  TIFFClose(tif);
  Bytes bytes = test::FileContents(path);
  std::filesystem::remove(path);
  return bytes;
}

// Writes the layout's samples in tiles or in strips of one row. The tags must all be set before
// the first data is written, since libtiff fixes the layout then.
Bytes Make(const Layout& s) {
  return WithWrittenFile([&](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (!s.icc.empty())
      TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(s.icc.size()), s.icc.data());
    // This tag belongs to the compression scheme, so it is known only once the compression has
    // been set above.
    if (s.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, s.predictor);
    // Tells that one sample is more than the colours need and what kind it is; the tag takes a
    // count and a pointer to 16-bit values, hence the local copy.
    if (s.extra >= 0) {
      const std::uint16_t kind = static_cast<std::uint16_t>(s.extra);
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!s.colormap.empty()) {
      // The three tables lie one behind the other: with 16 entries green starts at 16 and blue at
      // 32.
      const std::size_t n = s.colormap.size() / 3;
      TIFFSetField(tif, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n,
                   s.colormap.data() + 2 * n);
    }
    if (s.tile) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
      for (int y = 0; y < s.height; y += s.tile)
        for (int x = 0; x < s.width; x += s.tile) {
          // Each tile is packed at full size even at the edges, since the format has no partial
          // tiles.
          std::vector<std::uint8_t> tile = Pack(s, x, y, s.tile, s.tile);
          EXPECT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), 0);
        }
    } else {
      // One row to a strip, which the tests below rely on when they damage or move the data of
      // single rows.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
      for (int y = 0; y < s.height; ++y) {
        std::vector<std::uint8_t> row = Pack(s, 0, y, s.width, 1);
        EXPECT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
      }
    }
  });
}

// Brings a sample to 8 bits. 16-bit values are rounded to the nearest, so 13610 gives 53; smaller
// depths are stretched so that the largest becomes 255, so 3 at four bits gives 3 * 255 / 15 = 51.
unsigned To8(const Layout& s, unsigned v) {
  if (s.bits == 16) return (v * 255 + 32767) / 65535;
  return v * 255 / ((1u << s.bits) - 1);
}

// The picture the samples stand for, laid over black, as stored.
Picture Expected(const Layout& s) {
  // Orientation is left out on purpose of the format's own meaning: rows and columns stay as the
  // file has them, and the decoder is expected to report the turn instead of making it.
  Picture picture(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      unsigned rgb[3], a = 255;
      if (s.photometric == PHOTOMETRIC_PALETTE) {
        // The sample is an index into each of the three tables. Colormap stores 8-bit values times
        // 257, so the division gives them back exactly.
        const std::size_t n = s.colormap.size() / 3, i = Sample(s, x, y, 0);
        for (int c = 0; c < 3; ++c) rgb[c] = s.colormap[c * n + i] / 257;
      } else if (s.photometric == PHOTOMETRIC_SEPARATED) {
        // Black scales down what the other inks leave. With black 153 and an ink of 51, k is 102
        // and the colour is 102 * 204 / 255 = 81, cut down, not rounded.
        const unsigned k = 255 - Sample(s, x, y, 3);
        for (int c = 0; c < 3; ++c) rgb[c] = k * (255 - Sample(s, x, y, c)) / 255;
      } else {
        // White-is-zero and black-is-zero are the two lowest values of the tag, so this covers
        // both greys. Their first sample serves all three colours.
        const bool grey = s.photometric <= PHOTOMETRIC_MINISBLACK;
        for (int c = 0; c < 3; ++c) rgb[c] = To8(s, Sample(s, x, y, grey ? 0 : c));
        // Turned over after scaling, so a 1-bit 0 becomes 255.
        if (s.photometric == PHOTOMETRIC_MINISWHITE)
          for (unsigned& v : rgb) v = 255 - v;
        if (s.extra >= 0) a = To8(s, Sample(s, x, y, s.samples - 1));
      }
      // Only unassociated alpha is multiplied in here. Associated colours already hold the
      // product, which is what lies over black, so doing it again would darken them.
      if (s.extra == EXTRASAMPLE_UNASSALPHA)
        for (unsigned& v : rgb) v = (v * a + 127) / 255;
      // Pictures keep the bottom row first and blue before red: with a height of 5, the top row of
      // the file goes to row 4.
      std::uint8_t* p = picture.pixels.At(x, s.height - 1 - y);
      p[0] = static_cast<std::uint8_t>(rgb[2]);
      p[1] = static_cast<std::uint8_t>(rgb[1]);
      p[2] = static_cast<std::uint8_t>(rgb[0]);
    }
  return picture;
}

// Builds the tables in the order libtiff wants, all reds, then all greens, then all blues. Entry 5
// has red 200 * 257 = 51400 and green (200 + 90) % 256 = 34, stored as 8738.
std::vector<std::uint16_t> Colormap(int entries) {
  std::vector<std::uint16_t> map(3 * entries);
  for (int i = 0; i < entries; ++i)
    for (int c = 0; c < 3; ++c)
      map[c * entries + i] = static_cast<std::uint16_t>(((i * 40 + c * 90) % 256) * 257);
  return map;
}

struct Case {
  const char* name;
  Layout layout;
  int tolerance;  // what libtiff's own rounding may take
};

// Odd sizes are there for their edges: 13 pixels of one bit leave three bits of the last byte
// unused, 7 of four bits leave half a byte, and 40 x 30 in tiles of 16 takes 3 x 2 tiles with
// padding on the right and at the bottom.
std::vector<Case> Cases() {
  return {
      {"rgb lzw with predictor",
       {.compression = COMPRESSION_LZW, .predictor = PREDICTOR_HORIZONTAL},
       0},
      {"rgb deflate", {.width = 33, .height = 17, .compression = COMPRESSION_ADOBE_DEFLATE}, 0},
      {"rgb packbits", {.compression = COMPRESSION_PACKBITS}, 0},
      {"rgb 16-bit", {.bits = 16, .compression = COMPRESSION_LZW}, 1},
      {"grey 16-bit", {.bits = 16, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK}, 1},
      {"grey 4-bit", {.bits = 4, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK}, 0},
      {"1-bit white is zero",
       {.width = 13, .bits = 1, .samples = 1, .photometric = PHOTOMETRIC_MINISWHITE},
       0},
      {"1-bit fax",
       {.width = 13,
        .bits = 1,
        .samples = 1,
        .photometric = PHOTOMETRIC_MINISWHITE,
        .compression = COMPRESSION_CCITTFAX4},
       0},
      {"palette 8-bit",
       {.bits = 8, .samples = 1, .photometric = PHOTOMETRIC_PALETTE, .colormap = Colormap(256)},
       0},
      {"palette 4-bit",
       {.width = 7,
        .bits = 4,
        .samples = 1,
        .photometric = PHOTOMETRIC_PALETTE,
        .colormap = Colormap(16)},
       0},
      {"cmyk", {.samples = 4, .photometric = PHOTOMETRIC_SEPARATED}, 1},
      {"rgb with unassociated alpha", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}, 1},
      {"rgb with associated alpha", {.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA}, 0},
      {"16-bit rgb with unassociated alpha",
       {.bits = 16, .samples = 4, .extra = EXTRASAMPLE_UNASSALPHA},
       1},
      {"grey with unassociated alpha",
       {.samples = 2, .photometric = PHOTOMETRIC_MINISBLACK, .extra = EXTRASAMPLE_UNASSALPHA},
       1},
      {"tiles", {.width = 40, .height = 30, .compression = COMPRESSION_LZW, .tile = 16}, 0},
      {"turned half round", {.orientation = ORIENTATION_BOTRIGHT}, 0},
      {"bottom up", {.orientation = ORIENTATION_BOTLEFT}, 0},
  };
}

std::optional<Decoded> Decode(const Bytes& bytes, DecodeOptions options = {},
                              std::string* why = nullptr) {
  return DecodeLibTiff(bytes, options, why);
}

TEST(LibTiffCodec, LooksLike) {
  // The length is given as 4 because two of the heads hold a zero byte, where a string length
  // would stop. The star (42) marks classic TIFF, the plus (43) BigTIFF, each in both byte orders.
  for (const char* head : {"II*", "MM\0*", "II+", "MM\0+"})
    EXPECT_TRUE(LooksLikeLibTiff({reinterpret_cast<const std::uint8_t*>(head), 4})) << head;
  EXPECT_FALSE(LooksLikeLibTiff(test::Fixture("base.png")));
  // The mark for little-endian followed by 42 in big-endian order: both parts must agree.
  const std::uint8_t wrong[] = {'I', 'I', 0, 42};
  EXPECT_FALSE(LooksLikeLibTiff(wrong));
}

TEST(LibTiffCodec, EveryKindAsStored) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string why;
    const std::optional<Decoded> decoded = Decode(Make(c.layout), {}, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_TRUE(decoded->warning.empty());
    const Picture expected = Expected(c.layout);
    // The largest difference of any channel counts, so a tolerance of 0 asks for equal pictures.
    EXPECT_LE(test::MaxDifference(decoded->picture, expected), c.tolerance)
        << test::FirstDifference(expected, decoded->picture);
    // Even turned files come in stored order under the default options, with the orientation told
    // to the caller.
    EXPECT_EQ(decoded->metadata.orientation, c.layout.orientation);
  }
}

TEST(LibTiffCodec, JpegInTiffIsClose) {
  Layout layout{.width = 32, .height = 16, .compression = COMPRESSION_JPEG};
  // Make can't serve here: JPEG data needs strips whose height is a multiple of its 8-row blocks,
  // while Make writes strips of one row.
  const Bytes bytes = WithWrittenFile([&](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 100);
    // All 16 rows make a single strip, so one call below writes the whole picture.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    Picture flat = test::FlatPicture(32, 16, {40, 120, 200});
    std::vector<std::uint8_t> rows(32 * 16 * 3);
    // The file takes red first, the flat picture blue first, so {40, 120, 200} is written as 200,
    // 120, 40.
    for (std::size_t i = 0; i < rows.size(); i += 3)
      rows[i] = 200, rows[i + 1] = 120, rows[i + 2] = 40;
    EXPECT_GE(TIFFWriteEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size())), 0);
  });
  const std::optional<Decoded> decoded = Decode(bytes);
  ASSERT_TRUE(decoded);
  // JPEG loses a little even at quality 100, so an even colour may be off by 2.
  EXPECT_LE(test::MaxDifference(decoded->picture, test::FlatPicture(32, 16, {40, 120, 200})), 2);
}

TEST(LibTiffCodec, FixturesDecodeAsQtDoes) {
  for (const char* name :
       {"tiff-lzw.tiff", "tiff-deflate.tiff", "tiff-palette.tiff", "tiff-none.tiff",
        "tiff-16bit.tiff", "tiff-alpha.tiff", "tiff-cmyk.tiff", "tiff-1bit.tiff", "tiff-jpeg.tiff",
        "tiff-tiled.tiff", "tiff-grey-deflate.tiff"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = test::Fixture(name);
    std::string why;
    const std::optional<Decoded> ours = Decode(bytes, {}, &why);
    const std::optional<Picture> qt = test::QtRead(bytes);
    ASSERT_TRUE(ours) << why;
    ASSERT_TRUE(qt);
    // Held to exact equality, with no tolerance, also for the JPEG, CMYK and 16-bit fixtures.
    EXPECT_EQ(ours->picture, *qt) << test::FirstDifference(*qt, ours->picture);
  }
}

TEST(LibTiffCodec, RoundTripThroughOurWriter) {
  for (const TiffCompression compression :
       {TiffCompression::None, TiffCompression::Deflate, TiffCompression::Lzw}) {
    // From a single pixel to a wide picture; width plus height seeds the random pixels, so each
    // size has its own but the same on each run.
    for (const auto& [w, h] : {std::pair{1, 1}, {37, 23}, {700, 100}}) {
      const Picture picture = test::RandomPicture(w, h, static_cast<unsigned>(w + h));
      EncodeOptions options;
      options.tiffCompression = compression;
      Bytes bytes;
      std::string why;
      ASSERT_TRUE(EncodeLibTiff(picture, options, bytes, &why)) << why;
      const std::optional<Decoded> back = Decode(bytes, {}, &why);
      ASSERT_TRUE(back) << why;
      EXPECT_EQ(back->picture, picture);
      // The writer adds nothing of its own: without metadata given, none comes back.
      EXPECT_FALSE(back->metadata.HasAny());
      // Qt reads it alike.
      const std::optional<Picture> qt = test::QtRead(bytes);
      ASSERT_TRUE(qt);
      EXPECT_EQ(*qt, picture);
    }
  }
}

TEST(LibTiffCodec, CompressionMakesSmallerFiles) {
  const Picture picture = test::FlatPicture(200, 100, {1, 2, 3});
  // Filled in the order of the loop: none, Deflate, LZW, which the indices below depend on.
  std::vector<std::size_t> sizes;
  for (const TiffCompression compression :
       {TiffCompression::None, TiffCompression::Deflate, TiffCompression::Lzw}) {
    EncodeOptions options;
    options.tiffCompression = compression;
    Bytes bytes;
    ASSERT_TRUE(EncodeLibTiff(picture, options, bytes, nullptr));
    sizes.push_back(bytes.size());
  }
  // The pixels alone are 200 * 100 * 3 = 60000 bytes; for one even colour both schemes must do at
  // least ten times better than the plain file.
  EXPECT_LT(sizes[1] * 10, sizes[0]);
  EXPECT_LT(sizes[2] * 10, sizes[0]);
}

TEST(LibTiffCodec, SameBytesForAnyThreadCount) {
  const Picture picture = test::RandomPicture(500, 300, 4);
  for (const TiffCompression compression : {TiffCompression::Deflate, TiffCompression::Lzw}) {
    EncodeOptions options;
    options.tiffCompression = compression;
    Bytes one, two;
    // The arena limits how many threads may join the work inside it, so the same encoding runs
    // with one thread and then with up to two.
    tbb::task_arena(1).execute([&] { EXPECT_TRUE(EncodeLibTiff(picture, options, one, nullptr)); });
    tbb::task_arena(2).execute([&] { EXPECT_TRUE(EncodeLibTiff(picture, options, two, nullptr)); });
    EXPECT_EQ(one, two);
  }
}

TEST(LibTiffCodec, MetadataIsKept) {
  PictureMetadata metadata;
  // Five bytes that are no real profile: for an RGB picture the block must pass through unread and
  // unchanged.
  metadata.icc = {9, 8, 7, 6, 5};
  metadata.xmp = {'<', 'x', '/', '>'};
  metadata.iptc = {0x1C, 2, 0x50, 0, 3, 'A', 'd', 'a'};
  // Two different values, so that swapped axes would show.
  metadata.xDpi = 300;
  metadata.yDpi = 150;
  EncodeOptions options;
  options.metadata = &metadata;
  Bytes bytes;
  ASSERT_TRUE(EncodeLibTiff(test::RandomPicture(5, 4, 1), options, bytes, nullptr));
  const std::optional<Decoded> back = Decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->metadata.icc, metadata.icc);
  EXPECT_EQ(back->metadata.xmp, metadata.xmp);
  EXPECT_EQ(back->metadata.iptc, metadata.iptc);
  EXPECT_DOUBLE_EQ(back->metadata.xDpi, 300);
  EXPECT_DOUBLE_EQ(back->metadata.yDpi, 150);
  // A resolution per centimetre comes as dots per inch.
  const Bytes cm = WithWrittenFile([](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 50.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    std::uint8_t sample = 77;
    TIFFWriteScanline(tif, &sample, 0, 0);
  });
  const std::optional<Decoded> fromCm = Decode(cm);
  ASSERT_TRUE(fromCm);
  // 100 dots per centimetre times 2.54 is 254 per inch, and 50 gives 127. The comparison leaves
  // room for rounding in the conversion.
  EXPECT_NEAR(fromCm->metadata.xDpi, 254, 1e-3);
  EXPECT_NEAR(fromCm->metadata.yDpi, 127, 1e-3);
}

TEST(LibTiffCodec, CmykGoesThroughItsProfileIntoSrgb) {
  Layout layout{.width = 9, .height = 4, .samples = 4, .photometric = PHOTOMETRIC_SEPARATED};
  layout.icc = test::MakeCmykProfile();
  // The same samples once in strips of one row and once in a single 16 x 16 tile, of which the 9 x
  // 4 picture fills only a corner; padding must not reach the result.
  for (const int tile : {0, 16}) {
    layout.tile = tile;
    const std::optional<Decoded> decoded = Decode(Make(layout));
    ASSERT_TRUE(decoded);
    // The pixels have been converted, so the metadata must name sRGB and no longer the CMYK
    // profile of the file.
    EXPECT_EQ(decoded->metadata.icc, SrgbProfile());
    EXPECT_TRUE(decoded->notice.empty());
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(layout.icc.data(), layout.icc.size());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The reference conversion, done one pixel at a time with lcms. As the result is compared
    // exactly, a change of intent, flags or formats in the codec must be made here too.
    cmsHTRANSFORM managed =
        cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    Picture expected(layout.width, layout.height);
    for (int y = 0; y < layout.height; ++y)
      for (int x = 0; x < layout.width; ++x) {
        std::uint8_t inks[4];
        for (int c = 0; c < 4; ++c) inks[c] = static_cast<std::uint8_t>(Sample(layout, x, y, c));
        // Writes blue, green, red straight into the picture, whose rows run from the bottom up.
        cmsDoTransform(managed, inks, expected.pixels.At(x, layout.height - 1 - y), 1);
      }
    cmsDeleteTransform(managed);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    EXPECT_EQ(decoded->picture, expected);
  }
  // Without one: the library's plain conversion, as before, and said so.
  layout.icc.clear();
  // The layout still has the tile size 16 from the last round of the loop, so this case is read
  // from a tile as well.
  const std::optional<Decoded> unmanaged = Decode(Make(layout));
  ASSERT_TRUE(unmanaged);
  EXPECT_EQ(unmanaged->notice, kCmykWithoutProfile);
  EXPECT_EQ(unmanaged->picture, Expected(layout));
}

TEST(LibTiffCodec, CutFilesAreRefusedOrTakenInPart) {
  const Picture picture = test::RandomPicture(100, 100, 9);
  for (const TiffCompression compression :
       {TiffCompression::None, TiffCompression::Deflate, TiffCompression::Lzw}) {
    EncodeOptions options;
    options.tiffCompression = compression;
    Bytes whole;
    ASSERT_TRUE(EncodeLibTiff(picture, options, whole, nullptr));
    // Strips come before the directory at the end: cutting in the middle
    // loses the directory, cutting in the directory's arrays the strips.
    for (const std::size_t keep : {whole.size() / 2, whole.size() - 20, std::size_t{7}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(compression)) + " " + std::to_string(keep));
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
      std::string why;
      EXPECT_FALSE(Decode(cut, {}, &why));
      EXPECT_EQ(why, "TIFF data end too early");
    }
  }
  // A strip that ends early, the directory whole: the first strip at the
  // end of the file and cut, the rows before it kept under lenient.
  Layout layout{.width = 64, .height = 64, .compression = COMPRESSION_ADOBE_DEFLATE};
  Bytes bytes = Make(layout);
  // Strips follow the 8-byte header in order; the directory comes after
  // them. Damage the data of the later rows.
  const std::size_t dataEnd = bytes[4] | bytes[5] << 8 | bytes[6] << 16;
  // Only the second half is overwritten, so the strips of the first rows and the directory stay
  // whole.
  for (std::size_t i = dataEnd / 2; i < dataEnd; ++i) bytes[i] = 0xFF;
  std::string why;
  EXPECT_FALSE(Decode(bytes, {}, &why));
  // Finding the text at position 0 means the reason starts with it; what follows may vary.
  EXPECT_EQ(why.rfind("TIFF data corrupt", 0), 0u) << why;
  DecodeOptions lenient;
  lenient.lenient = true;
  const std::optional<Decoded> part = Decode(bytes, lenient);
  ASSERT_TRUE(part);
  EXPECT_FALSE(part->warning.empty());
  // Row 1 lies well inside the undamaged half, so it must come out right.
  EXPECT_EQ(test::PixelAt(part->picture, 3, 1), test::PixelAt(Expected(layout), 3, 1));
}

// The offset of the value of a tag in the first directory of a
// little-endian file.
std::size_t TagValueAt(const Bytes& bytes, int wanted) {
  // A directory is a 2-byte count followed by entries of 12 bytes: tag, type, count of values, and
  // from byte 8 the value. Values longer than four bytes are stored elsewhere, and the field then
  // holds their offset.
  const std::size_t dir = bytes[4] | bytes[5] << 8 | bytes[6] << 16;
  const int count = bytes[dir] | bytes[dir + 1] << 8;
  for (int i = 0; i < count; ++i) {
    const std::size_t entry = dir + 2 + 12 * i;
    if ((bytes[entry] | bytes[entry + 1] << 8) == wanted) return entry + 8;
  }
  // Means the tag is absent. No value can lie at 0, where the header is, so callers check for it
  // before they write.
  return 0;
}

TEST(LibTiffCodec, StripPastTheEndIsRefusedOrTakenInPart) {
  for (const int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
    const Layout layout{.width = 20, .height = 10, .compression = compression};
    Bytes bytes = Make(layout);
    // One strip a row: the last row's strip moved to the last two bytes.
    const std::size_t offsets = TagValueAt(bytes, TIFFTAG_STRIPOFFSETS);
    ASSERT_NE(offsets, 0u);
    // Ten strip offsets don't fit into the entry's four bytes, so the entry points to an array of
    // them.
    const std::size_t array = bytes[offsets] | bytes[offsets + 1] << 8 | bytes[offsets + 2] << 16;
    const std::uint32_t end = static_cast<std::uint32_t>(bytes.size() - 2);
    // Offsets take four bytes each, so the tenth row's is 4 * 9 = 36 bytes into the array. With
    // only two bytes left behind its new place, the strip runs past the end of the file.
    std::memcpy(bytes.data() + array + 4 * (layout.height - 1), &end, 4);
    const std::optional<Decoded> part =
        test::ExpectRefusedThenTaken(DecodeLibTiff, bytes, "TIFF data end too early");
    ASSERT_TRUE(part);
    const Picture expected = Expected(layout);
    // The nine rows with untouched strips must be right, and the last, whose data is lost, black.
    for (int y = 0; y < layout.height - 1; ++y)
      EXPECT_EQ(test::PixelAt(part->picture, 7, y), test::PixelAt(expected, 7, y)) << y;
    EXPECT_TRUE(test::BlackFrom(part->picture, layout.height - 1));
  }
}

TEST(LibTiffCodec, LyingSizesAreRefusedQuickly) {
  Bytes bytes = Make({.width = 4, .height = 4});
  // Width and height claim 100000 x 100000 in a file of a few hundred bytes.
  for (const int tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH}) {
    const std::size_t value = TagValueAt(bytes, tag);
    ASSERT_NE(value, 0u);
    const std::uint32_t v = 100000;
    // The type stands six bytes before the value. It is set to the 32-bit kind, low byte first,
    // because 100000 does not fit into 16 bits.
    bytes[value - 6] = TIFF_LONG, bytes[value - 5] = 0;
    std::memcpy(bytes.data() + value, &v, 4);
  }
  test::ExpectLyingSizeRefused(DecodeLibTiff, bytes, 100000, 100000,
                               "TIFF data too short for 100000 x 100000");
}

}  // namespace
}  // namespace rfx
