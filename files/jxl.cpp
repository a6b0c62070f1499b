// SPDX-License-Identifier: MIT
// JPEG XL through libjxl: a bare codestream or a container. The decoder
// hands rows of 8-bit red-green-blue(-alpha) to a callback that lays them
// straight into the picture's rows; the file's orientation is applied by the
// library when asked. Decoder and encoder run their parallel parts on
// oneTBB through a runner of our own.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "files/av_codecs.h"
#include "files/codec.h"
#include "files/reasons.h"
#include "files/rgb_rows.h"

namespace rfx {

namespace {

// libjxl's parallel runner on the task arena the call runs in: init learns
// how many threads there may be, each value of [start, end) is run once,
// with the arena slot of the thread running it as thread id.
JxlParallelRetCode RunOnTbb(void*, void* jxlOpaque, JxlParallelRunInit init,
                            JxlParallelRunFunction run, std::uint32_t start, std::uint32_t end) {
  const int threads = std::max(1, tbb::this_task_arena::max_concurrency());
  if (init(jxlOpaque, static_cast<std::size_t>(threads)) != 0) return JXL_PARALLEL_RET_RUNNER_ERROR;
  if (end <= start) return 0;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(start, end, 1),
                    [&](const tbb::blocked_range<std::uint32_t>& values) {
                      const int slot = tbb::this_task_arena::current_thread_index();
                      const std::size_t id =
                          slot >= 0 && slot < threads ? static_cast<std::size_t>(slot) : 0;
                      for (std::uint32_t v = values.begin(); v < values.end(); ++v)
                        run(jxlOpaque, v, id);
                    });
  return 0;
}

// Where the decoder's rows go.
struct Output {
  Picture* picture;
  int channels;
  bool premultiplied;
};

void TakeRow(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
  const Output& out = *static_cast<const Output*>(opaque);
  const int r = out.picture->Height() - 1 - static_cast<int>(y);
  RgbToBgr(static_cast<const std::uint8_t*>(pixels), out.channels, out.premultiplied, count,
           out.picture->pixels.At(static_cast<int>(x), r));
}

// The picture's size once the decoder has applied the orientation (or not).
bool Transposes(const JxlBasicInfo& info, bool keepOrientation) {
  return !keepOrientation && info.orientation >= JXL_ORIENT_TRANSPOSE;
}

}  // namespace

std::optional<JxlHeader> av::ReadJxlHeader(FileBytes start, std::string* why) {
  JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  JxlDecoder* dec = decoder.get();
  if (!dec || JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, start.data(), start.size()) != JXL_DEC_SUCCESS) {
    SetWhy(why, "out of memory");
    return std::nullopt;
  }
  // The input is left open: bytes that end before the header ask for more.
  const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
  JxlBasicInfo info{};
  if (status == JXL_DEC_BASIC_INFO && JxlDecoderGetBasicInfo(dec, &info) == JXL_DEC_SUCCESS) {
    const bool transposed = Transposes(info, false);
    return JxlHeader{transposed ? info.ysize : info.xsize, transposed ? info.xsize : info.ysize,
                     info.have_animation != 0};
  }
  SetWhy(why,
         status == JXL_DEC_NEED_MORE_INPUT ? "JPEG XL data end too early" : "JPEG XL data corrupt");
  return std::nullopt;
}

namespace {

// The bytes the decoder takes: all at once from memory, or from an open file
// a piece at a time, the bytes it has not used yet kept before the next
// piece.
class Input {
 public:
  explicit Input(FileBytes memory) : given_(memory) {}
  explicit Input(const OpenFile& file) : file_(file) {}

  // The first bytes; false when they cannot be read.
  bool Start(JxlDecoder* dec) {
    if (file_.fd < 0)
      return JxlDecoderSetInput(dec, given_.data(), given_.size()) == JXL_DEC_SUCCESS;
    return Next(dec, 0);
  }
  // More bytes after those the decoder has not used; false at the end of
  // the file.
  bool More(JxlDecoder* dec) {
    if (file_.fd < 0 || read_ >= file_.size) return false;
    return Next(dec, JxlDecoderReleaseInput(dec));
  }
  // The last left bytes given.
  const std::uint8_t* Tail(std::size_t left) const {
    return file_.fd < 0 ? given_.data() + given_.size() - left
                        : buffer_.data() + buffer_.size() - left;
  }

 private:
  static constexpr std::int64_t kPiece = 1 << 20;

  // The left bytes not used, then a piece as large as they are (so that a
  // long section is read in few pieces), at least kPiece.
  bool Next(JxlDecoder* dec, std::size_t left) {
    if (left > 0) std::memmove(buffer_.data(), buffer_.data() + buffer_.size() - left, left);
    const std::int64_t piece = std::min(
        std::max<std::int64_t>(kPiece, static_cast<std::int64_t>(left)), file_.size - read_);
    buffer_.resize(left + static_cast<std::size_t>(piece));
    std::size_t done = left;
    while (done < buffer_.size()) {
      const ssize_t n = ::pread(file_.fd, buffer_.data() + done, buffer_.size() - done,
                                static_cast<off_t>(read_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
      read_ += n;
    }
    return JxlDecoderSetInput(dec, buffer_.data(), buffer_.size()) == JXL_DEC_SUCCESS;
  }

  FileBytes given_;
  OpenFile file_;
  std::int64_t read_ = 0;
  PixelBytes buffer_;
};

std::optional<Decoded> DecodeFrom(Input& input, const DecodeOptions& options, std::string* why) {
  JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  JxlDecoder* dec = decoder.get();
  const bool keepOrientation = !options.autorotate;
  if (!dec ||
      JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                         JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetKeepOrientation(dec, keepOrientation ? JXL_TRUE : JXL_FALSE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetParallelRunner(dec, RunOnTbb, nullptr) != JXL_DEC_SUCCESS) {
    SetWhy(why, "out of memory");
    return std::nullopt;
  }
  if (!input.Start(dec)) {
    SetWhy(why, "cannot read the file");
    return std::nullopt;
  }
  // The input is left open: a file cut short then asks for more instead of
  // failing, which tells a cut file from a damaged one and lets the part
  // decoded so far be flushed. Once the image is whole the input is closed,
  // so that the boxes after it end where the file does.
  bool closed = false;

  Decoded decoded;
  JxlBasicInfo info{};
  bool haveInfo = false, haveImage = false;
  Output output{&decoded.picture, 3, false};
  // The first Exif box and the first XMP ("xml ") box, and the one being
  // filled.
  std::vector<std::uint8_t> exifBox, xmpBox;
  std::vector<std::uint8_t>* filling = nullptr;
  auto endBox = [&] {
    if (!filling) return;
    filling->resize(filling->size() - JxlDecoderReleaseBoxBuffer(dec));
    filling = nullptr;
  };

  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_ERROR) {
      SetWhy(why, haveImage ? "JPEG XL data corrupt after the image" : "JPEG XL data corrupt");
      return std::nullopt;
    }
    if (status == JXL_DEC_SUCCESS) break;
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      if (input.More(dec)) continue;
      if (haveImage && !closed) {
        const std::size_t left = JxlDecoderReleaseInput(dec);
        JxlDecoderSetInput(dec, input.Tail(left), left);
        JxlDecoderCloseInput(dec);
        closed = true;
        continue;
      }
      const std::string reason = "JPEG XL data end too early";
      if (!options.lenient || !haveInfo) {
        SetWhy(why, reason);
        return std::nullopt;
      }
      // What has been decoded so far, the rest black.
      if (!decoded.picture.pixels.Empty()) JxlDecoderFlushImage(dec);
      decoded.warning = reason;
      break;
    }
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) {
        SetWhy(why, "JPEG XL data corrupt");
        return std::nullopt;
      }
      const bool transposed = Transposes(info, keepOrientation);
      const std::int64_t width = transposed ? info.ysize : info.xsize;
      const std::int64_t height = transposed ? info.xsize : info.ysize;
      if (width * height > options.maxPixels || width > 0x7FFF'FFFF / 4) {
        SetWhy(why, TooLargeReason(width, height));
        return std::nullopt;
      }
      haveInfo = true;
      output.channels = info.alpha_bits > 0 ? 4 : 3;
      output.premultiplied = info.alpha_premultiplied != 0;
      decoded.metadata.orientation = keepOrientation ? static_cast<int>(info.orientation) : 1;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      // An ICC profile only when the file carries one, not for the named
      // colour spaces of its own.
      JxlColorEncoding named;
      std::size_t size = 0;
      if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                             &named) != JXL_DEC_SUCCESS &&
          JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) ==
              JXL_DEC_SUCCESS &&
          size > 0) {
        decoded.metadata.icc.resize(size);
        if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                           decoded.metadata.icc.data(), size) != JXL_DEC_SUCCESS)
          decoded.metadata.icc.clear();
      }
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      if (decoded.picture.pixels.Empty()) {
        const bool transposed = Transposes(info, keepOrientation);
        const int width = static_cast<int>(transposed ? info.ysize : info.xsize);
        const int height = static_cast<int>(transposed ? info.xsize : info.ysize);
        // A lenient decode may stop half way: the rows it never reaches are black.
        decoded.picture =
            options.lenient ? Picture(width, height) : Picture::ForOverwrite(width, height);
      }
      const JxlPixelFormat format{static_cast<std::uint32_t>(output.channels), JXL_TYPE_UINT8,
                                  JXL_NATIVE_ENDIAN, 0};
      if (JxlDecoderSetImageOutCallback(dec, &format, TakeRow, &output) != JXL_DEC_SUCCESS) {
        SetWhy(why, "JPEG XL data corrupt");
        return std::nullopt;
      }
    } else if (status == JXL_DEC_FULL_IMAGE) {
      // The first frame is the picture; the rest of an animation is left.
      // Boxes after it may still hold EXIF: go on to the end, but not
      // through the other frames of an animation.
      haveImage = true;
      if (info.have_animation) break;
    } else if (status == JXL_DEC_BOX) {
      endBox();
      JxlBoxType type;
      if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) == JXL_DEC_SUCCESS) {
        if (exifBox.empty() && std::memcmp(type, "Exif", 4) == 0) filling = &exifBox;
        if (xmpBox.empty() && std::memcmp(type, "xml ", 4) == 0) filling = &xmpBox;
      }
      if (filling) {
        filling->resize(4096);
        JxlDecoderSetBoxBuffer(dec, filling->data(), filling->size());
      }
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && filling) {
      const std::size_t left = JxlDecoderReleaseBoxBuffer(dec);
      const std::size_t filled = filling->size() - left;
      if (filling->size() > (std::size_t{64} << 20)) {
        SetWhy(why, filling == &exifBox ? "JPEG XL data corrupt: EXIF too large"
                                        : "JPEG XL data corrupt: XMP too large");
        return std::nullopt;
      }
      filling->resize(filling->size() * 2);
      JxlDecoderSetBoxBuffer(dec, filling->data() + filled, filling->size() - filled);
    }
  }
  endBox();
  decoded.metadata.xmp = std::move(xmpBox);
  if (decoded.picture.pixels.Empty()) {
    SetWhy(why, decoded.warning.empty() ? "JPEG XL data corrupt: no image" : decoded.warning);
    return std::nullopt;
  }
  // The EXIF box: a 32-bit offset to the TIFF header, then the header.
  if (exifBox.size() > 4) {
    const std::uint32_t offset = (std::uint32_t{exifBox[0]} << 24) |
                                 (std::uint32_t{exifBox[1]} << 16) |
                                 (std::uint32_t{exifBox[2]} << 8) | exifBox[3];
    if (offset < exifBox.size() - 4)
      decoded.metadata.exif.assign(exifBox.begin() + 4 + offset, exifBox.end());
  }
  return decoded;
}

}  // namespace

std::optional<Decoded> av::DecodeJxl(FileBytes file, const DecodeOptions& options,
                                     std::string* why) {
  Input input(file);
  return DecodeFrom(input, options, why);
}

std::optional<Decoded> av::DecodeJxl(const OpenFile& file, const DecodeOptions& options,
                                     std::string* why) {
  Input input(file);
  return DecodeFrom(input, options, why);
}

float av::JxlDistance(int quality) {
  // From 30 up the distance cjxl gives a quality: 90 is 1, 99 is 0.19. Below
  // 30 it grows ever faster, to the largest the library takes at 1.
  constexpr double kAt30 = 6.4, kLargest = 25;
  if (quality >= 30) return static_cast<float>(0.1 + (100 - std::min(quality, 100)) * 0.09);
  const double grown = std::pow(2.5, (30 - std::max(quality, 1)) / 5.0) - 1;
  return static_cast<float>(kAt30 + (kLargest - kAt30) * grown / (std::pow(2.5, 29 / 5.0) - 1));
}

bool av::EncodeJxl(const Picture& picture, const EncodeOptions& options,
                   std::vector<std::uint8_t>& out, std::string* why) {
  const int width = picture.Width(), height = picture.Height();
  if (width <= 0 || height <= 0) {
    SetWhy(why, "empty picture");
    return false;
  }
  const int quality = options.quality > 0 ? std::min(options.quality, 100) : 90;
  const bool lossless = options.lossless || quality >= 100;
  JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
  JxlEncoder* enc = encoder.get();
  auto fail = [&](const char* what) {
    SetWhy(why, std::string("JPEG XL encoding failed: ") + what);
    return false;
  };
  if (!enc || JxlEncoderSetParallelRunner(enc, RunOnTbb, nullptr) != JXL_ENC_SUCCESS)
    return fail("out of memory");

  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<std::uint32_t>(width);
  info.ysize = static_cast<std::uint32_t>(height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS) return fail("picture size");

  const PictureMetadata* metadata = options.metadata;
  if (metadata && !metadata->icc.empty()) {
    if (JxlEncoderSetICCProfile(enc, metadata->icc.data(), metadata->icc.size()) != JXL_ENC_SUCCESS)
      return fail("ICC profile not taken");
  } else {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS) return fail("colour space");
  }
  if (metadata && (!metadata->exif.empty() || !metadata->xmp.empty())) {
    if (JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS) return fail("metadata not taken");
    if (!metadata->exif.empty()) {
      // The EXIF box: a zero offset, then the TIFF structure.
      std::vector<std::uint8_t> box(4 + metadata->exif.size(), 0);
      std::copy(metadata->exif.begin(), metadata->exif.end(), box.begin() + 4);
      if (JxlEncoderAddBox(enc, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
        return fail("EXIF not taken");
    }
    if (!metadata->xmp.empty() &&
        JxlEncoderAddBox(enc, "xml ", metadata->xmp.data(), metadata->xmp.size(), JXL_FALSE) !=
            JXL_ENC_SUCCESS)
      return fail("XMP not taken");
    JxlEncoderCloseBoxes(enc);
  }

  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  if (!settings) return fail("out of memory");
  if (lossless) {
    if (JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS) return fail("lossless");
  } else {
    if (JxlEncoderSetFrameDistance(settings, JxlDistance(quality)) != JXL_ENC_SUCCESS)
      return fail("quality");
  }

  // Rows top first, red-green-blue, packed.
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  PixelBytes rgb(rowBytes * height);
  tbb::parallel_for(tbb::blocked_range<int>(0, height, 64),
                    [&](const tbb::blocked_range<int>& rows) {
                      for (int y = rows.begin(); y < rows.end(); ++y) {
                        const std::uint8_t* from = picture.pixels.Row(height - 1 - y);
                        std::uint8_t* to = rgb.data() + y * rowBytes;
                        for (int x = 0; x < width; ++x, from += 3, to += 3) {
                          to[0] = from[2];
                          to[1] = from[1];
                          to[2] = from[0];
                        }
                      }
                    });
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS)
    return fail("image not taken");
  JxlEncoderCloseInput(enc);
  PixelBytes().swap(rgb);

  out.assign(std::max<std::size_t>(4096, rowBytes * height / 8), 0);
  std::size_t done = 0;
  for (;;) {
    std::uint8_t* next = out.data() + done;
    std::size_t avail = out.size() - done;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
    done = out.size() - avail;
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) {
      out.clear();
      return fail("encoder error");
    }
    out.resize(out.size() * 2);
  }
  out.resize(done);
  return true;
}

}  // namespace rfx
