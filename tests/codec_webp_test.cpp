// SPDX-License-Identifier: MIT
// The WebP codec: lossless and lossy round trips, alpha laid over black,
// the first frame of an animation, ICC and EXIF kept, cut and damaged files
// refused or taken in part, lying sizes, the same bytes for any thread
// count, and the decoder against Qt's.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>

#include "codec_check.h"
#include "codec_util.h"
#include "files/codec.h"
#include "files/reasons.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bgr;
using test::Bytes;
using test::FirstDifference;
using test::FlatPicture;
using test::PixelAt;
using test::RandomPicture;

Bytes Encode(const Picture& picture, EncodeOptions options = {}) {
  Bytes out;
  std::string why;
  EXPECT_TRUE(EncodeWebp(picture, options, out, &why)) << why;
  return out;
}

std::optional<Decoded> Decode(const Bytes& bytes, DecodeOptions options = {},
                              std::string* why = nullptr) {
  return DecodeWebp(bytes, options, why);
}

// A smooth picture, so that lossy coding stays close to it.
Picture Smooth(int w, int h) {
  Picture picture(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.pixels.At(x, r);
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(r * 255 / h);
      p[2] = static_cast<std::uint8_t>(128 + (x - r) / 4);
    }
  return picture;
}

// Blue-green-red-alpha rows, top first, made into a lossless WebP.
Bytes LosslessBgra(const std::vector<std::uint8_t>& bgra, int w, int h) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), w, h, 4 * w, &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

TEST(WebpCodec, LooksLike) {
  EXPECT_TRUE(LooksLikeWebp(test::Fixture("webp-lossy.webp")));
  EXPECT_FALSE(LooksLikeWebp(test::Fixture("base.png")));
  const std::uint8_t riffOther[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_FALSE(LooksLikeWebp(riffOther));
}

TEST(WebpCodec, LosslessRoundTripIsExact) {
  for (const auto& [w, h] : {std::pair{1, 1}, {37, 23}, {64, 3}}) {
    const Picture picture = RandomPicture(w, h, 7 + w);
    EncodeOptions options;
    options.lossless = true;
    const std::optional<Decoded> back = Decode(Encode(picture, options));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->picture, picture) << FirstDifference(picture, back->picture);
    EXPECT_TRUE(back->warning.empty());
  }
}

TEST(WebpCodec, LossyRoundTripIsClose) {
  const Picture picture = Smooth(61, 40);
  EncodeOptions options;
  options.quality = 95;
  const std::optional<Decoded> back = Decode(Encode(picture, options));
  ASSERT_TRUE(back);
  EXPECT_LE(test::MaxDifference(back->picture, picture), 24);
  // A lower quality makes a smaller file.
  options.quality = 10;
  EXPECT_LT(Encode(picture, options).size(), Encode(picture).size());
}

TEST(WebpCodec, AlphaIsLaidOverBlack) {
  const int w = 7, h = 3;
  std::vector<std::uint8_t> bgra(4 * w * h);
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = static_cast<std::uint8_t>(i * 3), bgra[i + 1] = 200, bgra[i + 2] = 255;
    bgra[i + 3] = static_cast<std::uint8_t>(i * 37 % 256 | 1);
  }
  const std::optional<Decoded> decoded = Decode(LosslessBgra(bgra, w, h));
  ASSERT_TRUE(decoded);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = bgra.data() + 4 * (y * w + x);
      const Bgr expected{(p[0] * p[3] + 127) / 255, (p[1] * p[3] + 127) / 255,
                         (p[2] * p[3] + 127) / 255};
      EXPECT_EQ(PixelAt(decoded->picture, x, y), expected) << x << ", " << y;
    }
}

// An animation on a 10 x 8 canvas: a 5 x 3 red frame at (2, 4), then the
// whole canvas blue.
Bytes Animation() {
  WebPMux* mux = WebPMuxNew();
  EXPECT_NE(mux, nullptr);
  EncodeOptions lossless;
  lossless.lossless = true;
  const Bytes red = Encode(FlatPicture(5, 3, {0, 0, 255}), lossless);
  const Bytes blue = Encode(FlatPicture(10, 8, {255, 0, 0}), lossless);
  WebPMuxFrameInfo frame{};
  frame.id = WEBP_CHUNK_ANMF;
  frame.duration = 100;
  frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
  frame.blend_method = WEBP_MUX_NO_BLEND;
  frame.bitstream = {red.data(), red.size()};
  frame.x_offset = 2, frame.y_offset = 4;
  EXPECT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
  frame.bitstream = {blue.data(), blue.size()};
  frame.x_offset = frame.y_offset = 0;
  EXPECT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
  const WebPMuxAnimParams params{0, 0};
  EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
  EXPECT_EQ(WebPMuxSetCanvasSize(mux, 10, 8), WEBP_MUX_OK);
  WebPData assembled;
  EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  const Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return bytes;
}

TEST(WebpCodec, AnimationGivesItsFirstFrameOnItsCanvas) {
  const Bytes bytes = Animation();
  Picture expected(10, 8);
  for (int y = 4; y < 7; ++y)
    for (int x = 2; x < 7; ++x) expected.pixels.At(x, 7 - y)[2] = 255;
  const std::optional<Decoded> decoded = Decode(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->picture, expected) << FirstDifference(expected, decoded->picture);
  // (Qt leaves the canvas around a first frame smaller than it unset: its
  // pixels there change from run to run, so it is not asked.)

  // Cut in the second frame: refused, or the first frame with a warning.
  const std::optional<Decoded> part = test::ExpectRefusedThenTaken(
      DecodeWebp, Bytes(bytes.begin(), bytes.end() - 10), "WebP data end too early");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->picture, expected);
}

// An animation's canvas may be wider than a WebP image: it decodes, and
// the encoder refuses it.
TEST(WebpCodec, CanvasWiderThanAnImage) {
  std::string why;
  const std::optional<Decoded> decoded =
      DecodeWebp(test::Fixture("webp-wide-canvas.webp"), {}, &why);
  ASSERT_TRUE(decoded) << why;
  EXPECT_EQ(decoded->picture.Width(), 47368);
  EXPECT_EQ(decoded->picture.Height(), 6);
  Bytes out;
  EXPECT_FALSE(EncodeWebp(decoded->picture, {}, out, &why));
  EXPECT_EQ(why, "picture too large for WebP (47368 x 6)");
}

TEST(WebpCodec, MetadataIsKept) {
  PictureMetadata metadata;
  metadata.icc = {1, 2, 3, 4, 5, 6, 7};
  metadata.exif = test::SmallExif(6);
  EncodeOptions options;
  options.metadata = &metadata;
  for (const bool lossless : {false, true}) {
    options.lossless = lossless;
    const std::optional<Decoded> back = Decode(Encode(Smooth(8, 8), options));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->metadata.icc, metadata.icc);
    EXPECT_EQ(back->metadata.exif, metadata.exif);
    EXPECT_EQ(back->metadata.orientation, 6);
  }
  // Without metadata, none comes back.
  const std::optional<Decoded> bare = Decode(Encode(Smooth(8, 8)));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->metadata.HasAny());
  EXPECT_EQ(bare->metadata.orientation, 1);
}

TEST(WebpCodec, ExifHeaderOfJpegIsDropped) {
  const Bytes image = Encode(Smooth(8, 8));
  const WebPData data{image.data(), image.size()};
  WebPMux* mux = WebPMuxCreate(&data, 1);
  ASSERT_NE(mux, nullptr);
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes tiff = test::SmallExif(3);
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  const WebPData chunk{exif.data(), exif.size()};
  ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
  WebPData assembled;
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  const Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  const std::optional<Decoded> decoded = Decode(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->metadata.exif, tiff);
  EXPECT_EQ(decoded->metadata.orientation, 3);
}

TEST(WebpCodec, CutFilesAreRefusedOrTakenInPart) {
  const Picture picture = RandomPicture(64, 64, 3);
  for (const bool lossless : {false, true}) {
    EncodeOptions encodeOptions;
    encodeOptions.lossless = lossless;
    const Bytes whole = Encode(picture, encodeOptions);
    const std::optional<Decoded> full = Decode(whole);
    ASSERT_TRUE(full);
    for (const std::size_t keep : {whole.size() * 3 / 4, whole.size() / 2, std::size_t{40}}) {
      SCOPED_TRACE(std::to_string(lossless) + " " + std::to_string(keep));
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
      const std::optional<Decoded> part =
          test::ExpectRefusedThenTaken(DecodeWebp, cut, "WebP data end too early");
      ASSERT_TRUE(part);
      EXPECT_EQ(part->picture.Width(), 64);
      EXPECT_EQ(part->picture.Height(), 64);
      // Rows decoded match the whole file's; the bottom rows are black.
      EXPECT_TRUE(test::BlackFrom(part->picture, 63));
      if (keep == whole.size() * 3 / 4) {
        EXPECT_EQ(PixelAt(part->picture, 5, 0), PixelAt(full->picture, 5, 0));
      }
    }
  }
}

TEST(WebpCodec, DamagedFilesAreRefused) {
  const Bytes whole = Encode(RandomPicture(32, 32, 5));
  // The chunk's name, the frame's start code, its size (now far larger
  // than the data can hold).
  const std::pair<std::size_t, const char*> cases[] = {{12, "WebP data corrupt"},
                                                       {22, "WebP data corrupt"},
                                                       {26, "WebP data too short for 9605 x 9605"}};
  for (const auto& [at, reason] : cases) {
    Bytes bad = whole;
    for (std::size_t i = at; i < at + 4; ++i) bad[i] ^= 0xA5;
    std::string why;
    EXPECT_FALSE(Decode(bad, {}, &why)) << at;
    EXPECT_EQ(why, reason) << at;
  }
  std::string why;
  EXPECT_FALSE(Decode(Bytes{}, {}, &why));
  EXPECT_FALSE(why.empty());
}

TEST(WebpCodec, LyingSizesAreRefusedQuickly) {
  // A lossless header claiming 16384 x 16384 (its 14-bit fields, size less one, all ones)
  // followed by next to nothing.
  Bytes bytes = Encode(Smooth(4, 4), [] {
    EncodeOptions o;
    o.lossless = true;
    return o;
  }());
  ASSERT_EQ(std::memcmp(bytes.data() + 12, "VP8L", 4), 0);
  bytes[21] = 0xFF, bytes[22] = 0xFF, bytes[23] = 0xFF;
  bytes[24] = (bytes[24] & 0xF0) | 0x0F;
  test::ExpectLyingSizeRefused(DecodeWebp, bytes, 16384, 16384);
  // A lossy frame header claiming 16383 x 16383: each macroblock takes at
  // least some of the file.
  Bytes lossy = Encode(Smooth(4, 4));
  ASSERT_EQ(std::memcmp(lossy.data() + 12, "VP8 ", 4), 0);
  lossy[26] = lossy[28] = 0xFF, lossy[27] = lossy[29] = 0x3F;
  test::ExpectLyingSizeRefused(DecodeWebp, lossy, 16383, 16383,
                               "WebP data too short for 16383 x 16383");
}

TEST(WebpCodec, SameBytesForAnyThreadCount) {
  const Picture picture = RandomPicture(300, 200, 11);
  for (const bool lossless : {false, true}) {
    EncodeOptions options;
    options.lossless = lossless;
    Bytes one, two;
    tbb::task_arena(1).execute([&] { one = Encode(picture, options); });
    tbb::task_arena(2).execute([&] { two = Encode(picture, options); });
    EXPECT_EQ(one, two) << lossless;
  }
}

TEST(WebpCodec, DecodesAsQtDoes) {
  for (const char* name : {"webp-lossy.webp", "webp-lossless.webp", "webp-alpha.webp"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = test::Fixture(name);
    const std::optional<Decoded> ours = Decode(bytes);
    const std::optional<Picture> qt = test::QtRead(bytes);
    ASSERT_TRUE(ours);
    ASSERT_TRUE(qt);
    // Qt's lossy decoding upsamples the chroma a little differently.
    EXPECT_LE(test::MaxDifference(ours->picture, *qt), 3);
  }
}

}  // namespace
}  // namespace rfx
