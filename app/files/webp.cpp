// SPDX-License-Identifier: MIT
// WebP through libwebp. Opaque files decode straight into the picture's
// rows (blue-green-red, the library turning them bottom row first); files
// with alpha decode to blue-green-red-alpha and are laid over black. An
// animation gives its first frame on its canvas. ICC and EXIF come and go
// through the library's mux and demux.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/files/codec.h"
#include "app/files/orientation.h"
#include "app/files/reasons.h"

namespace rfx {

namespace {

constexpr char kEndTooEarly[] = "WebP data end too early";
constexpr char kCorrupt[] = "WebP data corrupt";

const char* StatusReason(VP8StatusCode status) {
  return status == VP8_STATUS_NOT_ENOUGH_DATA ? kEndTooEarly : kCorrupt;
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct IDecDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// One pixel of blue-green-red-alpha laid over black, with rounding.
inline void OverBlack(const std::uint8_t* bgra, std::uint8_t* bgr) {
  const unsigned a = bgra[3];
  bgr[0] = static_cast<std::uint8_t>((bgra[0] * a + 127) / 255);
  bgr[1] = static_cast<std::uint8_t>((bgra[1] * a + 127) / 255);
  bgr[2] = static_cast<std::uint8_t>((bgra[2] * a + 127) / 255);
}

// Rows of blue-green-red-alpha, top first, over black into the picture's
// rows from the top down.
void RowsOverBlack(const std::uint8_t* bgra, std::size_t stride, int rows, Picture& picture) {
  const int width = picture.Width();
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* from = bgra + y * stride;
    std::uint8_t* to = picture.pixels.Row(picture.Height() - 1 - y);
    for (int x = 0; x < width; ++x) OverBlack(from + 4 * x, to + 3 * x);
  }
}

// The rows below the first `rows` from the top, black.
void BlackBelow(Picture& picture, int rows) {
  const int left = picture.Height() - std::max(rows, 0);
  if (left > 0)
    std::memset(picture.pixels.Row(0), 0, static_cast<std::size_t>(left) * picture.pixels.stride);
}

void ReadMetadata(FileBytes file, bool partial, PictureMetadata& metadata) {
  const WebPData data{file.data(), file.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(partial ? WebPDemuxPartial(&data, nullptr)
                                                           : WebPDemux(&data));
  if (!demux) return;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    metadata.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    const std::uint8_t* bytes = chunk.chunk.bytes;
    std::size_t size = chunk.chunk.size;
    if (size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0) bytes += 6, size -= 6;
    metadata.exif.assign(bytes, bytes + size);
    metadata.orientation = ExifOrientation(metadata.exif);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
}

// The first frame of an animation on its canvas.
std::optional<Picture> FirstFrame(FileBytes file, std::int64_t maxPixels, std::string* why) {
  const WebPData data{file.data(), file.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return SetWhy(why, kCorrupt), std::nullopt;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
    return SetWhy(why, kCorrupt), std::nullopt;
  const int width = static_cast<int>(info.canvas_width);
  const int height = static_cast<int>(info.canvas_height);
  if (static_cast<std::int64_t>(width) * height > maxPixels)
    return SetWhy(why, TooLargeReason(width, height)), std::nullopt;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
    return SetWhy(why, kCorrupt), std::nullopt;
  Picture picture = Picture::ForOverwrite(width, height);
  RowsOverBlack(frame, 4 * static_cast<std::size_t>(width), height, picture);
  return picture;
}

// Decodes into the given output buffer: the rows decoded from the top
// (all of them when the file is whole) and the library's status. Lenient:
// what the incremental decoder took before the data ended or went wrong.
struct Outcome {
  VP8StatusCode status;
  int rows;
};

Outcome DecodeInto(FileBytes file, WebPDecoderConfig& config, bool lenient, int height) {
  const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
  if (status == VP8_STATUS_OK || !lenient) return {status, status == VP8_STATUS_OK ? height : 0};
  std::unique_ptr<WebPIDecoder, IDecDeleter> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) return {status, 0};
  const VP8StatusCode again = WebPIUpdate(decoder.get(), file.data(), file.size());
  int rows = 0;
  if (!WebPIDecodedArea(decoder.get(), nullptr, nullptr, nullptr, &rows)) rows = 0;
  return {again == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status, rows};
}

}  // namespace

bool LooksLikeWebp(FileBytes head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

std::optional<Decoded> DecodeWebp(FileBytes file, const DecodeOptions& options, std::string* why) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return SetWhy(why, kCorrupt), std::nullopt;
  const VP8StatusCode found = WebPGetFeatures(file.data(), file.size(), &config.input);
  if (found != VP8_STATUS_OK) return SetWhy(why, StatusReason(found)), std::nullopt;
  const int width = config.input.width;
  const int height = config.input.height;
  if (static_cast<std::int64_t>(width) * height > options.maxPixels)
    return SetWhy(why, TooLargeReason(width, height)), std::nullopt;

  // Every macroblock of lossy data takes at least one symbol of a fixed
  // probability 145/256 of the first partition (whether it is split into
  // 4 x 4 blocks), which costs the range coder over 0.8 bits: half a bit
  // a macroblock is a sound floor. Lossless data has no such floor.
  const std::int64_t macroblocks =
      static_cast<std::int64_t>((width + 15) / 16) * ((height + 15) / 16);
  if (config.input.format == 1 && !config.input.has_animation &&
      macroblocks > static_cast<std::int64_t>(file.size()) * 16 + 64)
    return SetWhy(why, "WebP data too short for " + std::to_string(width) + " x " +
                           std::to_string(height)),
           std::nullopt;

  Decoded decoded;
  if (config.input.has_animation) {
    std::optional<Picture> frame = FirstFrame(file, options.maxPixels, why);
    if (!frame) return std::nullopt;
    decoded.picture = std::move(*frame);
    ReadMetadata(file, false, decoded.metadata);
    return decoded;
  }

  decoded.picture = Picture::ForOverwrite(width, height);
  Picture& picture = decoded.picture;
  WebPDecBuffer& output = config.output;
  output.is_external_memory = 1;
  Outcome outcome;
  if (!config.input.has_alpha) {
    // Straight into the picture: the library flips the rows to bottom first.
    output.colorspace = MODE_BGR;
    output.u.RGBA.rgba = picture.pixels.bytes.data();
    output.u.RGBA.stride = picture.pixels.stride;
    output.u.RGBA.size = picture.pixels.bytes.size();
    config.options.flip = 1;
    outcome = DecodeInto(file, config, options.lenient, height);
    if (outcome.status != VP8_STATUS_OK && options.lenient) BlackBelow(picture, outcome.rows);
  } else {
    const std::size_t stride = 4 * static_cast<std::size_t>(width);
    PixelBytes bgra(stride * height);
    output.colorspace = MODE_BGRA;
    output.u.RGBA.rgba = bgra.data();
    output.u.RGBA.stride = static_cast<int>(stride);
    output.u.RGBA.size = bgra.size();
    outcome = DecodeInto(file, config, options.lenient, height);
    if (outcome.status == VP8_STATUS_OK || options.lenient) {
      RowsOverBlack(bgra.data(), stride, std::max(outcome.rows, 0), picture);
      if (outcome.status != VP8_STATUS_OK) BlackBelow(picture, outcome.rows);
    }
  }
  WebPFreeDecBuffer(&output);
  if (outcome.status != VP8_STATUS_OK) {
    if (!options.lenient) return SetWhy(why, StatusReason(outcome.status)), std::nullopt;
    decoded.warning = StatusReason(outcome.status);
  }
  ReadMetadata(file, !decoded.warning.empty(), decoded.metadata);
  return decoded;
}

bool EncodeWebp(const Picture& picture, const EncodeOptions& options,
                std::vector<std::uint8_t>& out, std::string* why) {
  const int width = picture.Width();
  const int height = picture.Height();
  if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    return SetWhy(why, "picture too large for WebP (" + std::to_string(width) + " x " +
                           std::to_string(height) + ")"),
           false;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return SetWhy(why, "WebP encoder unavailable"), false;
  config.quality = static_cast<float>(options.quality > 0 ? std::min(options.quality, 100) : 75);
  config.lossless = options.lossless ? 1 : 0;
  config.thread_level = 1;
  if (!WebPValidateConfig(&config)) return SetWhy(why, "WebP settings refused"), false;

  WebPPicture source;
  if (!WebPPictureInit(&source)) return SetWhy(why, "WebP encoder unavailable"), false;
  source.use_argb = config.lossless;
  source.width = width;
  source.height = height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  source.writer = WebPMemoryWrite;
  source.custom_ptr = &writer;
  // The top row first: the last row of memory, stepping backwards.
  const bool imported =
      WebPPictureImportBGR(&source, picture.pixels.Row(height - 1), -picture.pixels.stride) != 0;
  const bool encoded = imported && WebPEncode(&config, &source) != 0;
  WebPPictureFree(&source);
  if (!encoded) {
    WebPMemoryWriterClear(&writer);
    return SetWhy(why, imported ? "WebP encoding failed" : "out of memory"), false;
  }

  const PictureMetadata* metadata = options.metadata;
  if (!metadata || (metadata->icc.empty() && metadata->exif.empty())) {
    out.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return true;
  }
  const WebPData image{writer.mem, writer.size};
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&image, 0));
  WebPData assembled{nullptr, 0};
  bool ok = mux != nullptr;
  if (ok && !metadata->icc.empty()) {
    const WebPData icc{metadata->icc.data(), metadata->icc.size()};
    ok = WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) == WEBP_MUX_OK;
  }
  if (ok && !metadata->exif.empty()) {
    const WebPData exif{metadata->exif.data(), metadata->exif.size()};
    ok = WebPMuxSetChunk(mux.get(), "EXIF", &exif, 0) == WEBP_MUX_OK;
  }
  ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
  WebPMemoryWriterClear(&writer);
  if (!ok) return SetWhy(why, "WebP metadata could not be written"), false;
  out.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return true;
}

}  // namespace rfx
