// SPDX-License-Identifier: MIT
// The HEIF codec, on files made here with libheif's own HEVC encoder:
// brands, pixels, alpha, the rotation and mirroring libheif applies,
// metadata, cut and oversized files.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

#include "codec_util.h"
#include "files/load_picture.h"
#include "files/orientation.h"
#include "io_util.h"

namespace rfx {
namespace {

using test::Bytes;

// Builds HEIC files in memory with libheif's encoder and checks what the codec gives back for
// them. MakeHeic turns a picture and the settings in this struct into file bytes, Decode passes
// such bytes to DecodeHeif, and the tests compare the result with the picture that went in, with
// some slack because the coding is lossy. Tests that encode ask CanMakeHeic first and skip without
// an encoder; the brand test and the one on stored bad files run regardless. Tests share no state,
// so their order does not matter.
struct Made {
  int quality = 90;
  int alpha = -1;  // the same alpha for every pixel, or none
  // Numbered 1 to 8 as in EXIF, 1 meaning upright; heif_orientation uses the same numbers, so
  // MakeHeic can cast it.
  int orientation = 1;
  // Not owned, and must live until MakeHeic returns. Null writes neither profile nor EXIF; an
  // empty one of the two is left out by itself.
  const PictureMetadata* metadata = nullptr;
};

// The callback heif_context_write hands the finished file to. The last argument is the pointer
// given to that call, here the Bytes to fill; appending keeps the result right however many pieces
// arrive.
heif_error Append(heif_context*, const void* data, std::size_t size, void* bytes) {
  auto* out = static_cast<Bytes*>(bytes);
  const auto* from = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), from, from + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

bool CanMakeHeic() { return heif_have_encoder_for_format(heif_compression_HEVC) != 0; }

// An HEIC file of picture, made with libheif.
Bytes MakeHeic(const Picture& picture, const Made& made = {}) {
  const int w = picture.Width(), h = picture.Height();
  const bool alpha = made.alpha >= 0;
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  // EXPECT, since the ASSERT macros return without a value and so cannot stand in a function that
  // returns Bytes.
  EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
            heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, made.quality);
  heif_encoder_set_logging_level(encoder, 0);
  heif_image* image = nullptr;
  heif_image_create(w, h, heif_colorspace_RGB,
                    alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
  int stride = 0;
  // The stride may exceed the bytes of a row's pixels, so each row is found through it and not
  // through the width.
  std::uint8_t* rows = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const test::Bgr p = test::PixelAt(picture, x, y);
      std::uint8_t* to = rows + y * stride + (alpha ? 4 : 3) * x;
      // libheif's interleaved layout is R, G, B and then alpha, while Picture keeps blue first.
      to[0] = static_cast<std::uint8_t>(p.r);
      to[1] = static_cast<std::uint8_t>(p.g);
      to[2] = static_cast<std::uint8_t>(p.b);
      if (alpha) to[3] = static_cast<std::uint8_t>(made.alpha);
    }
  // The profile belongs to the image and must be set before encoding, which is when it gets into
  // the file.
  if (made.metadata && !made.metadata->icc.empty())
    heif_image_set_raw_color_profile(image, "prof", made.metadata->icc.data(),
                                     made.metadata->icc.size());
  heif_encoding_options* options = heif_encoding_options_alloc();
  // Has libheif record a rotation or mirroring beside the image; the pixels are still encoded as
  // they were given.
  options->image_orientation = static_cast<heif_orientation>(made.orientation);
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, &handle).code,
            heif_error_Ok);
  // EXIF is an item of its own that refers to the encoded image, so it needs the handle from
  // encoding and must be added before the file is written.
  if (made.metadata && !made.metadata->exif.empty())
    heif_context_add_exif_metadata(context, handle, made.metadata->exif.data(),
                                   static_cast<int>(made.metadata->exif.size()));
  Bytes file;
  heif_writer writer{1, Append};
  EXPECT_EQ(heif_context_write(context, &writer, &file).code, heif_error_Ok);
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

std::optional<Decoded> Decode(const Bytes& file, DecodeOptions options = {},
                              std::string* why = nullptr) {
  return DecodeHeif(file, options, why);
}

// The first bytes of a file: an ftyp box of the given brands, the major
// brand first.
Bytes Ftyp(std::initializer_list<const char*> brands) {
  // The box size counts the 8 byte header, 4 bytes a brand and 4 for the minor version: three
  // brands give 8 + 12 + 4 = 24. It is written in one byte, which holds for up to 60 brands (252).
  Bytes head{0, 0, 0, static_cast<std::uint8_t>(8 + 4 * brands.size() + 4), 'f', 't', 'y', 'p'};
  int i = 0;
  for (const char* brand : brands) {
    head.insert(head.end(), brand, brand + 4);
    if (i++ == 0) head.insert(head.end(), 4, 0);  // minor version
  }
  return head;
}

TEST(CodecHeif, BrandsTellHeifFromAvif) {
  // mif1 and msf1 occur in both formats, so another brand has to decide: mif1 with heix is HEIF,
  // mif1 with avif is AVIF. The last two heads are malformed and must match neither: one ends
  // three letters into its brand, the other claims a box of 4 bytes, less than its own header.
  const struct {
    Bytes head;
    bool heif, avif;
  } cases[] = {
      {Ftyp({"heic", "mif1", "heic"}), true, false},
      {Ftyp({"mif1", "heix"}), true, false},
      {Ftyp({"msf1", "hevc"}), true, false},
      {Ftyp({"heim", "heis"}), true, false},
      {Ftyp({"avif", "mif1", "miaf"}), false, true},
      {Ftyp({"mif1", "avif"}), false, true},
      {Ftyp({"avis", "msf1"}), false, true},
      {Ftyp({"isom", "mp41"}), false, false},
      {Ftyp({"qt  "}), false, false},
      {Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i'}, false, false},
      {Bytes{0, 0, 0, 4, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0}, false, false},
  };
  for (const auto& c : cases) {
    // Even the shortest head has 11 bytes, so index 8, the first letter of the major brand, can be
    // read for the message.
    EXPECT_EQ(LooksLikeHeif(c.head), c.heif) << c.head.size() << " " << c.head[8];
    EXPECT_EQ(LooksLikeAvif(c.head), c.avif) << c.head.size() << " " << c.head[8];
  }
}

TEST(CodecHeif, LibraryDecodesAndEncodesHevc) {
  // Debian's libheif decodes HEVC with libde265 and encodes it with x265.
  EXPECT_NE(heif_have_decoder_for_format(heif_compression_HEVC), 0);
  // Fails where the other tests would skip, so a libheif without the encoder does not go
  // unnoticed.
  EXPECT_TRUE(CanMakeHeic());
}

TEST(CodecHeif, DecodesTheQuadrants) {
  if (!CanMakeHeic()) GTEST_SKIP() << "no HEVC encoder";
  // The second size has odd sides, which match neither the coding blocks nor halved colour planes,
  // so the decoder must crop to the true size.
  for (const test::Size size : {test::Size{64, 48}, test::Size{33, 17}}) {
    const Bytes file = MakeHeic(test::Quadrants(size.w, size.h));
    EXPECT_TRUE(LooksLikeHeif(file));
    EXPECT_FALSE(LooksLikeAvif(file));
    std::string why;
    const std::optional<Decoded> decoded = Decode(file, {}, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(decoded->picture.Width(), size.w);
    EXPECT_EQ(decoded->picture.Height(), size.h);
    EXPECT_TRUE(test::PaddingIsZero(decoded->picture));
    EXPECT_TRUE(decoded->warning.empty());
    test::ExpectQuadrants(decoded->picture, size.w > 40 ? 16 : 40);
  }
}

TEST(CodecHeif, AlphaIsLaidOverBlack) {
  if (!CanMakeHeic()) GTEST_SKIP() << "no HEVC encoder";
  const Picture colours = test::FlatPicture(32, 32, {40, 120, 240});
  for (int alpha : {0, 64, 128, 255}) {
    Made made;
    made.alpha = alpha;
    made.quality = 100;
    const std::optional<Decoded> decoded = Decode(MakeHeic(colours, made));
    ASSERT_TRUE(decoded);
    const test::Bgr p = test::PixelAt(decoded->picture, 16, 16);
    // Over black, a channel is colour times alpha / 255, and adding 127 rounds to the nearest: red
    // 240 at alpha 128 gives (30720 + 127) / 255 = 120. The slack of 4 is for the lossy coding.
    EXPECT_NEAR(p.b, (40 * alpha + 127) / 255, 4) << alpha;
    EXPECT_NEAR(p.g, (120 * alpha + 127) / 255, 4) << alpha;
    EXPECT_NEAR(p.r, (240 * alpha + 127) / 255, 4) << alpha;
  }
}

TEST(CodecHeif, OrientationAppliedByTheLibraryOrLeft) {
  if (!CanMakeHeic()) GTEST_SKIP() << "no HEVC encoder";
  const Picture picture = test::SixBlocks(16);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    Made made;
    made.orientation = orientation;
    made.quality = 100;
    const Bytes file = MakeHeic(picture, made);
    DecodeOptions asStored;
    asStored.autorotate = false;
    const std::optional<Decoded> stored = Decode(file, asStored);
    const std::optional<Decoded> upright = Decode(file);
    ASSERT_TRUE(stored && upright);
    // Both say 1, even the one whose pixels were left unturned.
    EXPECT_EQ(stored->metadata.orientation, 1);
    EXPECT_EQ(upright->metadata.orientation, 1);
    EXPECT_LE(test::DifferenceOf(stored->picture, picture).mean, 3);
    Picture turned = picture;
    // The expected picture comes from OrientUpright, so libheif's transformations and this
    // function must agree on all eight numbers.
    OrientUpright(turned, orientation);
    EXPECT_LE(test::DifferenceOf(upright->picture, turned).mean, 3);
  }
}

TEST(CodecHeif, MetadataKept) {
  if (!CanMakeHeic()) GTEST_SKIP() << "no HEVC encoder";
  const PictureMetadata metadata = test::SampleMetadata(6);
  Made made;
  made.metadata = &metadata;
  const std::optional<Decoded> decoded = Decode(MakeHeic(test::Quadrants(), made));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->metadata.icc, metadata.icc);
  // libheif stores a four byte offset before the EXIF data, so equality also shows that it is gone
  // after decoding.
  EXPECT_EQ(decoded->metadata.exif, metadata.exif);
  // The orientation of a HEIF file is its own transformations, not EXIF's.
  EXPECT_EQ(decoded->metadata.orientation, 1);
}

// As a phone writes it: turned by irot, and EXIF that says 6 as well (or
// that says 6 alone). libheif turns it; the upright picture says 1.
TEST(CodecHeif, EveryUprightPictureSaysOrientationOne) {
  if (!CanMakeHeic()) GTEST_SKIP() << "no HEVC encoder";
  const Picture picture = test::SixBlocks(16);
  PictureMetadata metadata;
  metadata.exif = test::SmallExif(6);
  // With 1 the file has no turn of its own and only EXIF says 6; the picture must then stay as it
  // is.
  for (const int irot : {6, 1}) {
    SCOPED_TRACE(irot);
    Made made;
    made.orientation = irot;
    made.quality = 100;
    made.metadata = &metadata;
    const Bytes file = MakeHeic(picture, made);
    const std::optional<Decoded> raw = Decode(file);
    ASSERT_TRUE(raw);
    // DecodeHeif passes EXIF on unchanged, still saying 6. Loading rewrites it to 1, or a later
    // reader of the upright picture would turn it again.
    EXPECT_EQ(ExifOrientation(raw->metadata.exif), 6);
    std::string why;
    const std::optional<LoadedPicture> loaded = LoadPictureFromBytes(file, {}, &why);
    ASSERT_TRUE(loaded) << why;
    EXPECT_EQ(ExifOrientation(loaded->metadata.exif), 1);
    Picture upright = picture;
    OrientUpright(upright, irot);
    EXPECT_LE(test::DifferenceOf(loaded->picture, upright).mean, 3);
  }
}

TEST(CodecHeif, CutAndDamagedFilesRefused) {
  if (!CanMakeHeic()) GTEST_SKIP() << "no HEVC encoder";
  const Bytes file = MakeHeic(test::RandomPicture(64, 48, 2));
  DecodeOptions lenient;
  lenient.lenient = true;
  // From a cut inside the first box's header to a file that lacks only its last byte.
  for (std::size_t keep :
       {std::size_t{4}, std::size_t{20}, std::size_t{200}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(keep);
    std::string why;
    EXPECT_FALSE(Decode(test::Cut(file, keep), {}, &why));
    // rfind from position 0 matches only at the very start, so this checks how the message begins
    // and leaves the rest open.
    EXPECT_EQ(why.rfind("HEIF data corrupt: ", 0), 0u) << why;
    // libheif gives nothing of an image whose data is cut.
    EXPECT_FALSE(Decode(test::Cut(file, keep), lenient, &why));
  }
  Bytes damaged = file;
  // The length stays the same, so unlike a cut this leaves bytes in place that are merely wrong.
  for (std::size_t i = file.size() / 2; i < file.size(); ++i) damaged[i] = 0xFF;
  std::string why;
  // A decoder may conceal such damage or give up, so both outcomes pass; a refusal must give a
  // reason, and a picture taken leniently must have the right width.
  const std::optional<Decoded> decoded = Decode(damaged, {}, &why);
  if (!decoded) {
    EXPECT_FALSE(why.empty());
  }
  const std::optional<Decoded> taken = Decode(damaged, lenient, &why);
  if (taken) {
    EXPECT_EQ(taken->picture.Width(), 64);
  }
}

// Files found by fuzzing, refused before libheif decodes anything: a grid
// whose canvas is far larger than its tiles, an overlay, a claim of two
// 32-bit sides.
TEST(CodecHeif, LyingFilesRefusedBeforeDecoding) {
  const struct {
    const char* file;
    const char* why;
  } cases[] = {{"heif-grid-canvas.heic", "HEIF data corrupt: grid of 26991 x 30316 past its"},
               {"heif-overlay-canvas.heic", "unsupported HEIF: overlaid images"},
               {"heif-ispe-overflow.heic", "picture too large ("}};
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(Decode(test::ReadFile(test::kFixtures / "bad" / c.file), {}, &why)) << c.file;
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.file << ": " << why;
  }
}

TEST(CodecHeif, OversizedPicturesRefused) {
  if (!CanMakeHeic()) GTEST_SKIP() << "no HEVC encoder";
  const Bytes file = MakeHeic(test::Quadrants(64, 48));
  DecodeOptions small;
  // The limit is inclusive: 3072 pixels are refused under 3071 and taken under 3072.
  small.maxPixels = 64 * 48 - 1;
  std::string why;
  EXPECT_FALSE(Decode(file, small, &why));
  EXPECT_FALSE(why.empty());
  small.maxPixels = 64 * 48;
  EXPECT_TRUE(Decode(file, small));
  // The same file claiming 30000 x 30000 in its ispe boxes.
  const Bytes liar = test::ClaimingSize(file, 30000, 30000);
  // Makes sure the claim was really changed; the unaltered file is far below the limit and would
  // prove nothing. 30000 x 30000 is 900 million pixels against 100 million allowed.
  ASSERT_NE(liar, file);
  DecodeOptions limited;
  limited.maxPixels = 100'000'000;
  EXPECT_FALSE(Decode(liar, limited, &why));
  EXPECT_EQ(why, "picture too large (30000 x 30000)");
}

}  // namespace
}  // namespace rfx
