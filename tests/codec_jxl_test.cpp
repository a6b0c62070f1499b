// SPDX-License-Identifier: MIT
// The JPEG XL codec: round trips, alpha, orientation, metadata, cut and
// oversized files, and the same bytes whatever the number of threads.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include "codec_util.h"
#include "files/av_codecs.h"
#include "files/orientation.h"

namespace rfx {
namespace {

using test::Bytes;

Bytes EncodeOrDie(const Picture& picture, const EncodeOptions& options = {}) {
  return test::EncodeWith(EncodeJxl, picture, options);
}

// A lossless file made with the library itself from rows top first of the
// given number of channels (4: alpha last), with the given orientation.
Bytes MakeJxl(int w, int h, int channels, const Bytes& samples, int orientation = 1,
              bool sixteen = false) {
  // Colour and alpha go in as one interleaved buffer. Channels 1 and 2 mean grey and grey with
  // alpha, 3 and 4 mean colour and colour with alpha.
  JxlEncoderPtr enc = JxlEncoderMake(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = w;
  info.ysize = h;
  info.bits_per_sample = sixteen ? 16 : 8;
  info.num_color_channels = channels < 3 ? 1 : 3;
  // Alpha takes the depth of the colours, and the library wants it counted among the extra
  // channels as well, or the frame's channels would not match the header.
  info.alpha_bits = channels == 4 || channels == 2 ? info.bits_per_sample : 0;
  info.num_extra_channels = info.alpha_bits ? 1 : 0;
  // Lossless coding needs the samples kept in their own colour space; without this the library
  // would convert them to its internal one and could not give them back exactly.
  info.uses_original_profile = JXL_TRUE;
  info.orientation = static_cast<JxlOrientation>(orientation);
  EXPECT_EQ(JxlEncoderSetBasicInfo(enc.get(), &info), JXL_ENC_SUCCESS);
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, channels < 3 ? JXL_TRUE : JXL_FALSE);
  EXPECT_EQ(JxlEncoderSetColorEncoding(enc.get(), &srgb), JXL_ENC_SUCCESS);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  // 16-bit samples are read high byte first, so callers must push them in that order. The last 0
  // means rows follow each other without padding.
  const JxlPixelFormat format{static_cast<std::uint32_t>(channels),
                              sixteen ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_BIG_ENDIAN, 0};
  EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()),
            JXL_ENC_SUCCESS);
  // Says that no more frames come; it must precede the output call, which otherwise can't finish
  // the last frame.
  JxlEncoderCloseInput(enc.get());
  // The output call runs once into these 64 KiB. A file that needs more makes it ask for more room
  // instead of succeeding, so the pictures given here must stay small.
  Bytes out(1 << 16);
  std::uint8_t* next = out.data();
  std::size_t avail = out.size();
  EXPECT_EQ(JxlEncoderProcessOutput(enc.get(), &next, &avail), JXL_ENC_SUCCESS);
  // The library counts avail down as it writes, so the size less what is left is the length of the
  // file.
  out.resize(out.size() - avail);
  return out;
}

// A valid ICC profile: the one the library writes for sRGB.
Bytes SrgbIcc() {
  // Only the header of this tiny file matters: decoding stops at the colour encoding event and no
  // pixel is ever read.
  const Bytes file = EncodeOrDie(test::FlatPicture(2, 2, {1, 2, 3}));
  JxlDecoderPtr dec = JxlDecoderMake(nullptr);
  JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_COLOR_ENCODING);
  JxlDecoderSetInput(dec.get(), file.data(), file.size());
  JxlDecoderCloseInput(dec.get());
  EXPECT_EQ(JxlDecoderProcessInput(dec.get()), JXL_DEC_COLOR_ENCODING);
  // Asked in two steps, the size first and then the bytes into a buffer of just that size. The
  // target is the profile the file declares, not that of decoded pixels.
  std::size_t size = 0;
  JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size);
  Bytes icc(size);
  JxlDecoderGetColorAsICCProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, icc.data(),
                                 size);
  return icc;
}

std::optional<Decoded> Decode(const Bytes& file, DecodeOptions options = {},
                              std::string* why = nullptr) {
  return DecodeJxl(file, options, why);
}

TEST(CodecJxl, RecognisesCodestreamAndContainer) {
  const Bytes bare = EncodeOrDie(test::Quadrants());
  EXPECT_TRUE(LooksLikeJxl(bare));
  EXPECT_EQ(bare[0], 0xFF);
  PictureMetadata metadata;
  // Exif has no place in a bare codestream, so giving it makes the encoder write the box
  // container, which starts with the zero high byte of its first box's length.
  metadata.exif = test::SmallExif(1);
  EncodeOptions options;
  options.metadata = &metadata;
  const Bytes boxed = EncodeOrDie(test::Quadrants(), options);
  EXPECT_EQ(boxed[0], 0);
  EXPECT_TRUE(LooksLikeJxl(boxed));
  // A JPEG file shares the first byte 0xFF with a bare codestream, so one byte is not enough to
  // tell; the second must be 0x0A.
  EXPECT_FALSE(LooksLikeJxl(Bytes{0xFF, 0xD8, 0xFF}));
  EXPECT_FALSE(LooksLikeJxl(Bytes{0xFF}));
  // The container's signature has 12 bytes; here the last, 0x0A, is absent.
  EXPECT_FALSE(LooksLikeJxl(Bytes{0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87}));
}

TEST(CodecJxl, LosslessRoundTripsExactly) {
  const Picture picture = test::RandomPicture(37, 23, 5);
  EncodeOptions lossless;
  lossless.lossless = true;
  // Quality 100 without the lossless flag is held to the same exact result as the flag itself.
  EncodeOptions hundred;
  hundred.quality = 100;
  for (const EncodeOptions& options : {lossless, hundred}) {
    const std::optional<Decoded> back = Decode(EncodeOrDie(picture, options));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->picture == picture) << test::FirstDifference(picture, back->picture);
    EXPECT_TRUE(back->metadata.icc.empty());
    EXPECT_EQ(back->metadata.orientation, 1);
  }
}

TEST(CodecJxl, LossyKeepsTheColoursAndShrinksWithQuality) {
  const Picture photo = test::RandomPicture(64, 48, 9);
  // Larger than any file, so the first size compared passes.
  std::size_t previous = SIZE_MAX;
  // The sizes must fall strictly from one quality to the next, so the order counts: 95, 90, 50,
  // 10. The 0 between them is checked for its colours alone, as its file would be as large as that
  // of 90.
  for (int quality : {95, 90, 0, 50, 10}) {
    EncodeOptions options;
    options.quality = quality;
    const Bytes file = EncodeOrDie(test::Quadrants(64, 48), options);
    const std::optional<Decoded> back = Decode(file);
    ASSERT_TRUE(back) << quality;
    EXPECT_TRUE(test::PaddingIsZero(back->picture));
    test::ExpectQuadrants(back->picture, quality >= 90 || quality == 0 ? 12
                                         : quality >= 50               ? 48
                                                                       : 100);
    if (quality == 0) continue;  // the default, 90
    const std::size_t size = EncodeOrDie(photo, options).size();
    EXPECT_LT(size, previous) << quality;
    previous = size;
  }
}

TEST(CodecJxl, EveryQualityEncodesOnTheLibrarysWholeDistanceRange) {
  // Worked values: 90 is cjxl's 1, 30 its 6.4, 1 the library's largest.
  EXPECT_FLOAT_EQ(av::JxlDistance(90), 1.0f);
  EXPECT_FLOAT_EQ(av::JxlDistance(30), 6.4f);
  EXPECT_FLOAT_EQ(av::JxlDistance(1), 25.0f);
  // Together with the values above this pins a strictly falling curve: each step down in quality,
  // from 99 to 1, must give a greater distance than the step before.
  for (int quality = 2; quality <= 99; ++quality)
    EXPECT_LT(av::JxlDistance(quality), av::JxlDistance(quality - 1)) << quality;
  const Picture photo = test::RandomPicture(32, 24, 3);
  // All of these lie below 30, so by the falling curve their distances are above 6.4, up to 25 at
  // quality 1.
  for (const int quality : {1, 2, 4, 5, 29}) {
    EncodeOptions options;
    options.quality = quality;
    std::vector<std::uint8_t> out;
    std::string why;
    EXPECT_TRUE(EncodeJxl(photo, options, out, &why)) << quality << ": " << why;
    EXPECT_TRUE(Decode(out)) << quality;
  }
}

TEST(CodecJxl, AlphaIsLaidOverBlack) {
  const int w = 5, h = 3;
  Bytes rgba;
  // Alpha runs from 0 at the first pixel to 17 * 14 = 238 at the last, so fully clear and half
  // clear pixels are both met. The other values stay the same but for blue, which rises from 50 to
  // 64.
  for (int i = 0; i < w * h; ++i)
    for (int v : {200, 100, 50 + i, 17 * i}) rgba.push_back(static_cast<std::uint8_t>(v));
  const std::optional<Decoded> decoded = Decode(MakeJxl(w, h, 4, rgba));
  ASSERT_TRUE(decoded);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The buffer is red first while the expected pixel is blue first, hence the indices 2, 1, 0.
      // Adding 127 rounds to the nearest: at (0, 1) alpha is 17 * 5 = 85, and red 200 gives (17000
      // + 127) / 255 = 67.
      const std::uint8_t* p = &rgba[4 * (y * w + x)];
      const int a = p[3];
      EXPECT_EQ(test::PixelAt(decoded->picture, x, y),
                (test::Bgr{(p[2] * a + 127) / 255, (p[1] * a + 127) / 255, (p[0] * a + 127) / 255}))
          << x << "," << y;
    }
}

// Grey, grey with alpha and 16-bit samples come out as 8-bit colour: v
// over black at alpha a, 16-bit values rounded to 8 bits.
TEST(CodecJxl, EveryKindOfSample) {
  const int w = 4, h = 2;
  const struct {
    const char* name;
    int channels;
    bool sixteen;
  } cases[] = {
      {"grey", 1, false}, {"grey alpha", 2, false}, {"16-bit", 3, true}, {"16-bit alpha", 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes samples;
    std::vector<int> values;
    for (int i = 0; i < w * h * c.channels; ++i) {
      // Both formulas spread the values over the whole range of their depth and wrap at its end.
      const int v = c.sixteen ? (i * 7919 + 300) % 65536 : (i * 37 + 5) % 256;
      values.push_back(v);
      // High byte first, to match the big-endian format MakeJxl declares.
      if (c.sixteen) samples.push_back(static_cast<std::uint8_t>(v >> 8));
      samples.push_back(static_cast<std::uint8_t>(v));
    }
    const std::optional<Decoded> decoded = Decode(MakeJxl(w, h, c.channels, samples, 1, c.sixteen));
    ASSERT_TRUE(decoded);
    const bool alpha = c.channels == 2 || c.channels == 4;
    const int colours = c.channels < 3 ? 1 : 3;
    for (int i = 0; i < w * h; ++i) {
      const int* p = &values[i * c.channels];
      // Scales 0..65535 to 0..255 with rounding: 300 becomes (76500 + 32767) / 65535 = 1. The
      // largest product, 65535 * 255, still fits an int.
      auto eight = [&](int v) { return c.sixteen ? (v * 255 + 32767) / 65535 : v; };
      // Alpha follows the colours, at index 1 for grey and 3 for colour. Without it 255 leaves
      // every value as it is in the formula below.
      const int a = alpha ? eight(p[colours]) : 255;
      int expected[3];
      // A grey sample is used for all three colours.
      for (int k = 0; k < 3; ++k) expected[k] = (eight(p[colours == 1 ? 0 : k]) * a + 127) / 255;
      const test::Bgr got = test::PixelAt(decoded->picture, i % w, i / w);
      // libjxl rounds 16-bit samples its own way: within 1.
      EXPECT_NEAR(got.r, expected[0], 1) << i;
      EXPECT_NEAR(got.g, expected[1], 1) << i;
      EXPECT_NEAR(got.b, expected[2], 1) << i;
    }
  }
}

TEST(CodecJxl, OrientationAppliedOrTold) {
  const int w = 6, h = 4;
  Bytes rgb;
  // Red is 10 times the pixel's index, at most 230 for the 24 pixels, so each pixel can be told
  // from every other and a wrong turn shows.
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(10 * i + c));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const Bytes file = MakeJxl(w, h, 3, rgb, orientation);
    DecodeOptions asStored;
    // Without autorotate the samples come in stored order and the orientation is told in the
    // metadata; with it the picture is turned and the metadata says 1, so that nobody turns it a
    // second time.
    asStored.autorotate = false;
    std::optional<Decoded> stored = Decode(file, asStored);
    const std::optional<Decoded> upright = Decode(file);
    ASSERT_TRUE(stored && upright);
    EXPECT_EQ(stored->metadata.orientation, orientation);
    EXPECT_EQ(upright->metadata.orientation, 1);
    EXPECT_EQ(stored->picture.Width(), w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(test::PixelAt(stored->picture, x, y).r, 10 * (y * w + x)) << x << "," << y;
    // Turns the stored picture in place, so the checks of its stored layout must come before. For
    // 5 to 8 its sides swap, from 6 x 4 to 4 x 6.
    OrientUpright(stored->picture, orientation);
    EXPECT_TRUE(stored->picture == upright->picture)
        << test::FirstDifference(stored->picture, upright->picture);
  }
}

TEST(CodecJxl, MetadataKept) {
  PictureMetadata metadata;
  metadata.icc = SrgbIcc();
  // Makes sure there is a real profile to compare; two empty ones would be equal too.
  ASSERT_GT(metadata.icc.size(), 100u);
  metadata.exif = test::SmallExif(6);
  for (bool lossless : {false, true}) {
    EncodeOptions options;
    options.lossless = lossless;
    options.metadata = &metadata;
    const std::optional<Decoded> back = Decode(EncodeOrDie(test::Quadrants(64, 48), options));
    ASSERT_TRUE(back);
    // A lossy file holds a profile the library can name (as this one) as
    // its own colour space instead: then there is none to give back.
    if (lossless || !back->metadata.icc.empty()) {
      EXPECT_EQ(back->metadata.icc, metadata.icc);
    }
    EXPECT_EQ(back->metadata.exif, metadata.exif);
    // The Exif block comes back with its own orientation tag, untouched by decoding.
    EXPECT_EQ(ExifOrientation(back->metadata.exif), 6);
    test::ExpectQuadrants(back->picture, lossless ? 0 : 12);
  }
}

TEST(CodecJxl, CutFilesRefusedOrTakenLeniently) {
  PictureMetadata metadata;
  metadata.exif = test::SmallExif(3);
  EncodeOptions options;
  options.metadata = &metadata;
  // The first file is a bare codestream, the second a container because of its Exif, so the cuts
  // fall into both kinds of structure.
  for (const Bytes& file : {EncodeOrDie(test::RandomPicture(300, 200, 1)),
                            EncodeOrDie(test::RandomPicture(300, 200, 2), options)}) {
    for (std::size_t keep : {std::size_t{1}, std::size_t{9}, std::size_t{40}, file.size() / 2,
                             file.size() - 10, file.size() - 1}) {
      SCOPED_TRACE(keep);
      std::string why;
      EXPECT_FALSE(Decode(test::Cut(file, keep), {}, &why));
      EXPECT_EQ(why, "JPEG XL data end too early");
      DecodeOptions lenient;
      lenient.lenient = true;
      const std::optional<Decoded> taken = Decode(test::Cut(file, keep), lenient, &why);
      if (!taken) continue;  // nothing to take before the picture's size
      // A picture taken from a cut file has its full size, with a warning that carries the same
      // words as the strict refusal.
      EXPECT_EQ(taken->picture.Width(), 300);
      EXPECT_EQ(taken->picture.Height(), 200);
      EXPECT_EQ(taken->warning, "JPEG XL data end too early");
      EXPECT_TRUE(test::PaddingIsZero(taken->picture));
    }
  }
}

TEST(CodecJxl, OversizedPicturesRefused) {
  const Bytes file = EncodeOrDie(test::Quadrants());
  DecodeOptions small;
  // The limit is inclusive: the 16 x 12 picture has 192 pixels, refused at 191 and taken at 192.
  small.maxPixels = 16 * 12 - 1;
  std::string why;
  EXPECT_FALSE(Decode(file, small, &why));
  EXPECT_EQ(why, "picture too large (16 x 12)");
  small.maxPixels = 16 * 12;
  EXPECT_TRUE(Decode(file, small));

  // A codestream of a few bytes claiming 100000 x 100000: the size header
  // (not small, 30-bit height, ratio 0, 30-bit width), then default metadata.
  std::vector<bool> bits;
  // Appends the low n bits of v, lowest first, the order in which the codestream is read.
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bits.push_back((v >> i) & 1);
  };
  put(0, 1);
  put(3, 2);
  // Sizes are stored less one, so 99999 stands for 100000.
  put(99999, 30);
  put(0, 3);
  put(3, 2);
  put(99999, 30);
  put(1, 1);
  Bytes liar{0xFF, 0x0A};
  // The 69 bits make 9 bytes; the inner bound leaves the unused high bits of the last one zero.
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= bits[i + j] << j;
    liar.push_back(byte);
  }
  // Some bytes behind the header, so that the data does not stop right where the size has been
  // read.
  liar.resize(liar.size() + 16, 0);
  EXPECT_FALSE(Decode(liar, {}, &why));
  EXPECT_EQ(why, "picture too large (100000 x 100000)");
}

TEST(CodecJxl, SameBytesForAnyThreadCount) {
  const Picture photo = test::RandomPicture(300, 220, 3);
  for (bool lossless : {false, true}) {
    EncodeOptions options;
    options.lossless = lossless;
    // Decode goes in as a lambda because its default arguments would be lost through a function
    // pointer.
    test::ExpectSameForAnyThreadCount([&] { return EncodeOrDie(photo, options); },
                                      [](const Bytes& file) { return Decode(file); });
  }
}

TEST(CodecJxl, DamagedFilesRefusedWithoutNoise) {
  const Bytes file = EncodeOrDie(test::RandomPicture(64, 64, 4));
  // Damage starts behind the two marker bytes at the earliest, so the file is still recognised and
  // the harm is met further in.
  for (std::size_t at : {std::size_t{2}, std::size_t{3}, std::size_t{5}, file.size() / 3}) {
    Bytes damaged = file;
    // A xor with a value other than zero changes each byte it touches; the range is clipped at the
    // end of the file.
    for (std::size_t i = at; i < std::min(at + 16, damaged.size()); ++i) damaged[i] ^= 0xA5;
    std::string why;
    const std::optional<Decoded> decoded = Decode(damaged, {}, &why);
    // Damage may still leave something that decodes, so both outcomes are allowed: a refusal must
    // give a reason, a success must have pixels.
    if (!decoded)
      EXPECT_FALSE(why.empty());
    else
      EXPECT_EQ(decoded->picture.Width() * decoded->picture.Height() > 0, true);
  }
}

}  // namespace
}  // namespace rfx
