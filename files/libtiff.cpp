// SPDX-License-Identifier: MIT
// TIFF through libtiff, for every kind our own reader leaves aside. The
// first directory is read through the library's RGBA interface, a band of
// rows at a time, as stored (its orientation left to the loader) and laid
// over black; writing makes 8-bit RGB strips of about 64 KB, compressed or
// not (deflate strips in parallel). The library's messages are caught per file and become the
// reason of a failure; its global handlers are silenced.
#include <tbb/parallel_for.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/pixel.h"
#include "files/codec.h"
#include "files/colour.h"
#include "files/reasons.h"
#include "files/tiff_metadata.h"

namespace rfx {

namespace {

constexpr char kEndTooEarly[] = "TIFF data end too early";

// Four samples 0, 0, 0, 255 in a pixel's memory: every ink.
const std::uint32_t kAllInks = [] {
  const std::uint8_t inks[4] = {0, 0, 0, 255};
  std::uint32_t pixel;
  std::memcpy(&pixel, inks, 4);
  return pixel;
}();

// The bytes of a file being read or written, and where the library is.
struct Stream {
  FileBytes file;                      // read from
  std::vector<std::uint8_t>* written;  // or written to
  std::uint64_t at = 0;
  std::string message;  // the library's first error
  OpenFile open;        // or read from this open file, where its fd is set
};

std::uint64_t StreamSize(const Stream& s) {
  if (s.open.fd >= 0) return static_cast<std::uint64_t>(s.open.size);
  return s.written ? s.written->size() : s.file.size();
}

tmsize_t ReadProc(thandle_t handle, void* to, tmsize_t wanted) {
  auto* s = static_cast<Stream*>(handle);
  if (s->written || wanted < 0) return 0;
  const std::uint64_t size = StreamSize(*s);
  std::uint64_t count = s->at >= size ? 0 : std::min<std::uint64_t>(size - s->at, wanted);
  if (s->open.fd >= 0) {
    // Only what the library asks for is read: no more of the file than
    // its directories and strips.
    auto* out = static_cast<std::uint8_t*>(to);
    std::uint64_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::pread(s->open.fd, out + done, count - done, static_cast<off_t>(s->at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    count = done;
  } else if (count) {
    std::memcpy(to, s->file.data() + s->at, count);
  }
  s->at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* from, tmsize_t count) {
  auto* s = static_cast<Stream*>(handle);
  if (!s->written || count < 0) return 0;
  const std::uint64_t end = s->at + static_cast<std::uint64_t>(count);
  std::vector<std::uint8_t>& out = *s->written;
  const auto* bytes = static_cast<const std::uint8_t*>(from);
  if (s->at == out.size()) {
    // The common case, strips one after another: appended, with no zeros
    // written first.
    out.insert(out.end(), bytes, bytes + count);
  } else {
    if (end > out.size()) out.resize(end);
    std::memcpy(out.data() + s->at, from, static_cast<std::size_t>(count));
  }
  s->at = end;
  return count;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<Stream*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  if (whence == SEEK_END) base = StreamSize(*s);
  s->at = base + offset;
  return s->at;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return StreamSize(*static_cast<Stream*>(handle)); }

// Never mapped: the library reads a file it has mapped otherwise than one
// it reads (a damaged strip count is refused in one and estimated in the
// other), and a file read a piece at a time cannot be mapped safely (one cut
// short while it is read would end the process). Bytes in memory are read
// as a file is, so that both give the same picture.
int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<Stream*>(user);
  if (s->message.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    s->message = text;
  }
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The library's global handlers print to standard error: none.
void SilenceGlobalHandlers() {
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TiffCloser> Open(Stream& stream, const char* mode, tmsize_t maxAlloc) {
  SilenceGlobalHandlers();
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &stream);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxAlloc);
  return std::unique_ptr<TIFF, TiffCloser>(
      TIFFClientOpenExt("memory", mode, &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                        MapProc, UnmapProc, options.get()));
}

// The library's messages about data that ends too soon, and the others.
std::string ReadReason(const std::string& message) {
  static constexpr const char* kShort[] = {"Read error",   "Not enough data", "Cannot read",
                                           "Can not read", "Seek error",      "end of file",
                                           "EOF"};
  for (const char* text : kShort)
    if (message.find(text) != std::string::npos) return kEndTooEarly;
  return message.empty() ? "TIFF data corrupt" : "TIFF data corrupt: " + message;
}

struct RgbaCloser {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// The most the image's samples can take of the file's bytes, per byte, for
// the compressions that bound it; 0 where it is unbounded.
double MostExpansion(int compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:  // 2 bytes give at most 128
      return 64;
    case COMPRESSION_LZW:  // a code of 9 bits or more gives at most 4096 bytes
      return 4096.0 * 8 / 9;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:  // deflate's own limit
      return 1032;
    default:
      return 0;
  }
}

// The library's routine for 8-bit contiguous CMYK, but keeping the four
// samples as stored, in the memory of each 32-bit pixel, for Little CMS.
void PutCmykAsStored(TIFFRGBAImage* image, std::uint32_t* to, std::uint32_t, std::uint32_t,
                     std::uint32_t w, std::uint32_t h, std::int32_t fromSkew, std::int32_t toSkew,
                     unsigned char* from) {
  const int step = image->samplesperpixel;
  for (; h > 0; --h, to += toSkew, from += fromSkew * step)
    for (std::uint32_t x = 0; x < w; ++x, ++to, from += step) std::memcpy(to, from, 4);
}

void ReadMetadata(TIFF* tif, PictureMetadata& metadata) {
  std::uint32_t count = 0;
  void* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &profile) && profile && count) {
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    metadata.icc.assign(bytes, bytes + count);
  }
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  const double perInch = unit == RESUNIT_INCH ? 1 : unit == RESUNIT_CENTIMETER ? 2.54 : 0;
  float x = 0, y = 0;
  if (perInch > 0 && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && std::isfinite(x) && x > 0)
    metadata.xDpi = x * perInch;
  if (perInch > 0 && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && std::isfinite(y) && y > 0)
    metadata.yDpi = y * perInch;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  metadata.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Rows [top, top + rows) of the picture, counted from the top, as
// red-green-blue rows; with the horizontal predictor, each sample less the
// one before it in its row.
void PackStrip(const Picture& picture, int top, int rows, bool predict, std::uint8_t* to) {
  const int width = picture.Width();
  const int height = picture.Height();
  for (int r = 0; r < rows; ++r, to += 3 * static_cast<std::size_t>(width)) {
    const std::uint8_t* from = picture.pixels.Row(height - 1 - (top + r));
    SwapRedAndBlue(from, to, width);
    if (predict)
      for (int i = 3 * width - 1; i >= 3; --i) to[i] = static_cast<std::uint8_t>(to[i] - to[i - 3]);
  }
}

// Deflate strips are independent zlib streams: compressed in parallel,
// written in order, so the file is the same for any number of threads.
bool WriteDeflateStrips(TIFF* tif, const Picture& picture, int rowsPerStrip) {
  const int height = picture.Height();
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(picture.Width());
  const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<std::vector<std::uint8_t>> packed(static_cast<std::size_t>(strips));
  std::atomic<bool> failed{false};
  tbb::parallel_for(0, strips, [&](int index) {
    const int top = index * rowsPerStrip;
    const int rows = std::min(rowsPerStrip, height - top);
    std::vector<std::uint8_t> raw(rows * rowBytes);
    PackStrip(picture, top, rows, true, raw.data());
    std::vector<std::uint8_t>& out = packed[static_cast<std::size_t>(index)];
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
      failed = true;
    out.resize(size);
  });
  if (failed) return false;
  for (int index = 0; index < strips; ++index) {
    std::vector<std::uint8_t>& out = packed[static_cast<std::size_t>(index)];
    if (TIFFWriteRawStrip(tif, static_cast<std::uint32_t>(index), out.data(),
                          static_cast<tmsize_t>(out.size())) < 0)
      return false;
  }
  return true;
}

}  // namespace

bool LooksLikeLibTiff(FileBytes head) {
  if (head.size() < 4) return false;
  const std::uint8_t* b = head.data();
  return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
         (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

namespace {

// Decodes the first directory of the stream's file, from memory or from an
// open file.
std::optional<Decoded> Decode(Stream& stream, const DecodeOptions& options, std::string* why) {
  // Strip buffers of a picture within the limit, and then some.
  const tmsize_t maxAlloc =
      static_cast<tmsize_t>(std::min<std::int64_t>(options.maxPixels, 1LL << 32) * 8 + (64 << 20));
  auto tif = Open(stream, "r", maxAlloc);
  if (!tif) return SetWhy(why, ReadReason(stream.message)), std::nullopt;

  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) return SetWhy(why, "TIFF picture of no size"), std::nullopt;
  if (static_cast<double>(width) * height > static_cast<double>(options.maxPixels) ||
      width > 0x7fffffffu || height > 0x7fffffffu)
    return SetWhy(why, TooLargeReason(width, height)), std::nullopt;
  std::uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  const double sampleBytes = static_cast<double>(width) * height * bits * samples / 8;
  if (const double most = MostExpansion(compression);
      most > 0 && sampleBytes > static_cast<double>(StreamSize(stream)) * most)
    return SetWhy(why, "TIFF data too short for " + std::to_string(width) + " x " +
                           std::to_string(height)),
           std::nullopt;

  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    // "Sorry, can not handle images with ..."
    std::string reason = stream.message.empty() ? message : stream.message;
    if (reason.rfind("Sorry, ", 0) == 0) reason.erase(0, 7);
    return SetWhy(why, "TIFF kind not supported: " + reason), std::nullopt;
  }
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif.get(), 1, message))
    return SetWhy(why, ReadReason(stream.message.empty() ? message : stream.message)), std::nullopt;
  std::unique_ptr<TIFFRGBAImage, RgbaCloser> ending(&image);
  // As stored, top row first: the loader applies the orientation.
  image.orientation = ORIENTATION_TOPLEFT;
  image.req_orientation = ORIENTATION_TOPLEFT;
  // Grey with unassociated alpha comes out as it is; colour comes
  // premultiplied (associated as stored, unassociated by the library).
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const bool overBlack =
      image.alpha == EXTRASAMPLE_UNASSALPHA &&
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);

  Decoded decoded;
  ReadMetadata(tif.get(), decoded.metadata);
  // CMYK through its profile into sRGB, which the picture then says;
  // 8-bit contiguous samples are taken as stored for that. The library's
  // plain conversion serves the others.
  std::unique_ptr<CmykToSrgb> cmyk;
  if (photometric == PHOTOMETRIC_SEPARATED) {
    if (image.isContig && image.bitspersample == 8 && image.samplesperpixel >= 4)
      cmyk = CmykToSrgb::For(decoded.metadata.icc, false);
    if (cmyk)
      image.put.contig = PutCmykAsStored;
    else
      decoded.notice = kCmykWithoutProfile;
    decoded.metadata.icc = cmyk ? SrgbProfile() : std::vector<std::uint8_t>();
  }
  decoded.picture = Picture::ForOverwrite(static_cast<int>(width), static_cast<int>(height));
  Picture& picture = decoded.picture;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  // Bands of about 16 MB of packed samples.
  const int bandRows = std::clamp((16 << 20) / (4 * w), 1, h);
  // Unset: the library writes every sample of a band it reads whole.
  const std::size_t bandSize = static_cast<std::size_t>(bandRows) * w;
  const std::unique_ptr<std::uint32_t[]> band(new std::uint32_t[bandSize]);
  for (int top = 0; top < h; top += bandRows) {
    const int rows = std::min(bandRows, h - top);
    // Black for what is not read: no light, or every ink.
    if (options.lenient) std::fill_n(band.get(), bandSize, cmyk ? kAllInks : 0u);
    image.row_offset = top;
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, band.get(), width, static_cast<std::uint32_t>(rows))) {
      const std::string reason = ReadReason(stream.message);
      if (!options.lenient) return SetWhy(why, reason), std::nullopt;
      if (decoded.warning.empty()) decoded.warning = reason;
    }
    for (int r = 0; r < rows; ++r) {
      const std::uint32_t* from = band.get() + static_cast<std::size_t>(r) * w;
      std::uint8_t* to = picture.pixels.Row(h - 1 - (top + r));
      if (cmyk) {
        cmyk->Row(reinterpret_cast<const std::uint8_t*>(from), w, to);
        continue;
      }
      for (int x = 0; x < w; ++x, to += 3) {
        const std::uint32_t p = from[x];
        unsigned red = TIFFGetR(p), green = TIFFGetG(p), blue = TIFFGetB(p);
        if (overBlack) {
          const unsigned a = TIFFGetA(p);
          red = (red * a + 127) / 255, green = (green * a + 127) / 255,
          blue = (blue * a + 127) / 255;
        }
        to[0] = static_cast<std::uint8_t>(blue);
        to[1] = static_cast<std::uint8_t>(green);
        to[2] = static_cast<std::uint8_t>(red);
      }
    }
  }
  PictureMetadata directory =
      stream.open.fd >= 0 ? ReadTiffMetadata(stream.open) : ReadTiffMetadata(stream.file);
  decoded.metadata.exif = std::move(directory.exif);
  decoded.metadata.xmp = std::move(directory.xmp);
  decoded.metadata.iptc = std::move(directory.iptc);
  return decoded;
}

}  // namespace

std::optional<Decoded> DecodeLibTiff(FileBytes file, const DecodeOptions& options,
                                     std::string* why) {
  Stream stream{file, nullptr, 0, {}, {}};
  return Decode(stream, options, why);
}

std::optional<Decoded> DecodeLibTiff(const OpenFile& file, const DecodeOptions& options,
                                     std::string* why) {
  Stream stream{{}, nullptr, 0, {}, file};
  return Decode(stream, options, why);
}

bool EncodeLibTiff(const Picture& picture, const EncodeOptions& options,
                   std::vector<std::uint8_t>& out, std::string* why) {
  const int width = picture.Width();
  const int height = picture.Height();
  if (width <= 0 || height <= 0) return SetWhy(why, "empty picture"), false;
  out.clear();
  Stream stream{{}, &out, 0, {}, {}};
  auto tif = Open(stream, "w", 0);
  if (!tif) return SetWhy(why, "TIFF writer failed: " + stream.message), false;
  const int rowBytes = 3 * width;
  const int rowsPerStrip = std::clamp((64 << 10) / rowBytes, 1, height);
  // Room for the pixels as they are, which the compressions rarely exceed,
  // the directory and the metadata.
  out.reserve(static_cast<std::size_t>(rowBytes) * height + (64 << 10) +
              (options.metadata ? options.metadata->icc.size() + options.metadata->exif.size() +
                                      options.metadata->xmp.size() + options.metadata->iptc.size()
                                : 0));
  std::uint16_t compression = COMPRESSION_NONE;
  if (options.tiffCompression == TiffCompression::Deflate) compression = COMPRESSION_ADOBE_DEFLATE;
  if (options.tiffCompression == TiffCompression::Lzw) compression = COMPRESSION_LZW;
  TIFF* t = tif.get();
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width)) &&
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height)) &&
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip)) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (ok && compression != COMPRESSION_NONE)
    ok = TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (const PictureMetadata* metadata = options.metadata; ok && metadata) {
    if (!metadata->icc.empty())
      ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(metadata->icc.size()),
                        metadata->icc.data());
    if (ok && !metadata->xmp.empty())
      ok = TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata->xmp.size()),
                        metadata->xmp.data());
    if (ok && (metadata->xDpi > 0 || metadata->yDpi > 0)) {
      const double x = metadata->xDpi > 0 ? metadata->xDpi : metadata->yDpi;
      const double y = metadata->yDpi > 0 ? metadata->yDpi : metadata->xDpi;
      ok = TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(x)) &&
           TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(y)) &&
           TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
  }
  if (ok && compression == COMPRESSION_ADOBE_DEFLATE) {
    ok = WriteDeflateStrips(t, picture, rowsPerStrip);
  } else {
    // The library's own coding (the predictor is its to apply), a strip at
    // a time.
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(rowsPerStrip) * rowBytes);
    for (int top = 0, index = 0; ok && top < height; top += rowsPerStrip, ++index) {
      const int rows = std::min(rowsPerStrip, height - top);
      PackStrip(picture, top, rows, false, strip.data());
      ok = TIFFWriteEncodedStrip(t, static_cast<std::uint32_t>(index), strip.data(),
                                 static_cast<tmsize_t>(rows) * rowBytes) >= 0;
    }
  }
  ok = ok && TIFFWriteDirectory(t);
  tif.reset();
  if (!ok || !stream.message.empty()) {
    out.clear();
    return SetWhy(why,
                  "TIFF writer failed" + (stream.message.empty() ? "" : ": " + stream.message)),
           false;
  }
  // EXIF that is no TIFF structure of its own cannot go into one. IPTC
  // goes in with it: the library writes its tag as UNDEFINED, which
  // readers take for a fault.
  if (const PictureMetadata* metadata = options.metadata;
      metadata && (!metadata->exif.empty() || !metadata->iptc.empty()) &&
      !AddExifToTiff(out, metadata->exif, metadata->iptc) && !metadata->iptc.empty())
    AddExifToTiff(out, {}, metadata->iptc);
  return true;
}

}  // namespace rfx
