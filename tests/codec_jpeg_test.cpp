// SPDX-License-Identifier: MIT
// The JPEG codec (libjpeg-turbo): decoding into the picture's rows, grey and
// CMYK files, metadata, damaged files, and the banded parallel encoder
// against one plain encode of the whole picture.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <QByteArray>
#include <QImage>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it (<cstdio> above).
#include <jpeglib.h>

#include "codec_check.h"
#include "codec_util.h"
#include "colour_util.h"
#include "files/codec.h"
#include "files/colour.h"
#include "files/load_picture.h"
#include "files/qt_image.h"
#include "files/reasons.h"
#include "io_util.h"
#include "test_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;
using test::Bgr;
using test::kFixtures;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The start-up photograph, 300 x 300.
Picture Photo() {
  std::string why;
  std::optional<Picture> photo =
      LoadPictureFile((fs::path(RFX_SOURCE_DIR) / "resources" / "startup.bmp").string(), &why);
  EXPECT_TRUE(photo) << why;
  return photo ? std::move(*photo) : Picture(300, 300);
}

// The photograph repeated, mirrored at every seam, to any size.
Picture LargePhoto(int width, int height) {
  const Picture photo = Photo();
  const int w = photo.Width(), h = photo.Height();
  Picture large = Picture::ForOverwrite(width, height);
  for (int r = 0; r < height; ++r) {
    const int pr = (r / h) % 2 ? h - 1 - r % h : r % h;
    for (int x = 0; x < width; ++x) {
      const int px = (x / w) % 2 ? w - 1 - x % w : x % w;
      std::memcpy(large.pixels.At(x, r), photo.pixels.At(px, pr), 3);
    }
  }
  return large;
}

double Psnr(const Picture& a, const Picture& b) {
  double sum = 0;
  for (int r = 0; r < a.Height(); ++r)
    for (int i = 0; i < 3 * a.Width(); ++i) {
      const double d = a.pixels.Row(r)[i] - b.pixels.Row(r)[i];
      sum += d * d;
    }
  const double mse = sum / (3.0 * a.Width() * a.Height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int MaxDifference(const Picture& a, const Picture& b) {
  int most = 0;
  for (int r = 0; r < a.Height(); ++r)
    for (int i = 0; i < 3 * a.Width(); ++i)
      most = std::max(most, std::abs(a.pixels.Row(r)[i] - b.pixels.Row(r)[i]));
  return most;
}

Bytes Encoded(const Picture& picture, const EncodeOptions& options = {}) {
  Bytes out;
  std::string why;
  EXPECT_TRUE(EncodeJpeg(picture, options, out, &why)) << why;
  return out;
}

Decoded DecodedOf(const Bytes& file, const DecodeOptions& options = {}) {
  std::string why;
  std::optional<Decoded> decoded = DecodeJpeg(file, options, &why);
  EXPECT_TRUE(decoded) << why;
  return decoded ? std::move(*decoded) : Decoded{};
}

// The luma sampling factors of a JPEG file's frame: 0x11 for 4:4:4, 0x22
// for 4:2:0.
int LumaSampling(const Bytes& file) {
  for (std::size_t i = 2; i + 11 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC0) return file[i + 11];
  return -1;
}

// The restart markers of a JPEG file: those in its entropy-coded data,
// past the headers.
int CountRestarts(const Bytes& file) {
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at + 1] != 0xDA)
    at += 2 + (file[at + 2] << 8 | file[at + 3]);
  int count = 0;
  for (std::size_t i = at + 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) ++count;
  return count;
}

// ---- libjpeg used directly, for files the codec does not write itself.

struct TestErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void TestErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TestErrors*>(cinfo->err)->jump, 1);
}
void Quiet(j_common_ptr) {}

// Everything a plain libjpeg encode is given. Its rows come from pixels
// (in_components samples a pixel, top row first).
struct PlainJpeg {
  int width = 0, height = 0;
  int components = 3;
  J_COLOR_SPACE in = JCS_EXT_BGR;
  J_COLOR_SPACE out = JCS_UNKNOWN;  // the library's default for in
  bool adobe = true;                // an Adobe marker, for CMYK
  int quality = 90;
  bool subsample = false;
  int lumaSampling = 0;  // the luma factors as 0xHV, when set: instead of subsample
  int restartRows = 0;
  int densityUnit = -1;  // -1: the library's default
  int xDensity = 0, yDensity = 0;
  Bytes exifSegment, icc;
  std::vector<jpeg_scan_info> scans;
  std::vector<const std::uint8_t*> rows;
};

// Settings: in the order the codec writes them, so that equal settings give
// equal bytes.
Bytes PlainEncode(const PlainJpeg& plain) {
  jpeg_compress_struct cinfo;
  TestErrors errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = TestErrorExit;
  errors.pub.output_message = Quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    ADD_FAILURE() << "plain encode failed";
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = plain.width;
  cinfo.image_height = plain.height;
  cinfo.input_components = plain.components;
  cinfo.in_color_space = plain.in;
  jpeg_set_defaults(&cinfo);
  if (plain.out != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, plain.out);
  if (plain.in == JCS_CMYK) cinfo.write_Adobe_marker = plain.adobe;
  jpeg_set_quality(&cinfo, plain.quality, TRUE);
  if (!plain.subsample) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  if (plain.lumaSampling) {
    cinfo.comp_info[0].h_samp_factor = plain.lumaSampling >> 4;
    cinfo.comp_info[0].v_samp_factor = plain.lumaSampling & 15;
  }
  if (plain.densityUnit >= 0) {
    cinfo.density_unit = plain.densityUnit;
    cinfo.X_density = plain.xDensity;
    cinfo.Y_density = plain.yDensity;
  }
  cinfo.restart_in_rows = plain.restartRows;
  if (!plain.scans.empty()) {
    cinfo.scan_info = plain.scans.data();
    cinfo.num_scans = static_cast<int>(plain.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!plain.exifSegment.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, plain.exifSegment.data(), plain.exifSegment.size());
  if (!plain.icc.empty()) jpeg_write_icc_profile(&cinfo, plain.icc.data(), plain.icc.size());
  for (const std::uint8_t* row : plain.rows) {
    JSAMPROW line = const_cast<JSAMPROW>(row);
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

// The picture's rows for a plain encode, top row first.
PlainJpeg PlainOf(const Picture& picture) {
  PlainJpeg plain;
  plain.width = picture.Width();
  plain.height = picture.Height();
  for (int y = 0; y < picture.Height(); ++y)
    plain.rows.push_back(picture.pixels.Row(picture.Height() - 1 - y));
  return plain;
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

bool Near(Bgr a, Bgr b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.r - b.r) <= tolerance;
}

// The middles of the four quadrants: top left, top right, bottom left,
// bottom right.
void ExpectQuadrants(const Picture& picture, const Bgr (&expected)[4], int tolerance,
                     const char* what) {
  const int qx[] = {picture.Width() / 4, 3 * picture.Width() / 4};
  const int qy[] = {picture.Height() / 4, 3 * picture.Height() / 4};
  for (int q = 0; q < 4; ++q) {
    const Bgr got = test::PixelAt(picture, qx[q % 2], qy[q / 2]);
    EXPECT_TRUE(Near(got, expected[q], tolerance)) << what << " quadrant " << q << ": " << got;
  }
}

// A CMYK file of blocks 8 pixels wide, each of one mix of inks (as
// printed: 0 no ink), stored inverted (Adobe's way) or not, at quality 100;
// row holds the samples of each of its 8 rows.
PlainJpeg CmykBlocks(const std::vector<std::array<int, 4>>& mixes, bool adobe,
                     std::vector<std::uint8_t>& row) {
  for (const auto& mix : mixes)
    for (int x = 0; x < 8; ++x)
      for (int v : mix) row.push_back(static_cast<std::uint8_t>(adobe ? 255 - v : v));
  PlainJpeg plain;
  plain.width = 8 * static_cast<int>(mixes.size());
  plain.height = 8;
  plain.components = 4;
  plain.in = plain.out = JCS_CMYK;
  plain.adobe = adobe;
  plain.quality = 100;
  plain.rows.assign(8, row.data());
  return plain;
}

// ---------------------------------------------------------------- decoding

TEST(JpegCodec, LooksLikeJpegByItsFirstBytes) {
  EXPECT_TRUE(LooksLikeJpeg(ReadFile(kFixtures / "jpeg-baseline.jpg")));
  EXPECT_TRUE(LooksLikeJpeg(ReadFile(kFixtures / "bad" / "truncated.jpg")));
  EXPECT_FALSE(LooksLikeJpeg(ReadFile(kFixtures / "png-palette.png")));
  const Bytes two = {0xFF, 0xD8};
  EXPECT_FALSE(LooksLikeJpeg(two));
  EXPECT_FALSE(LooksLikeJpeg({}));
}

TEST(JpegCodec, DecodesTheFixturesAsLibjpegDoes) {
  for (const char* name : {"jpeg-baseline.jpg", "jpeg-progressive.jpg"}) {
    const Decoded decoded = DecodedOf(ReadFile(kFixtures / name));
    EXPECT_EQ(decoded.picture.Width(), 16) << name;
    EXPECT_EQ(decoded.picture.Height(), 12) << name;
    EXPECT_TRUE(decoded.warning.empty()) << name;
    ExpectQuadrants(decoded.picture, {kRed, kGreen, kBlue, kWhite}, 12, name);
    for (int r = 0; r < 12; ++r)
      for (int i = 48; i < decoded.picture.pixels.stride; ++i)
        EXPECT_EQ(decoded.picture.pixels.Row(r)[i], 0) << name;
  }
}

TEST(JpegCodec, GreyFilesDecodeToGreyPixels) {
  // Made with convert-im6.q16 bmp-24bit.bmp -type Grayscale: one component.
  const Decoded decoded = DecodedOf(ReadFile(kFixtures / "jpeg-grey.jpg"));
  ASSERT_EQ(decoded.picture.Width(), 16);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const Bgr p = test::PixelAt(decoded.picture, x, y);
      ASSERT_TRUE(p.b == p.g && p.g == p.r) << x << ", " << y << ": " << p;
    }
  // Red, green and blue by their luma.
  const Bgr red = test::PixelAt(decoded.picture, 4, 3),
            green = test::PixelAt(decoded.picture, 12, 3),
            blue = test::PixelAt(decoded.picture, 4, 9),
            white = test::PixelAt(decoded.picture, 12, 9);
  EXPECT_LT(blue.g, red.g);
  EXPECT_LT(red.g, green.g);
  EXPECT_GT(white.g, 245);
}

TEST(JpegCodec, YcckFromImageMagickDecodesToItsColours) {
  // Made with convert-im6.q16 bmp-24bit.bmp -colorspace CMYK: Adobe's
  // inverted inks, stored as YCCK.
  const Decoded decoded = DecodedOf(ReadFile(kFixtures / "jpeg-cmyk.jpg"));
  ASSERT_EQ(decoded.picture.Width(), 16);
  ExpectQuadrants(decoded.picture, {kRed, kGreen, kBlue, kWhite}, 16, "jpeg-cmyk.jpg");
  // Its JFIF header gives 28 dots a centimetre.
  EXPECT_NEAR(decoded.metadata.xDpi, 71.12, 1e-9);
  EXPECT_NEAR(decoded.metadata.yDpi, 71.12, 1e-9);
}

TEST(JpegCodec, CmykWithAndWithoutAdobesMarkerDecodesToItsColours) {
  // Inks as printed: red is magenta and yellow, blue cyan and magenta;
  // the last column carries black at half.
  struct Ink {
    int c, m, y, k;
    Bgr seen;
  };
  const Ink inks[] = {{0, 255, 255, 0, kRed},
                      {255, 0, 255, 0, kGreen},
                      {255, 255, 0, 0, kBlue},
                      {0, 0, 0, 0, kWhite},
                      {0, 0, 0, 128, {127, 127, 127}}};
  std::vector<std::array<int, 4>> mixes;
  for (const Ink& ink : inks) mixes.push_back({ink.c, ink.m, ink.y, ink.k});
  for (const bool adobe : {true, false}) {
    std::vector<std::uint8_t> row;
    const Decoded decoded = DecodedOf(PlainEncode(CmykBlocks(mixes, adobe, row)));
    ASSERT_EQ(decoded.picture.Width(), 40);
    for (int i = 0; i < 5; ++i) {
      const Bgr got = test::PixelAt(decoded.picture, 8 * i + 4, 4);
      EXPECT_TRUE(Near(got, inks[i].seen, 3)) << "Adobe " << adobe << " ink " << i << ": " << got;
    }
  }
}

TEST(JpegCodec, CmykGoesThroughItsProfileIntoSrgb) {
  // Blocks of inks, as printed (0 no ink), and what the profile makes of
  // them in sRGB.
  const std::vector<std::array<int, 4>> inks = {
      {0, 255, 255, 0}, {200, 30, 0, 0}, {60, 60, 60, 0}, {0, 0, 0, 0}, {30, 90, 160, 100}};
  const Bytes profile = test::MakeCmykProfile();
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.data(), profile.size());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM managed =
      cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  for (const bool adobe : {true, false}) {
    std::vector<std::uint8_t> row;
    PlainJpeg plain = CmykBlocks(inks, adobe, row);
    plain.icc = profile;
    const Decoded decoded = DecodedOf(PlainEncode(plain));
    EXPECT_EQ(decoded.metadata.icc, SrgbProfile());
    EXPECT_TRUE(decoded.notice.empty()) << decoded.notice;
    int plainlyApart = 0;
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t mix[4] = {
          static_cast<std::uint8_t>(inks[i][0]), static_cast<std::uint8_t>(inks[i][1]),
          static_cast<std::uint8_t>(inks[i][2]), static_cast<std::uint8_t>(inks[i][3])};
      std::uint8_t want[3];
      cmsDoTransform(managed, mix, want, 1);
      const Bgr got = test::PixelAt(decoded.picture, 8 * i + 4, 4);
      EXPECT_TRUE(Near(got, {want[0], want[1], want[2]}, 3))
          << "Adobe " << adobe << " ink " << i << ": " << got;
      const int k = 255 - inks[i][3];
      plainlyApart += std::abs(got.r - k * (255 - inks[i][0]) / 255) > 10;
    }
    EXPECT_GE(plainlyApart, 3);
    // Without its profile: the inks inverted, as before, and said so.
    plain.icc.clear();
    const Decoded unmanaged = DecodedOf(PlainEncode(plain));
    EXPECT_EQ(unmanaged.notice, kCmykWithoutProfile);
    EXPECT_TRUE(unmanaged.metadata.icc.empty());
  }
  cmsDeleteTransform(managed);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

TEST(JpegCodec, ReadsExifOrientationAndLeavesThePixelsAsStored) {
  const Picture photo = test::RandomPicture(24, 16, 5);
  PictureMetadata metadata;
  metadata.exif = test::SmallExif(6);
  EncodeOptions options;
  options.metadata = &metadata;
  const Bytes file = Encoded(photo, options);
  const Decoded decoded = DecodedOf(file);
  EXPECT_EQ(decoded.metadata.exif, metadata.exif);
  EXPECT_EQ(decoded.metadata.orientation, 6);
  EXPECT_EQ(decoded.picture.Width(), 24);

  // The loader turns it upright (a quarter clockwise) and resets the tag.
  std::string why;
  const std::optional<LoadedPicture> upright = LoadPictureFromBytes(file, {}, &why);
  ASSERT_TRUE(upright) << why;
  EXPECT_EQ(upright->picture.Width(), 16);
  EXPECT_EQ(upright->picture.Height(), 24);
  EXPECT_EQ(upright->metadata.orientation, 1);
  LoadOptions stored;
  stored.autorotate = false;
  const std::optional<LoadedPicture> asStored = LoadPictureFromBytes(file, stored, &why);
  ASSERT_TRUE(asStored) << why;
  EXPECT_EQ(asStored->picture, decoded.picture);
  EXPECT_EQ(asStored->metadata.orientation, 6);

  // The fixture with EXIF and ICC spliced in by hand.
  const Decoded fixture = DecodedOf(ReadFile(kFixtures / "jpeg-exif-icc.jpg"));
  EXPECT_EQ(fixture.metadata.orientation, 6);
  EXPECT_EQ(fixture.metadata.icc.size(), 132u);
}

TEST(JpegCodec, IccExifAndDensityGoRoundTrip) {
  const Picture photo = LargePhoto(64, 48);
  PictureMetadata metadata;
  metadata.exif = test::SmallExif(3);
  metadata.exif.resize(3000, 7);
  // Larger than one APP2 segment holds: written in two.
  metadata.icc = RandomBytes(100'000, 1);
  metadata.xDpi = 300;
  metadata.yDpi = 150;
  EncodeOptions options;
  options.metadata = &metadata;
  const Decoded decoded = DecodedOf(Encoded(photo, options));
  EXPECT_EQ(decoded.metadata.exif, metadata.exif);
  EXPECT_EQ(decoded.metadata.icc, metadata.icc);
  EXPECT_EQ(decoded.metadata.xDpi, 300);
  EXPECT_EQ(decoded.metadata.yDpi, 150);
  EXPECT_EQ(decoded.metadata.orientation, 3);

  // None given: the library's JFIF header says no unit, so no density.
  const Decoded plain = DecodedOf(Encoded(photo));
  EXPECT_FALSE(plain.metadata.HasAny());
  EXPECT_EQ(plain.metadata.orientation, 1);

  // An EXIF block too large for its segment is left out; the rest stays.
  metadata.exif.resize(70'000);
  const Decoded withoutExif = DecodedOf(Encoded(photo, options));
  EXPECT_TRUE(withoutExif.metadata.exif.empty());
  EXPECT_EQ(withoutExif.metadata.icc, metadata.icc);
  EXPECT_EQ(withoutExif.picture, decoded.picture);
}

TEST(JpegCodec, RefusesAPictureLargerThanAllowedBeforeDecoding) {
  DecodeOptions options;
  options.maxPixels = 16 * 12 - 1;
  std::string why;
  EXPECT_FALSE(DecodeJpeg(ReadFile(kFixtures / "jpeg-baseline.jpg"), options, &why));
  EXPECT_EQ(why, "picture too large (16 x 12)");
}

TEST(JpegCodec, RefusesWhatIsNoJpegWithTheLibrarysReason) {
  std::string why;
  EXPECT_FALSE(DecodeJpeg(ReadFile(kFixtures / "png-palette.png"), {}, &why));
  EXPECT_EQ(why, "Not a JPEG file: starts with 0x89 0x50");
  EXPECT_FALSE(DecodeJpeg(FileBytes{}, {}, &why));
  EXPECT_FALSE(why.empty());
}

// The plain encode of photo as a progressive file, with the library's usual
// scans.
PlainJpeg ProgressiveOf(const Picture& photo) {
  PlainJpeg progressive = PlainOf(photo);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  jpeg_simple_progression(&cinfo);
  progressive.scans.assign(cinfo.scan_info, cinfo.scan_info + cinfo.num_scans);
  jpeg_destroy_compress(&cinfo);
  return progressive;
}

// ---------------------------------------------------------------- damage

TEST(JpegCodec, AFileCutShortIsRefusedUnlessLenient) {
  // Cut inside its headers: nothing to take, lenient or not.
  for (const bool lenient : {false, true}) {
    std::string why;
    DecodeOptions options;
    options.lenient = lenient;
    EXPECT_FALSE(DecodeJpeg(ReadFile(kFixtures / "bad" / "truncated.jpg"), options, &why));
    EXPECT_EQ(why, "JPEG data end too early") << lenient;
  }
  // Cut inside its pixels, sequential and progressive.
  const Picture photo = Photo();
  const PlainJpeg progressive = ProgressiveOf(photo);
  for (const Bytes& whole : {Encoded(photo), PlainEncode(progressive)}) {
    const Decoded complete = DecodedOf(whole);
    const Bytes cut(whole.begin(), whole.begin() + whole.size() * 6 / 10);
    std::string why;
    EXPECT_FALSE(DecodeJpeg(cut, {}, &why));
    EXPECT_EQ(why, "JPEG data end too early");
    DecodeOptions lenient;
    lenient.lenient = true;
    const Decoded taken = DecodedOf(cut, lenient);
    EXPECT_EQ(taken.warning, "JPEG data end too early");
    ASSERT_EQ(taken.picture.Width(), 300);
    ASSERT_EQ(taken.picture.Height(), 300);
    EXPECT_GT(Psnr(taken.picture, complete.picture), 12);
    // The loader passes the warning on.
    LoadOptions load;
    load.lenient = true;
    const std::optional<LoadedPicture> loaded = LoadPictureFromBytes(cut, load, &why);
    ASSERT_TRUE(loaded) << why;
    EXPECT_EQ(loaded->warning, "JPEG data end too early");
    EXPECT_FALSE(LoadPictureFromBytes(cut, {}, &why));
  }
  // The rows above the cut of a sequential file are the whole file's.
  const Bytes whole = Encoded(photo);
  const Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
  DecodeOptions lenient;
  lenient.lenient = true;
  const Decoded top = DecodedOf(cut, lenient), complete = DecodedOf(whole);
  for (int y = 0; y < 64; ++y)
    ASSERT_EQ(
        0, std::memcmp(top.picture.pixels.Row(299 - y), complete.picture.pixels.Row(299 - y), 900))
        << y;
}

// Without its end marker alone, a file of one scan holds its whole picture
// and is taken as it is; a file of several scans cannot tell that from one
// cut between two scans, and is refused.
TEST(JpegCodec, AMissingEndMarkerAloneLosesNothing) {
  const Picture photo = Photo();
  const PlainJpeg progressive = ProgressiveOf(photo);
  const Bytes sequential = Encoded(photo), layered = PlainEncode(progressive);
  for (const Bytes& whole : {sequential, layered}) {
    ASSERT_EQ(whole[whole.size() - 2], 0xFF);
    ASSERT_EQ(whole[whole.size() - 1], 0xD9);
    const Bytes open(whole.begin(), whole.end() - 2);
    std::string why;
    const std::optional<Decoded> decoded = DecodeJpeg(open, {}, &why);
    if (&whole == &sequential) {
      ASSERT_TRUE(decoded) << why;
      EXPECT_TRUE(decoded->warning.empty());
      EXPECT_EQ(decoded->picture, DecodedOf(whole).picture);
    } else {
      EXPECT_FALSE(decoded);
      EXPECT_EQ(why, "JPEG data end too early");
    }
  }
}

TEST(JpegCodec, CorruptDataIsRefusedUnlessLenient) {
  Bytes file = Encoded(Photo());
  // A marker in the middle of the entropy-coded data.
  const std::size_t at = file.size() / 2;
  file[at] = 0xFF;
  file[at + 1] = 0xD3;
  std::string why;
  EXPECT_FALSE(DecodeJpeg(file, {}, &why));
  EXPECT_EQ(why.rfind("JPEG data corrupt: ", 0), 0u) << why;
  DecodeOptions lenient;
  lenient.lenient = true;
  const Decoded taken = DecodedOf(file, lenient);
  EXPECT_EQ(taken.warning, why);
  EXPECT_EQ(taken.picture.Width(), 300);
}

// A small file that claims 12000 x 12000: refused before anything is
// allocated, lenient or not.
TEST(JpegCodec, RefusesASizeItsBytesCannotHold) {
  Bytes liar = ReadFile(kFixtures / "jpeg-baseline.jpg");
  std::size_t sof = 2;
  while (!(liar[sof] == 0xFF && (liar[sof + 1] == 0xC0 || liar[sof + 1] == 0xC2)))
    sof += 2 + (liar[sof + 2] << 8 | liar[sof + 3]);
  for (const std::size_t at : {sof + 5, sof + 7}) {
    liar[at] = 12000 >> 8;
    liar[at + 1] = 12000 & 0xFF;
  }
  const std::string reason = "JPEG data too short for 12000 x 12000";
  test::ExpectLyingSizeRefused(DecodeJpeg, liar, 12000, 12000, reason);
  DecodeOptions lenient;
  lenient.lenient = true;
  lenient.maxPixels = 100'000'000;
  std::string why;
  EXPECT_FALSE(DecodeJpeg(liar, lenient, &why));
  EXPECT_EQ(why, TooLargeReason(12000, 12000));
  lenient.maxPixels = 12000 * 12000;
  EXPECT_FALSE(DecodeJpeg(liar, lenient, &why));
  EXPECT_EQ(why, reason);
}

TEST(JpegCodec, RefusesAProgressiveFileOfTooManyScans) {
  // Every AC coefficient of the luma sent alone, bit by bit from bit 10:
  // a valid progression of as many scans as wanted.
  auto scansOf = [](int count) {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int k = 1; k <= 63 && static_cast<int>(scans.size()) < count; ++k)
      for (int al = 10; al >= 0 && static_cast<int>(scans.size()) < count; --al)
        scans.push_back({1, {0, 0, 0, 0}, k, k, al == 10 ? 0 : al + 1, al});
    return scans;
  };
  const Picture photo = LargePhoto(64, 64);
  PlainJpeg plain = PlainOf(photo);
  plain.scans = scansOf(501);
  const Bytes many = PlainEncode(plain);
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  for (const bool lenient : {false, true}) {
    DecodeOptions options;
    options.lenient = lenient;
    EXPECT_FALSE(DecodeJpeg(many, options, &why));
    EXPECT_EQ(why, "JPEG has too many scans (more than 500)");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  plain.scans = scansOf(500);
  const Decoded decoded = DecodedOf(PlainEncode(plain));
  EXPECT_EQ(decoded.picture.Width(), 64);
}

// ---------------------------------------------------------------- encoding

TEST(JpegCodec, RoundTripsAtEveryQuality) {
  const Picture photo = Photo();
  double previous = 0;
  for (const int quality : {10, 50, 75, 89, 90, 95, 100}) {
    EncodeOptions options;
    options.quality = quality;
    const Bytes file = Encoded(photo, options);
    // 4:4:4 from quality 90 on, 4:2:0 below.
    EXPECT_EQ(LumaSampling(file), quality >= 90 ? 0x11 : 0x22) << quality;
    const Decoded decoded = DecodedOf(file);
    ASSERT_EQ(decoded.picture.Width(), 300);
    ASSERT_EQ(decoded.picture.Height(), 300);
    const double psnr = Psnr(photo, decoded.picture);
    EXPECT_GT(psnr, previous) << quality;
    previous = psnr;
    if (quality == 90) {
      EXPECT_GT(psnr, 38) << quality;
    }
    if (quality == 100) {
      EXPECT_GT(psnr, 45) << quality;
    }
  }
  // 0 is 90; past 100 is 100.
  EncodeOptions ninety, zero, past;
  ninety.quality = 90;
  past.quality = 1000;
  EncodeOptions hundred;
  hundred.quality = 100;
  EXPECT_EQ(Encoded(photo, zero), Encoded(photo, ninety));
  EXPECT_EQ(Encoded(photo, past), Encoded(photo, hundred));
  // A small picture is one plain encode, without restart markers.
  PlainJpeg plain = PlainOf(photo);
  EXPECT_EQ(Encoded(photo), PlainEncode(plain));
}

TEST(JpegCodec, SubsamplingIsChosenOrFollowsTheQuality) {
  // Odd sizes: partial MCUs at the right and at the bottom; bands of a
  // chosen sampling are one plain encode with restarts too.
  const Picture photo = LargePhoto(1201, 899);
  const struct {
    JpegSubsampling subsampling;
    int at89, at90;  // the luma factors at quality 89 and 90
  } cases[] = {{JpegSubsampling::ByQuality, 0x22, 0x11},
               {JpegSubsampling::S420, 0x22, 0x22},
               {JpegSubsampling::S422, 0x21, 0x21},
               {JpegSubsampling::S444, 0x11, 0x11}};
  for (const auto& c : cases) {
    for (const int quality : {89, 90}) {
      EncodeOptions options;
      options.quality = quality;
      options.jpegSubsampling = c.subsampling;
      const Bytes banded = Encoded(photo, options);
      const int sampling = quality == 89 ? c.at89 : c.at90;
      EXPECT_EQ(LumaSampling(banded), sampling) << quality;
      PlainJpeg plain = PlainOf(photo);
      plain.quality = quality;
      plain.lumaSampling = sampling;
      plain.restartRows = 1;
      EXPECT_TRUE(banded == PlainEncode(plain)) << quality << " " << sampling;
    }
  }
}

TEST(JpegCodec, RefusesPicturesJpegCannotHold) {
  Bytes out;
  std::string why;
  EXPECT_FALSE(EncodeJpeg(Picture(), {}, out, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(EncodeJpeg(Picture(65501, 1), {}, out, &why));
  EXPECT_EQ(why, "picture too large for JPEG (65501 x 1)");
}

// The banded parallel encoder gives the bytes of one plain encode of the
// whole picture with a restart marker after every MCU row.
TEST(JpegCodec, ParallelBandsAreOnePlainEncodeWithRestarts) {
  // Odd sizes: partial MCUs at the right and at the bottom.
  const Picture photo = LargePhoto(1201, 899);
  PictureMetadata metadata;
  metadata.exif = test::SmallExif(1);
  metadata.icc = RandomBytes(70'000, 2);
  metadata.xDpi = metadata.yDpi = 240;
  for (const int quality : {90, 75}) {
    for (const bool withMetadata : {false, true}) {
      EncodeOptions options;
      options.quality = quality;
      if (withMetadata) options.metadata = &metadata;
      const Bytes banded = Encoded(photo, options);
      PlainJpeg plain = PlainOf(photo);
      plain.quality = quality;
      plain.subsample = quality < 90;
      plain.restartRows = 1;
      if (withMetadata) {
        plain.densityUnit = 1;
        plain.xDensity = plain.yDensity = 240;
        plain.exifSegment = {'E', 'x', 'i', 'f', 0, 0};
        plain.exifSegment.insert(plain.exifSegment.end(), metadata.exif.begin(),
                                 metadata.exif.end());
        plain.icc = metadata.icc;
      }
      const Bytes single = PlainEncode(plain);
      const int mcuRows = (899 + (quality < 90 ? 15 : 7)) / (quality < 90 ? 16 : 8);
      EXPECT_EQ(CountRestarts(banded), mcuRows - 1) << quality;
      const Decoded fromBands = DecodedOf(banded), fromSingle = DecodedOf(single);
      EXPECT_TRUE(fromBands.warning.empty());
      ASSERT_EQ(fromBands.picture.Width(), 1201);
      ASSERT_EQ(fromBands.picture.Height(), 899);
      EXPECT_TRUE(fromBands.picture == fromSingle.picture) << quality;
      EXPECT_TRUE(banded == single) << quality << " " << withMetadata;
      EXPECT_GT(Psnr(photo, fromBands.picture), quality >= 90 ? 38 : 32);
      if (withMetadata) {
        EXPECT_EQ(fromBands.metadata.icc, metadata.icc);
        EXPECT_EQ(fromBands.metadata.exif, metadata.exif);
        EXPECT_EQ(fromBands.metadata.xDpi, 240);
      }
      // Qt's reader takes it too, at its size and near the same pixels.
      const QImage image = QImage::fromData(QByteArray(reinterpret_cast<const char*>(banded.data()),
                                                       static_cast<qsizetype>(banded.size())));
      ASSERT_FALSE(image.isNull());
      EXPECT_LE(MaxDifference(PictureFromQImage(image), fromBands.picture), 4);
    }
  }
}

TEST(JpegCodec, TheFileDoesNotDependOnTheThreadCount) {
  const Picture photo = LargePhoto(1000, 700);
  for (const int quality : {90, 75}) {
    EncodeOptions options;
    options.quality = quality;
    Bytes one, two;
    tbb::task_arena(1).execute([&] { one = Encoded(photo, options); });
    tbb::task_arena(2).execute([&] { two = Encoded(photo, options); });
    EXPECT_GT(CountRestarts(one), 0);
    EXPECT_TRUE(one == two) << quality;
  }
}

}  // namespace
}  // namespace rfx
