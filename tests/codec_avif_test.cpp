// SPDX-License-Identifier: MIT
// The AVIF codec: round trips, alpha, rotation and mirroring told as an
// EXIF orientation (checked against libheif, which applies them itself),
// metadata, cut and oversized files, and the bytes whatever the number of
// threads.
#include <avif/avif.h>
#include <libheif/heif.h>

#include <algorithm>

#include "codec_util.h"
#include "files/load_picture.h"
#include "files/orientation.h"
#include "io_util.h"

namespace rfx {
namespace {

using test::Bytes;

Bytes EncodeOrDie(const Picture& picture, const EncodeOptions& options = {}) {
  return test::EncodeWith(EncodeAvif, picture, options);
}

std::optional<Decoded> Decode(const Bytes& file, DecodeOptions options = {},
                              std::string* why = nullptr) {
  return DecodeAvif(file, options, why);
}

// A file made with the library itself from rows top first of RGBA, 4:4:4
// at the best quantizer, with the given rotation and mirroring (-1: none).
Bytes MakeAvif(int w, int h, const Bytes& rgba, int irot = -1, int imir = -1, int depth = 8,
               avifPixelFormat yuv = AVIF_PIXEL_FORMAT_YUV444) {
  // The AVIF image owns its planes, while the RGB struct below only borrows the caller's bytes, so
  // there are no RGB pixels to free at the end.
  avifImage* image = avifImageCreate(w, h, depth, yuv);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  // The defaults take the depth of the image, which may be 10 or 12, but the source bytes hold 8
  // bits per channel. Without this line the conversion would read two bytes per sample and run
  // past the end of rgba.
  rgb.depth = 8;
  // The struct serves conversions both ways, so its pointer is not const. Converting from RGB to
  // YUV only reads through it.
  rgb.pixels = const_cast<std::uint8_t*>(rgba.data());
  rgb.rowBytes = 4 * w;
  EXPECT_EQ(avifImageRGBToYUV(image, &rgb), AVIF_RESULT_OK);
  // The angle counts quarter turns anticlockwise, 0 to 3, and is written only when the flag is
  // set. An irot of 0 therefore differs from -1: the property is there but turns nothing.
  if (irot >= 0) {
    image->transformFlags |= AVIF_TRANSFORM_IROT;
    image->irot.angle = static_cast<std::uint8_t>(irot);
  }
  // Mode 0 swaps top and bottom, mode 1 swaps left and right. The mirroring is applied after the
  // rotation.
  if (imir >= 0) {
    image->transformFlags |= AVIF_TRANSFORM_IMIR;
    image->imir.mode = static_cast<std::uint8_t>(imir);
  }
  avifEncoder* encoder = avifEncoderCreate();
  // Minimum and maximum together pin the quantizer, so the tight tolerances of the tests measure
  // the decoder and the colour conversion rather than compression loss.
  encoder->minQuantizer = encoder->maxQuantizer = 0;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = 0;
  encoder->speed = 8;
  avifRWData out = AVIF_DATA_EMPTY;
  EXPECT_EQ(avifEncoderWrite(encoder, image, &out), AVIF_RESULT_OK);
  // The bytes are copied out before avifRWDataFree releases the encoder's buffer.
  Bytes file(out.data, out.data + out.size);
  avifRWDataFree(&out);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  return file;
}

// Gives every pixel the same alpha and leaves the colours unmultiplied, in packed rows of 4 *
// width bytes as MakeAvif expects.
Bytes Rgba(const Picture& picture, int alpha) {
  Bytes rgba;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const test::Bgr p = test::PixelAt(picture, x, y);
      for (int v : {p.r, p.g, p.b, alpha}) rgba.push_back(static_cast<std::uint8_t>(v));
    }
  return rgba;
}

// The picture libheif shows for a file, its rotation and mirroring applied.
Picture UprightByLibheif(const Bytes& file) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  // The context reads straight from the file's bytes without copying, so they must stay alive
  // until heif_context_free below.
  EXPECT_EQ(
      heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code,
      heif_error_Ok);
  EXPECT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
  EXPECT_EQ(
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
          .code,
      heif_error_Ok);
  int stride = 0;
  const std::uint8_t* rows =
      heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(image, heif_channel_interleaved);
  const int h = heif_image_get_height(image, heif_channel_interleaved);
  Picture picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are stepped by the stride libheif reports, which may be larger than 3 * w.
      const std::uint8_t* p = rows + y * stride + 3 * x;
      // Picture stores its rows bottom first and its pixels as BGR, whereas libheif gives rows top
      // first in RGB. With h = 16, row 0 from libheif goes to row 15, and the first and third
      // bytes change places.
      std::uint8_t* to = picture.pixels.At(x, h - 1 - y);
      to[0] = p[2];
      to[1] = p[1];
      to[2] = p[0];
    }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return picture;
}

// libavif can be built without an AV1 encoder or decoder, and avifCodecName then returns null.
// This test tells such a build apart from a fault in the codec.
TEST(CodecAvif, EncoderAvailable) {
  EXPECT_NE(avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE), nullptr);
  EXPECT_NE(avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_DECODE), nullptr);
}

TEST(CodecAvif, Recognised) {
  const Bytes file = EncodeOrDie(test::Quadrants());
  EXPECT_TRUE(LooksLikeAvif(file));
  EXPECT_FALSE(LooksLikeHeif(file));
  // A complete 8-byte ftyp box that ends before any brand, so there is nothing to recognise it by.
  EXPECT_FALSE(LooksLikeAvif(Bytes{0, 0, 0, 8, 'f', 't', 'y', 'p'}));
}

TEST(CodecAvif, RoundTripsWithinTheQuality) {
  const Picture photo = test::RandomPicture(64, 48, 9);
  std::size_t previous = 0;
  const struct {
    int quality;
    // Quality 0 is held to 24, the same as 50 and far tighter than the 80 allowed at 10, so it is
    // not the bottom of the scale.
    int tolerance;
  } cases[] = {{100, 4}, {90, 8}, {0, 24}, {50, 24}, {10, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    EncodeOptions options;
    options.quality = c.quality;
    const std::optional<Decoded> back = Decode(EncodeOrDie(test::Quadrants(64, 48), options));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->picture.Width(), 64);
    EXPECT_EQ(back->picture.Height(), 48);
    EXPECT_TRUE(test::PaddingIsZero(back->picture));
    test::ExpectQuadrants(back->picture, c.tolerance);
    EXPECT_EQ(back->metadata.orientation, 1);
    // Quality 0 takes no part in the size comparison, which needs falling qualities: 100, 90, 50,
    // 10. Each file must be smaller than the one before.
    if (c.quality == 0) continue;
    const std::size_t size = EncodeOrDie(photo, options).size();
    if (previous) {
      EXPECT_LT(size, previous);
    }
    previous = size;
  }
  // Odd sizes, 4:2:0 and 4:4:4.
  for (int quality : {60, 95}) {
    EncodeOptions options;
    options.quality = quality;
    // At 7 x 5, halved chroma planes round up to 4 x 3. The flat colour loses nothing when chroma
    // is averaged, so a tolerance of 4 holds at both qualities.
    const Picture odd = test::FlatPicture(7, 5, {30, 160, 220});
    const std::optional<Decoded> back = Decode(EncodeOrDie(odd, options));
    ASSERT_TRUE(back);
    EXPECT_LE(test::DifferenceOf(odd, back->picture).max, 4);
  }
}

TEST(CodecAvif, AlphaIsLaidOverBlack) {
  const Picture colours = test::FlatPicture(8, 8, {40, 120, 240});
  for (int alpha : {0, 64, 128, 255}) {
    const std::optional<Decoded> decoded = Decode(MakeAvif(8, 8, Rgba(colours, alpha)));
    ASSERT_TRUE(decoded);
    const test::Bgr p = test::PixelAt(decoded->picture, 4, 4);
    // Blending over black is a multiplication by alpha / 255, rounded. For alpha 128, blue gives
    // (5120 + 127) / 255 = 20; alpha 0 gives 0 and alpha 255 gives back 40.
    EXPECT_NEAR(p.b, (40 * alpha + 127) / 255, 2) << alpha;
    EXPECT_NEAR(p.g, (120 * alpha + 127) / 255, 2) << alpha;
    EXPECT_NEAR(p.r, (240 * alpha + 127) / 255, 2) << alpha;
  }
}

// Deeper samples, grey and subsampled chroma come out as 8-bit colour.
TEST(CodecAvif, EveryKindOfSample) {
  const struct {
    const char* name;
    int depth;
    avifPixelFormat yuv;
    int alpha;
  } cases[] = {{"10-bit", 10, AVIF_PIXEL_FORMAT_YUV444, 255},
               {"12-bit 4:2:0", 12, AVIF_PIXEL_FORMAT_YUV420, 255},
               {"10-bit alpha", 10, AVIF_PIXEL_FORMAT_YUV444, 100},
               {"4:2:2", 8, AVIF_PIXEL_FORMAT_YUV422, 255}};
  const Picture colours = test::FlatPicture(16, 16, {40, 120, 240});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Decoded> decoded =
        Decode(MakeAvif(16, 16, Rgba(colours, c.alpha), -1, -1, c.depth, c.yuv));
    ASSERT_TRUE(decoded);
    const test::Bgr p = test::PixelAt(decoded->picture, 8, 8);
    EXPECT_NEAR(p.b, (40 * c.alpha + 127) / 255, 3);
    EXPECT_NEAR(p.g, (120 * c.alpha + 127) / 255, 3);
    EXPECT_NEAR(p.r, (240 * c.alpha + 127) / 255, 3);
  }
  // Grey: luma alone.
  const std::optional<Decoded> grey =
      Decode(MakeAvif(16, 16, Rgba(test::FlatPicture(16, 16, {90, 90, 90}), 255), -1, -1, 8,
                      AVIF_PIXEL_FORMAT_YUV400));
  ASSERT_TRUE(grey);
  const test::Bgr p = test::PixelAt(grey->picture, 8, 8);
  EXPECT_NEAR(p.g, 90, 3);
  // Without chroma all three channels come from the same luma value, so they must be exactly
  // equal, even where that value is slightly off 90.
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.b, p.g);
}

TEST(CodecAvif, RotationAndMirroringToldAsOrientation) {
  const Picture picture = test::SixBlocks(8);
  const Bytes rgba = Rgba(picture, 255);
  for (int irot = -1; irot < 4; ++irot)
    for (int imir = -1; imir < 2; ++imir) {
      SCOPED_TRACE(testing::Message() << "irot " << irot << " imir " << imir);
      const Bytes file = MakeAvif(picture.Width(), picture.Height(), rgba, irot, imir);
      std::optional<Decoded> decoded = Decode(file);
      ASSERT_TRUE(decoded);
      // The decoder must hand over the pixels as stored and report the turn only in the metadata.
      // This has to be checked before OrientUpright, which changes the picture in place.
      EXPECT_LE(test::DifferenceOf(decoded->picture, picture).max, 6);
      OrientUpright(decoded->picture, decoded->metadata.orientation);
      const Picture expected = UprightByLibheif(file);
      const test::Difference d = test::DifferenceOf(decoded->picture, expected);
      EXPECT_LE(d.max, 6) << "orientation " << decoded->metadata.orientation;
    }
}

// Through the loader, which turns the picture upright as its orientation
// says, or keeps it as stored.
TEST(CodecAvif, LoaderTurnsItUpright) {
  const Picture picture = test::SixBlocks(8);
  const Bytes file = MakeAvif(picture.Width(), picture.Height(), Rgba(picture, 255), 1, 1);
  std::string why;
  const std::optional<LoadedPicture> upright = LoadPictureFromBytes(file, {}, &why);
  ASSERT_TRUE(upright) << why;
  // Once the pixels are turned the orientation must read 1, or a later user of the metadata would
  // turn them a second time.
  EXPECT_EQ(upright->metadata.orientation, 1);
  EXPECT_LE(test::DifferenceOf(upright->picture, UprightByLibheif(file)).max, 6);
  LoadOptions asStored;
  asStored.autorotate = false;
  const std::optional<LoadedPicture> stored = LoadPictureFromBytes(file, asStored, &why);
  ASSERT_TRUE(stored) << why;
  // A quarter turn anticlockwise takes the stored top left corner to the bottom left, and the
  // left-right mirroring then takes it to the bottom right. That is EXIF orientation 7.
  EXPECT_EQ(stored->metadata.orientation, 7);
  EXPECT_LE(test::DifferenceOf(stored->picture, picture).max, 6);
}

TEST(CodecAvif, MetadataKept) {
  const PictureMetadata metadata = test::SampleMetadata(1);
  EncodeOptions options;
  options.metadata = &metadata;
  const std::optional<Decoded> back = Decode(EncodeOrDie(test::Quadrants(), options));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->metadata.icc, metadata.icc);
  EXPECT_EQ(back->metadata.exif, metadata.exif);
  EXPECT_EQ(back->metadata.orientation, 1);
}

// A file whose EXIF block has no valid TIFF header: it decodes, but the
// library will not write that EXIF again, and says so.
TEST(CodecAvif, UnreadableExifRefusedOnWriting) {
  const std::optional<Decoded> decoded =
      DecodeAvif(test::ReadFile(test::kFixtures / "avif-unreadable-exif.avif"), {}, nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->metadata.exif.size(), 26u);
  EncodeOptions options;
  options.metadata = &decoded->metadata;
  Bytes out;
  std::string why;
  EXPECT_FALSE(EncodeAvif(decoded->picture, options, out, &why));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the library's own wording open.
  EXPECT_EQ(why.rfind("AVIF encoding failed: ", 0), 0u) << why;
  // The same picture with only the EXIF removed must encode, which shows that the EXIF alone
  // caused the refusal.
  PictureMetadata iccOnly = decoded->metadata;
  iccOnly.exif.clear();
  options.metadata = &iccOnly;
  EXPECT_TRUE(EncodeAvif(decoded->picture, options, out, &why)) << why;
}

TEST(CodecAvif, CutAndDamagedFilesRefused) {
  const Bytes file = EncodeOrDie(test::RandomPicture(64, 48, 2));
  DecodeOptions lenient;
  lenient.lenient = true;
  // The cuts run from inside the first box header to a file lacking just its last byte.
  for (std::size_t keep :
       {std::size_t{4}, std::size_t{20}, std::size_t{200}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(keep);
    std::string why;
    EXPECT_FALSE(Decode(test::Cut(file, keep), {}, &why));
    EXPECT_FALSE(why.empty());
    // Nothing of a cut AV1 frame can be taken.
    EXPECT_FALSE(Decode(test::Cut(file, keep), lenient, &why));
  }
  std::string why;
  EXPECT_FALSE(Decode(test::Cut(file, file.size() - 1), {}, &why));
  EXPECT_EQ(why, "AVIF data end too early");
  Bytes damaged = file;
  for (std::size_t i = file.size() / 2; i < file.size(); ++i) damaged[i] = 0xFF;
  // Overwriting keeps the length, so the file is not cut short and may or may not decode. Either
  // outcome passes, but a refusal must give a reason.
  const std::optional<Decoded> decoded = Decode(damaged, {}, &why);
  if (!decoded) {
    EXPECT_FALSE(why.empty());
  }
}

TEST(CodecAvif, OversizedPicturesRefused) {
  const Bytes file = EncodeOrDie(test::Quadrants());
  DecodeOptions small;
  // The picture has 16 * 12 = 192 pixels. A limit of 191 refuses it and 192 accepts it, so the
  // limit is inclusive.
  small.maxPixels = 16 * 12 - 1;
  std::string why;
  EXPECT_FALSE(Decode(file, small, &why));
  EXPECT_FALSE(why.empty());
  small.maxPixels = 16 * 12;
  EXPECT_TRUE(Decode(file, small));
  // The same file claiming 12000 x 12000 in its ispe box; beyond the
  // library's own limit (16384 x 16384 pixels) it refuses the file itself.
  const Bytes liar = test::ClaimingSize(file, 12000, 12000);
  // Makes sure the claimed size was really patched in; an unchanged file would fit the limit and
  // decode.
  ASSERT_NE(liar, file);
  DecodeOptions limited;
  // The claim of 144,000,000 pixels is over this limit but under the library's 268,435,456, so the
  // refusal carries the codec's own exact message. At 30000 x 30000 the library's limit is passed
  // too, and only part of the wording is checked.
  limited.maxPixels = 100'000'000;
  EXPECT_FALSE(Decode(liar, limited, &why));
  EXPECT_EQ(why, "picture too large (12000 x 12000)");
  EXPECT_FALSE(Decode(test::ClaimingSize(file, 30000, 30000), limited, &why));
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
}

TEST(CodecAvif, SameBytesForAnyThreadCount) {
  const Picture photo = test::RandomPicture(256, 200, 3);
  for (int quality : {50, 95}) {
    EncodeOptions options;
    options.quality = quality;
    test::ExpectSameForAnyThreadCount([&] { return EncodeOrDie(photo, options); },
                                      [](const Bytes& file) { return Decode(file); });
  }
}

}  // namespace
}  // namespace rfx
