// SPDX-License-Identifier: MIT
// AVIF through libavif: the first frame, converted by the library straight
// into the picture's rows (top row first, then the rows turned round), alpha
// laid over black by the library. The file's rotation and mirroring are
// told as the EXIF orientation that means the same. Written with whichever
// AV1 encoder the library was built with.
#include <avif/avif.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/av_codecs.h"
#include "files/codec.h"
#include "files/reasons.h"
#include "files/rgb_rows.h"

namespace rfx {

namespace {

struct AvifFree {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
  void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
  void operator()(avifImage* i) const { avifImageDestroy(i); }
};
template <class T>
using AvifPtr = std::unique_ptr<T, AvifFree>;

int Threads() { return std::max(1, tbb::this_task_arena::max_concurrency()); }

std::string FailureReason(avifResult result, const avifDiagnostics& diag) {
  if (result == AVIF_RESULT_TRUNCATED_DATA) return "AVIF data end too early";
  if (result == AVIF_RESULT_OUT_OF_MEMORY) return "out of memory";
  std::string reason = std::string("AVIF data corrupt: ") + avifResultToString(result);
  if (diag.error[0] != '\0') reason += std::string(" (") + diag.error + ")";
  return reason;
}

// The EXIF orientation of pixels stored so that turning them by irot (a
// quarter anticlockwise a time) and then mirroring them by imir shows them
// upright.
int OrientationOf(const avifImage& image) {
  const int turns = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle & 3 : 0;
  if (!(image.transformFlags & AVIF_TRANSFORM_IMIR)) {
    static constexpr int kTurned[] = {1, 8, 3, 6};
    return kTurned[turns];
  }
  // mode 1 exchanges left and right, mode 0 top and bottom.
  static constexpr int kMirroredLeftRight[] = {2, 7, 4, 5};
  static constexpr int kMirroredTopBottom[] = {4, 5, 2, 7};
  return image.imir.mode == 1 ? kMirroredLeftRight[turns] : kMirroredTopBottom[turns];
}

// An open file read where the library asks, one piece at a time into one
// buffer (the library copies what it keeps). While the file is parsed a
// piece is its boxes and metadata, after that a coded frame: no piece may
// be larger than those could be.
struct FilePieces {
  avifIO io{};
  int fd = -1;
  std::uint64_t mostPiece = 256 << 20;
  std::vector<std::uint8_t> buffer;
};

avifResult ReadPiece(avifIO* io, std::uint32_t flags, std::uint64_t offset, std::size_t size,
                     avifROData* out) {
  FilePieces& file = *static_cast<FilePieces*>(io->data);
  if (flags != 0 || offset > io->sizeHint) return AVIF_RESULT_IO_ERROR;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, io->sizeHint - offset));
  if (size > file.mostPiece) return AVIF_RESULT_IO_ERROR;
  file.buffer.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(file.fd, file.buffer.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVIF_RESULT_IO_ERROR;
    done += static_cast<std::size_t>(n);
  }
  out->data = file.buffer.data();
  out->size = size;
  return AVIF_RESULT_OK;
}

void DestroyPieces(avifIO* io) { delete static_cast<FilePieces*>(io->data); }

// Decodes the first frame of what the decoder reads: bytes in memory, or
// pieces of a file (pieces given).
std::optional<Decoded> DecodeFrom(FileBytes memory, FilePieces* pieces,
                                  const DecodeOptions& options, std::string* why) {
  AvifPtr<avifDecoder> decoder(avifDecoderCreate());
  if (!decoder) {
    SetWhy(why, "out of memory");
    return std::nullopt;
  }
  decoder->maxThreads = Threads();
  // Our own limit is checked once the file is parsed, before any pixel is
  // decoded, to tell the claimed size; the library's stays as large as it
  // goes.
  decoder->imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
  decoder->imageDimensionLimit = AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT;
  avifResult result = AVIF_RESULT_OK;
  if (pieces)
    avifDecoderSetIO(decoder.get(), &pieces->io);  // which it now owns
  else
    result = avifDecoderSetIOMemory(decoder.get(), memory.data(), memory.size());
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
  if (result != AVIF_RESULT_OK) {
    SetWhy(why, FailureReason(result, decoder->diag));
    return std::nullopt;
  }
  const std::int64_t claimedWidth = decoder->image->width, claimedHeight = decoder->image->height;
  if (claimedWidth * claimedHeight > options.maxPixels || claimedWidth > 0x7FFF'FFFF / 4) {
    SetWhy(why, TooLargeReason(claimedWidth, claimedHeight));
    return std::nullopt;
  }
  if (pieces)
    pieces->mostPiece = static_cast<std::uint64_t>(MostFileBytes(claimedWidth * claimedHeight));
  result = avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK) {
    SetWhy(why, FailureReason(result, decoder->diag));
    return std::nullopt;
  }
  const avifImage& image = *decoder->image;
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > options.maxPixels) {
    SetWhy(why, TooLargeReason(image.width, image.height));
    return std::nullopt;
  }

  Decoded decoded;
  decoded.picture = Picture::ForOverwrite(width, height);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  // Into a format without alpha, the library lays the colours over black.
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  rgb.pixels = decoded.picture.pixels.bytes.data();
  rgb.rowBytes = static_cast<std::uint32_t>(decoded.picture.pixels.stride);
  result = avifImageYUVToRGB(&image, &rgb);
  if (result != AVIF_RESULT_OK) {
    SetWhy(why, FailureReason(result, decoder->diag));
    return std::nullopt;
  }
  FlipRows(decoded.picture);

  PictureMetadata& metadata = decoded.metadata;
  metadata.icc.assign(image.icc.data, image.icc.data + image.icc.size);
  metadata.exif.assign(image.exif.data, image.exif.data + image.exif.size);
  metadata.xmp.assign(image.xmp.data, image.xmp.data + image.xmp.size);
  metadata.orientation = OrientationOf(image);
  return decoded;
}

}  // namespace

std::optional<Decoded> av::DecodeAvif(FileBytes file, const DecodeOptions& options,
                                      std::string* why) {
  return DecodeFrom(file, nullptr, options, why);
}

std::optional<Decoded> av::DecodeAvif(const OpenFile& file, const DecodeOptions& options,
                                      std::string* why) {
  auto* pieces = new FilePieces;
  pieces->fd = file.fd;
  pieces->io.destroy = DestroyPieces;
  pieces->io.read = ReadPiece;
  pieces->io.sizeHint = static_cast<std::uint64_t>(file.size);
  pieces->io.data = pieces;
  return DecodeFrom({}, pieces, options, why);
}

bool av::EncodeAvif(const Picture& picture, const EncodeOptions& options,
                    std::vector<std::uint8_t>& out, std::string* why) {
  const int width = picture.Width(), height = picture.Height();
  if (width <= 0 || height <= 0) {
    SetWhy(why, "empty picture");
    return false;
  }
  const int quality = options.quality > 0 ? std::min(options.quality, 100) : 50;
  AvifPtr<avifImage> image(avifImageCreate(
      width, height, 8, quality >= 90 ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420));
  AvifPtr<avifEncoder> encoder(avifEncoderCreate());
  if (!image || !encoder) {
    SetWhy(why, "out of memory");
    return false;
  }
  image->yuvRange = AVIF_RANGE_FULL;

  // The library reads rows top first; ours are bottom first.
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  PixelBytes topDown(rowBytes * height);
  tbb::parallel_for(
      tbb::blocked_range<int>(0, height, 64), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y < rows.end(); ++y)
          std::memcpy(topDown.data() + y * rowBytes, picture.pixels.Row(height - 1 - y), rowBytes);
      });
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  rgb.pixels = topDown.data();
  rgb.rowBytes = static_cast<std::uint32_t>(rowBytes);
  avifResult result = avifImageRGBToYUV(image.get(), &rgb);
  PixelBytes().swap(topDown);

  if (result == AVIF_RESULT_OK && options.metadata) {
    const PictureMetadata& metadata = *options.metadata;
    if (!metadata.icc.empty())
      avifImageSetProfileICC(image.get(), metadata.icc.data(), metadata.icc.size());
    if (!metadata.exif.empty())
      avifImageSetMetadataExif(image.get(), metadata.exif.data(), metadata.exif.size());
    if (!metadata.xmp.empty())
      avifImageSetMetadataXMP(image.get(), metadata.xmp.data(), metadata.xmp.size());
  }

  // Quality 100 is quantizer 0, quality 1 nearly the coarsest, 63.
  const int quantizer = ((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
  encoder->minQuantizer = quantizer;
  encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  encoder->speed = 6;
  encoder->maxThreads = Threads();
  // The same bytes for any number of threads: no threads within a row of
  // superblocks, and tiles chosen by the picture's size alone.
  avifEncoderSetCodecSpecificOption(encoder.get(), "row-mt", "0");
  encoder->tileColsLog2 = width >= 2048 ? 2 : width >= 1024 ? 1 : 0;
  encoder->tileRowsLog2 = height >= 2048 ? 1 : 0;
  avifRWData written = AVIF_DATA_EMPTY;
  if (result == AVIF_RESULT_OK) result = avifEncoderWrite(encoder.get(), image.get(), &written);
  if (result != AVIF_RESULT_OK) {
    avifRWDataFree(&written);
    std::string reason = std::string("AVIF encoding failed: ") + avifResultToString(result);
    if (encoder->diag.error[0] != '\0') reason += std::string(" (") + encoder->diag.error + ")";
    SetWhy(why, reason);
    return false;
  }
  out.assign(written.data, written.data + written.size);
  avifRWDataFree(&written);
  return true;
}

}  // namespace rfx
