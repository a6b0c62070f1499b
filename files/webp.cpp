// SPDX-License-Identifier: MIT
// WebP through libwebp. Opaque files decode straight into the picture's
// rows (blue-green-red, the library turning them bottom row first); files
// with alpha decode to blue-green-red-alpha and are laid over black. An
// animation gives its first frame where it lies on the canvas, the rest of
// the canvas black. ICC, EXIF and XMP come and go through the library's mux
// and demux.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "files/codec.h"
#include "files/orientation.h"
#include "files/reasons.h"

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

// Where an image goes on the picture: the whole picture for a still file,
// an animation's first frame where it lies on the canvas. Top counted from
// the top.
struct Region {
  int left, top, width, height;
};

std::uint8_t* RegionRow(Picture& picture, const Region& at, int y) {
  return picture.pixels.At(at.left, picture.Height() - 1 - (at.top + y));
}

// The region's rows from `rows` on (those never decoded), black.
void BlackFrom(Picture& picture, const Region& at, int rows) {
  for (int y = std::max(rows, 0); y < at.height; ++y)
    std::memset(RegionRow(picture, at, y), 0, 3 * static_cast<std::size_t>(at.width));
}

// Decodes with the given output: the library's status and the rows decoded
// from the top (all of them when the data is whole). Lenient: what the
// incremental decoder took before the data ended or went wrong.
struct Outcome {
  VP8StatusCode status;
  int rows;
};

Outcome DecodeInto(FileBytes data, WebPDecoderConfig& config, bool lenient) {
  const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
  if (status == VP8_STATUS_OK) return {status, config.input.height};
  if (!lenient) return {status, 0};
  std::unique_ptr<WebPIDecoder, IDecDeleter> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) return {status, 0};
  const VP8StatusCode again = WebPIUpdate(decoder.get(), data.data(), data.size());
  int rows = 0;
  if (!WebPIDecodedArea(decoder.get(), nullptr, nullptr, nullptr, &rows)) rows = 0;
  return {again == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status, rows};
}

// An image (a still file, or the data of an animation's frame) into its
// region of the picture: opaque ones straight into the picture's rows (the
// library flipping them to bottom first), others over black. Lenient: the
// rows never decoded black.
VP8StatusCode DecodeImage(FileBytes data, bool lenient, Picture& picture, const Region& at) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_OUT_OF_MEMORY;
  const VP8StatusCode found = WebPGetFeatures(data.data(), data.size(), &config.input);
  if (found != VP8_STATUS_OK) return found;
  if (config.input.width != at.width || config.input.height != at.height)
    return VP8_STATUS_BITSTREAM_ERROR;
  WebPDecBuffer& output = config.output;
  output.is_external_memory = 1;
  Outcome outcome;
  if (!config.input.has_alpha) {
    std::uint8_t* bottom = RegionRow(picture, at, at.height - 1);
    output.colorspace = MODE_BGR;
    output.u.RGBA.rgba = bottom;
    output.u.RGBA.stride = picture.pixels.stride;
    output.u.RGBA.size = static_cast<std::size_t>(picture.pixels.bytes.data() +
                                                  picture.pixels.bytes.size() - bottom);
    config.options.flip = 1;
    outcome = DecodeInto(data, config, lenient);
  } else {
    const std::size_t stride = 4 * static_cast<std::size_t>(at.width);
    PixelBytes bgra(stride * at.height);
    output.colorspace = MODE_BGRA;
    output.u.RGBA.rgba = bgra.data();
    output.u.RGBA.stride = static_cast<int>(stride);
    output.u.RGBA.size = bgra.size();
    outcome = DecodeInto(data, config, lenient);
    if (outcome.status == VP8_STATUS_OK || lenient)
      for (int y = 0; y < outcome.rows; ++y) {
        const std::uint8_t* from = bgra.data() + y * stride;
        std::uint8_t* to = RegionRow(picture, at, y);
        for (int x = 0; x < at.width; ++x) OverBlack(from + 4 * x, to + 3 * x);
      }
  }
  WebPFreeDecBuffer(&output);
  if (outcome.status != VP8_STATUS_OK && lenient) BlackFrom(picture, at, outcome.rows);
  return outcome.status;
}

void ReadMetadata(WebPDemuxer* demux, PictureMetadata& metadata) {
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    metadata.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    const std::uint8_t* bytes = chunk.chunk.bytes;
    std::size_t size = chunk.chunk.size;
    if (size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0) bytes += 6, size -= 6;
    metadata.exif.assign(bytes, bytes + size);
    metadata.orientation = ExifOrientation(metadata.exif);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux, "XMP ", 1, &chunk)) {
    metadata.xmp.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
}

}  // namespace

bool LooksLikeWebp(FileBytes head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

std::optional<Decoded> DecodeWebp(FileBytes file, const DecodeOptions& options, std::string* why) {
  WebPBitstreamFeatures features;
  const VP8StatusCode found = WebPGetFeatures(file.data(), file.size(), &features);
  if (found != VP8_STATUS_OK) return SetWhy(why, StatusReason(found)), std::nullopt;
  const int width = features.width;
  const int height = features.height;
  if (static_cast<std::int64_t>(width) * height > options.maxPixels)
    return SetWhy(why, TooLargeReason(width, height)), std::nullopt;

  // Every macroblock of lossy data takes at least one symbol of a fixed
  // probability 145/256 of the first partition (whether it is split into
  // 4 x 4 blocks), which costs the range coder over 0.8 bits: half a bit
  // a macroblock is a sound floor. Lossless data has no such floor.
  const std::int64_t macroblocks =
      static_cast<std::int64_t>((width + 15) / 16) * ((height + 15) / 16);
  if (features.format == 1 && !features.has_animation &&
      macroblocks > static_cast<std::int64_t>(file.size()) * 16 + 64)
    return SetWhy(why, "WebP data too short for " + std::to_string(width) + " x " +
                           std::to_string(height)),
           std::nullopt;

  // The chunks: metadata, and an animation's frames.
  const WebPData data{file.data(), file.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, &state));
  Decoded decoded;
  VP8StatusCode status = VP8_STATUS_OK;
  if (!features.has_animation) {
    decoded.picture = Picture::ForOverwrite(width, height);
    status = DecodeImage(file, options.lenient, decoded.picture, {0, 0, width, height});
  } else {
    // The first frame on a canvas that starts transparent: black.
    WebPIterator frame;
    if (!demux || !WebPDemuxGetFrame(demux.get(), 1, &frame))
      return SetWhy(why, state == WEBP_DEMUX_PARSE_ERROR || state == WEBP_DEMUX_DONE
                             ? kCorrupt
                             : kEndTooEarly),
             std::nullopt;
    const Region at{frame.x_offset, frame.y_offset, frame.width, frame.height};
    const FileBytes image(frame.fragment.bytes, frame.fragment.size);
    WebPDemuxReleaseIterator(&frame);
    if (at.left < 0 || at.top < 0 || at.width <= 0 || at.height <= 0 ||
        at.left + at.width > width || at.top + at.height > height)
      return SetWhy(why, kCorrupt), std::nullopt;
    const bool covers = at.width == width && at.height == height;
    decoded.picture = covers ? Picture::ForOverwrite(width, height) : Picture(width, height);
    status = DecodeImage(image, options.lenient, decoded.picture, at);
    // Frames after the first that never came.
    if (status == VP8_STATUS_OK && state != WEBP_DEMUX_DONE) status = VP8_STATUS_NOT_ENOUGH_DATA;
  }
  if (status != VP8_STATUS_OK) {
    if (!options.lenient) return SetWhy(why, StatusReason(status)), std::nullopt;
    decoded.warning = StatusReason(status);
  }
  if (demux) ReadMetadata(demux.get(), decoded.metadata);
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
  if (!metadata || (metadata->icc.empty() && metadata->exif.empty() && metadata->xmp.empty())) {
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
  if (ok && !metadata->xmp.empty()) {
    const WebPData xmp{metadata->xmp.data(), metadata->xmp.size()};
    ok = WebPMuxSetChunk(mux.get(), "XMP ", &xmp, 0) == WEBP_MUX_OK;
  }
  ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
  WebPMemoryWriterClear(&writer);
  if (!ok) return SetWhy(why, "WebP metadata could not be written"), false;
  out.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return true;
}

}  // namespace rfx
