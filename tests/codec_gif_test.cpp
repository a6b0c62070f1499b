// SPDX-License-Identifier: MIT
// The GIF codec: files made here with giflib's encoder (frames smaller than
// the screen, transparency, interlacing, local colour tables, several
// frames) against a plain drawing of the first frame on a black screen and
// against Qt's reader; cut files, lying screen sizes.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

#include "codec_check.h"
#include "files/codec.h"
#include "files/reasons.h"
#include "test_util.h"

namespace rfx {
namespace {

using test::Bytes;

// The cases below name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<GifColorType> local;  // empty: the global table
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<std::uint8_t> indices;  // rows top first
};

struct Gif {
  int width = 0, height = 0;
  std::vector<GifColorType> global;
  std::vector<Frame> frames;
  int background = 0;  // index in the global table
};

int Write(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

ColorMapObject* Table(const std::vector<GifColorType>& colors) {
  if (colors.empty()) return nullptr;
  int size = 2;
  while (size < static_cast<int>(colors.size())) size *= 2;
  std::vector<GifColorType> padded = colors;
  padded.resize(size, GifColorType{0, 0, 0});
  return GifMakeMapObject(size, padded.data());
}

// The lines of a frame in the order of its passes when interlaced.
std::vector<int> LineOrder(int height, bool interlaced) {
  std::vector<int> order;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
    for (int y = start; y < height; y += step) order.push_back(y);
  return order;
}

Bytes Make(const Gif& layout) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Write, &error);
  EXPECT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = Table(layout.global);
  EXPECT_EQ(EGifPutScreenDesc(gif, layout.width, layout.height, 8, layout.background, global),
            GIF_OK);
  GifFreeMapObject(global);
  for (const Frame& frame : layout.frames) {
    if (frame.transparent != NO_TRANSPARENT_COLOR) {
      GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block), GIF_OK);
    }
    ColorMapObject* local = Table(frame.local);
    EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                               frame.interlaced, local),
              GIF_OK);
    GifFreeMapObject(local);
    for (const int y : LineOrder(frame.height, frame.interlaced)) {
      std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                     frame.indices.begin() + (y + 1) * frame.width);
      EXPECT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
    }
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

// The first frame drawn on the screen, as the format defines it: the
// screen's background colour around it (black when the frame has a
// transparent colour), transparent pixels black.
Picture Drawn(const Gif& layout) {
  const Frame& frame = layout.frames.front();
  Picture picture(layout.width, layout.height);
  if (frame.transparent == NO_TRANSPARENT_COLOR &&
      layout.background < static_cast<int>(layout.global.size())) {
    const GifColorType& c = layout.global[layout.background];
    picture = test::FlatPicture(layout.width, layout.height, {c.Blue, c.Green, c.Red});
  }
  const std::vector<GifColorType>& colors = frame.local.empty() ? layout.global : frame.local;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const int index = frame.indices[y * frame.width + x];
      const int sx = frame.left + x, sy = frame.top + y;
      if (sx >= layout.width || sy >= layout.height) continue;
      std::uint8_t* p = picture.pixels.At(sx, layout.height - 1 - sy);
      if (index == frame.transparent || index >= static_cast<int>(colors.size())) {
        p[0] = p[1] = p[2] = 0;
        continue;
      }
      p[0] = colors[index].Blue, p[1] = colors[index].Green, p[2] = colors[index].Red;
    }
  return picture;
}

Frame Pattern(int left, int top, int width, int height, int colors) {
  Frame frame{left, top, width, height};
  for (int i = 0; i < width * height; ++i)
    frame.indices.push_back(static_cast<std::uint8_t>((i * 7 + i / width) % colors));
  return frame;
}

const std::vector<GifColorType> kGlobal = {{255, 0, 0},     {0, 255, 0},  {0, 0, 255},
                                           {255, 255, 255}, {10, 20, 30}, {200, 100, 50}};

struct Case {
  const char* name;
  Gif gif;
  // Qt fills around a frame with a local table in a colour of no table (it
  // takes the background colour from the local table before reading it):
  // plainly wrong, so Qt is not asked there.
  bool qtWrong = false;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"whole screen", {13, 9, kGlobal, {Pattern(0, 0, 13, 9, 6)}}});
  cases.push_back({"offset frame", {20, 15, kGlobal, {Pattern(3, 4, 9, 7, 6)}}});
  cases.push_back(
      {"offset frame on another background", {20, 15, kGlobal, {Pattern(3, 4, 9, 7, 6)}, 5}});
  Frame seeThrough = Pattern(2, 1, 5, 4, 6);
  seeThrough.transparent = 0;
  cases.push_back({"offset frame, background transparent", {9, 8, kGlobal, {seeThrough}}});
  seeThrough.transparent = 3;
  cases.push_back({"offset frame, other colour transparent", {9, 8, kGlobal, {seeThrough}}});
  Frame transparent = Pattern(0, 0, 11, 6, 6);
  transparent.transparent = 2;
  cases.push_back({"transparency", {11, 6, kGlobal, {transparent}}});
  Frame interlaced = Pattern(0, 0, 10, 21, 6);
  interlaced.interlaced = true;
  cases.push_back({"interlaced", {10, 21, kGlobal, {interlaced}}});
  Frame local = Pattern(1, 1, 8, 5, 4);
  local.local = {{1, 2, 3}, {90, 80, 70}, {0, 128, 255}, {33, 66, 99}};
  cases.push_back({"local table", {10, 7, kGlobal, {local}}, true});
  cases.push_back({"local table on the whole screen", {8, 5, kGlobal, {Pattern(0, 0, 8, 5, 4)}}});
  cases.back().gif.frames[0].local = local.local;
  cases.push_back(
      {"several frames", {12, 8, kGlobal, {Pattern(0, 0, 12, 8, 6), Pattern(2, 2, 5, 5, 3)}}});
  Frame past = Pattern(6, 3, 10, 10, 6);
  cases.push_back({"frame past the screen", {12, 8, kGlobal, {past}}});
  return cases;
}

TEST(GifCodec, LooksLike) {
  EXPECT_TRUE(LooksLikeGif(test::Fixture("gif-first-frame.gif")));
  EXPECT_FALSE(LooksLikeGif(test::Fixture("base.png")));
  const std::uint8_t gif86[] = {'G', 'I', 'F', '8', '6', 'a'};
  EXPECT_FALSE(LooksLikeGif(gif86));
}

TEST(GifCodec, FirstFrameOnBlackScreen) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Make(c.gif);
    std::string why;
    const std::optional<Decoded> decoded = DecodeGif(bytes, {}, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_TRUE(decoded->warning.empty());
    const Picture expected = Drawn(c.gif);
    EXPECT_EQ(decoded->picture, expected) << test::FirstDifference(expected, decoded->picture);
    // Qt gives the same.
    if (c.qtWrong) continue;
    const std::optional<Picture> qt = test::QtRead(bytes);
    ASSERT_TRUE(qt);
    EXPECT_EQ(decoded->picture, *qt) << test::FirstDifference(*qt, decoded->picture);
  }
}

TEST(GifCodec, FixturesDecodeAsQtDoes) {
  for (const char* name : {"gif-first-frame.gif", "gif-interlaced.gif", "gif-transparent.gif"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = test::Fixture(name);
    const std::optional<Decoded> ours = DecodeGif(bytes, {}, nullptr);
    const std::optional<Picture> qt = test::QtRead(bytes);
    ASSERT_TRUE(ours);
    ASSERT_TRUE(qt);
    EXPECT_EQ(ours->picture, *qt) << test::FirstDifference(*qt, ours->picture);
  }
}

TEST(GifCodec, CutFilesAreRefusedOrTakenInPart) {
  for (const bool interlaced : {false, true}) {
    Frame frame;
    frame.width = 40, frame.height = 40, frame.interlaced = interlaced;
    std::mt19937 gen(5);
    for (int i = 0; i < 1600; ++i) frame.indices.push_back(static_cast<std::uint8_t>(gen() % 6));
    const Gif gif{40, 40, kGlobal, {frame}};
    const Bytes whole = Make(gif);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    const std::optional<Decoded> part =
        test::ExpectRefusedThenTaken(DecodeGif, cut, "GIF data end too early");
    ASSERT_TRUE(part);
    const Picture expected = Drawn(gif);
    // The first rows came; the last did not, and are black.
    EXPECT_EQ(test::PixelAt(part->picture, 3, 0), test::PixelAt(expected, 3, 0));
    EXPECT_TRUE(test::BlackFrom(part->picture, 39));
  }
  // Cut inside the screen descriptor, the colour table, the frame's
  // descriptor.
  const Bytes whole = Make(Cases().front().gif);
  for (const std::size_t keep : {std::size_t{10}, std::size_t{20}, std::size_t{40}}) {
    std::string why;
    EXPECT_FALSE(DecodeGif(Bytes(whole.begin(), whole.begin() + keep), {}, &why)) << keep;
    EXPECT_EQ(why, "GIF data end too early") << keep;
  }
  // Not a GIF at all: giflib's own words.
  std::string why;
  EXPECT_FALSE(DecodeGif(test::Fixture("base.png"), {}, &why));
  EXPECT_EQ(why, "data is not in GIF format");
}

TEST(GifCodec, FileWithoutFrameIsRefused) {
  const Bytes bytes = Make({5, 5, kGlobal, {}});
  std::string why;
  EXPECT_FALSE(DecodeGif(bytes, {}, &why));
  EXPECT_EQ(why, "GIF file without a frame");
}

TEST(GifCodec, LyingScreenSizesAreRefusedQuickly) {
  Bytes bytes = Make({4, 4, kGlobal, {Pattern(0, 0, 4, 4, 6)}});
  bytes[6] = bytes[7] = bytes[8] = bytes[9] = 0xFF;  // 65535 x 65535
  test::ExpectLyingSizeRefused(DecodeGif, bytes, 65535, 65535,
                               "GIF data too short for 65535 x 65535");
}

}  // namespace
}  // namespace rfx
