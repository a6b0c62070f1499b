// SPDX-License-Identifier: MIT
// GIF through giflib: the first frame drawn on its logical screen, filled
// around the frame with the background colour unless the frame has a
// transparent colour; transparent pixels are black. The frame's rows are read
// one by one straight into the screen's rows, interlaced ones where their
// pass puts them.
#include <gif_lib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "files/codec.h"
#include "files/reasons.h"

namespace rfx {

namespace {

constexpr char kEndTooEarly[] = "GIF data end too early";

struct Reader {
  FileBytes file;
  std::size_t at = 0;
  // giflib asked for bytes past the end (it may then report another error,
  // such as a missing screen descriptor for a cut colour table).
  bool ranOut = false;
};

int ReadBytes(GifFileType* gif, GifByteType* to, int wanted) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const std::size_t left = reader->file.size() - reader->at;
  const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
  std::memcpy(to, reader->file.data() + reader->at, count);
  reader->at += count;
  if (count < static_cast<std::size_t>(std::max(wanted, 0))) reader->ranOut = true;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

std::string ErrorReason(int code, const Reader& reader) {
  if (reader.ranOut || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON)
    return kEndTooEarly;
  const char* text = GifErrorString(code);
  if (!text || !*text) return "GIF data corrupt";
  // giflib's messages read "Failed to read from given file"; ours start
  // lower-case.
  std::string reason = text;
  reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// The row of the frame that its i-th line goes to: interlaced frames come
// in four passes, every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
int FrameRow(int line, int height, bool interlaced) {
  if (!interlaced) return line;
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int inPass =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (line < inPass) return kStart[pass] + line * kStep[pass];
    line -= inPass;
  }
  return height;
}

}  // namespace

bool LooksLikeGif(FileBytes head) {
  return head.size() >= 6 &&
         (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

std::optional<Decoded> DecodeGif(FileBytes file, const DecodeOptions& options, std::string* why) {
  Reader reader{file};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadBytes, &error));
  if (!gif) return SetWhy(why, ErrorReason(error, reader)), std::nullopt;
  const int width = gif->SWidth;
  const int height = gif->SHeight;
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  if (width <= 0 || height <= 0) return SetWhy(why, "GIF screen of no size"), std::nullopt;
  if (pixels > options.maxPixels) return SetWhy(why, TooLargeReason(width, height)), std::nullopt;
  // A code of w bits (3 to 12) stands for at most 2^w pixels: at most
  // 4096 / 12 pixels a bit.
  const std::int64_t left = static_cast<std::int64_t>(file.size() - reader.at);
  if (pixels > left * 8 * 4096 / 12)
    return SetWhy(why, "GIF data too short for " + std::to_string(width) + " x " +
                           std::to_string(height)),
           std::nullopt;

  // Up to the first frame, taking its transparent colour on the way.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
      return SetWhy(why, ErrorReason(gif->Error, reader)), std::nullopt;
    if (record == TERMINATE_RECORD_TYPE)
      return SetWhy(why, "GIF file without a frame"), std::nullopt;
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
      return SetWhy(why, ErrorReason(gif->Error, reader)), std::nullopt;
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
        return SetWhy(why, ErrorReason(gif->Error, reader)), std::nullopt;
    }
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
    return SetWhy(why, ErrorReason(gif->Error, reader)), std::nullopt;

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  // Index to blue-green-red; indices past the table and the transparent
  // one are black.
  std::uint8_t palette[256][3] = {};
  if (map) {
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
      if (i == transparent) continue;
      palette[i][0] = map->Colors[i].Blue;
      palette[i][1] = map->Colors[i].Green;
      palette[i][2] = map->Colors[i].Red;
    }
  }

  // The part of the frame on the screen.
  const int x0 = std::clamp(frame.Left, 0, width);
  const int x1 = std::clamp(frame.Left + std::max(frame.Width, 0), 0, width);
  const int y0 = std::clamp(frame.Top, 0, height);
  const int y1 = std::clamp(frame.Top + std::max(frame.Height, 0), 0, height);
  // Around the frame, the screen's background colour from the global
  // table; black when the frame has a transparent colour (the screen
  // shows through it, as through the frame's own transparent pixels).
  std::uint8_t background[3] = {};
  const ColorMapObject* global = gif->SColorMap;
  const int backgroundIndex = gif->SBackGroundColor;
  if (global && transparent == NO_TRANSPARENT_COLOR && backgroundIndex < global->ColorCount) {
    background[0] = global->Colors[backgroundIndex].Blue;
    background[1] = global->Colors[backgroundIndex].Green;
    background[2] = global->Colors[backgroundIndex].Red;
  }
  const bool covers = x0 == 0 && y0 == 0 && x1 == width && y1 == height;
  const bool blackAround = !background[0] && !background[1] && !background[2];
  Decoded decoded;
  decoded.picture =
      covers || !blackAround ? Picture::ForOverwrite(width, height) : Picture(width, height);
  Picture& picture = decoded.picture;
  if (!covers && !blackAround)
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x) std::memcpy(picture.pixels.At(x, r), background, 3);

  std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(frame.Width, 1)));
  std::vector<bool> drawn(static_cast<std::size_t>(height), false);
  // Non-interlaced lines past the screen's bottom need not be read.
  const int lines = frame.Interlace ? frame.Height : std::min(frame.Height, height - frame.Top);
  for (int i = 0; i < lines; ++i) {
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) {
      const std::string reason = ErrorReason(gif->Error, reader);
      if (!options.lenient) return SetWhy(why, reason), std::nullopt;
      decoded.warning = reason;
      break;
    }
    const int y = frame.Top + FrameRow(i, frame.Height, frame.Interlace);
    if (y < 0 || y >= height) continue;
    std::uint8_t* row = picture.pixels.Row(height - 1 - y);
    for (int x = x0; x < x1; ++x) std::memcpy(row + 3 * x, palette[line[x - frame.Left]], 3);
    drawn[y] = true;
  }
  // The frame's rows that never came, black.
  if (!decoded.warning.empty())
    for (int y = y0; y < y1; ++y)
      if (!drawn[y])
        std::memset(picture.pixels.At(x0, height - 1 - y), 0,
                    3 * static_cast<std::size_t>(x1 - x0));
  return decoded;
}

}  // namespace rfx
