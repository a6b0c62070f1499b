// SPDX-License-Identifier: MIT
// The library's picture files: pictures read into our own layout with their
// metadata, and written from it, with the loader and writers rasterfx-cli
// uses.
#include "rasterfx/files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

#include "api/internal.h"
#include "core/random.h"
#include "core/scratch.h"
#include "files/load_picture.h"
#include "files/save_picture.h"
#include "files/whole_file.h"

namespace rasterfx {
namespace {

// Reads picture files or bytes into an Image, and writes an Image or a caller's view to a file or
// to bytes. Both Load overloads check their options, load under Guarded and end in FromLoaded,
// which moves the picture and its metadata into the Image. Writing settles the format first, then
// the encoding, and then goes through SavePicture for a path or EncodeToMemory for bytes. A view
// is copied into a scratch picture first, so both sources share the same writers. The Image must
// always own a Data, since its accessors dereference it without a check.
Status CheckReading(const LoadOptions& options) {
  Options run;
  run.threads = options.threads;
  run.limitPixels = options.limitPixels;
  return CheckOptions(run);
}

// Takes the loaded picture apart by moving, so no pixels are copied. On failure the result keeps
// its default image, which tests false; why must already carry the path if the message is to name
// one.
Loaded FromLoaded(std::optional<rfx::LoadedPicture>&& loaded, const std::string& why) {
  Loaded result;
  if (!loaded) {
    result.status = Fail(ErrorCode::ReadFailed, why);
    return result;
  }
  Image::Data& data = DataOf(result.image);
  data.picture = std::move(loaded->picture);
  data.metadata = PublicMetadata(std::move(loaded->metadata));
  data.warning = std::move(loaded->warning);
  data.notice = std::move(loaded->notice);
  return result;
}

// The format a picture is written in: the options', else the path's (PNG
// for bytes).
Status FormatFor(const SaveOptions& options, const std::string* path, rfx::FileFormat& format) {
  if (options.format) {
    format = InternalFormat(*options.format);
    return {};
  }
  if (!path) {
    format = rfx::FileFormat::Png;
    return {};
  }
  // With a path, an extension that names no format is an error and does not fall back to PNG, so
  // "out" without an extension is refused unless options.format is set.
  const std::optional<Format> named = FormatOfPath(*path);
  if (!named)
    return Fail(ErrorCode::BadOptions,
                "'" + *path +
                    "': no format given, and its extension is none of bmp, png, jpg, tif, webp, "
                    "avif or jxl");
  format = InternalFormat(*named);
  return {};
}

// The encoding of a picture whose own metadata is `own` (none for a view).
Status EncodingOf(const SaveOptions& options, const Metadata* own, rfx::FileFormat format,
                  rfx::EncodeOptions& encoding, rfx::PictureMetadata& metadata) {
  if (Status status = EncodingFor(format, options, encoding); !status) return status;
  if (options.threads < 0)
    return Fail(ErrorCode::BadOptions,
                "threads must be 0 (every core) or more, not " + std::to_string(options.threads));
  // Metadata given in the options replaces the picture's own as a whole; the two are not merged.
  // strip drops whichever was chosen.
  const Metadata* kept = options.metadata ? options.metadata : own;
  if (kept && !options.strip) {
    metadata = InternalMetadata(*kept);
    // encoding only points at metadata, which is why the caller supplies both: metadata has to
    // live until the picture has been encoded.
    encoding.metadata = &metadata;
  }
  return {};
}

// The picture's file bytes in format.
Encoded EncodeToMemory(const rfx::Picture& picture, rfx::FileFormat format,
                       const rfx::EncodeOptions& encoding) {
  Encoded encoded;
  // The writer wants a file descriptor, so an anonymous file in memory stands in for one on disk
  // and its content is read back below. MFD_CLOEXEC keeps the descriptor from programs the process
  // may start.
  const int fd = ::memfd_create("rasterfx-encode", MFD_CLOEXEC);
  if (fd < 0) {
    encoded.status = Fail(ErrorCode::WriteFailed, std::strerror(errno));
    return encoded;
  }
  std::string why;
  if (rfx::WritePictureToFd(fd, picture, format, &why, encoding)) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // A failed lseek gives -1, which cast directly would ask for an enormous buffer. It is raised
    // to 0 here, and the size < 0 test then reports the failure.
    encoded.bytes.resize(static_cast<std::size_t>(std::max<off_t>(size, 0)));
    // pread starts at offset 0 wherever the writing left the file position. Anything but the full
    // size counts as failure, and the bytes are cleared so that no partial picture is handed out.
    if (size < 0 || ::pread(fd, encoded.bytes.data(), encoded.bytes.size(), 0) != size) {
      encoded.status = Fail(ErrorCode::WriteFailed, std::strerror(errno));
      encoded.bytes.clear();
    }
  } else {
    encoded.status = Fail(ErrorCode::WriteFailed, why);
  }
  ::close(fd);
  return encoded;
}

// Without a cancel flag the picture goes straight to the file. With one it is held in memory in
// encoded form first, which costs that much more memory but lets a cancel leave the path
// unwritten.
Status SavePicture(const rfx::Picture& picture, const Metadata* own, const std::string& path,
                   const SaveOptions& options) {
  rfx::FileFormat format;
  if (Status status = FormatFor(options, &path, format); !status) return status;
  rfx::EncodeOptions encoding;
  rfx::PictureMetadata metadata;
  if (Status status = EncodingOf(options, own, format, encoding, metadata); !status) return status;
  std::string why;
  if (!options.cancel) {
    if (!rfx::SavePictureFile(path, picture, &why, format, encoding))
      return Fail(ErrorCode::WriteFailed, path + ": " + why);
    return {};
  }
  // With a cancel flag the picture is encoded first, and the file written
  // only when the flag is still clear.
  Encoded encoded = EncodeToMemory(picture, format, encoding);
  // The status is made anew because EncodeToMemory knows no path, and the message should name one.
  if (!encoded.status) return Fail(ErrorCode::WriteFailed, path + ": " + encoded.status.reason);
  // The flag is read once, after the encoding. A cancel set during the encoding is noticed here;
  // one set later does not stop the write.
  if (*options.cancel) return Fail(ErrorCode::Cancelled, "cancelled: " + path + " was not written");
  const bool written = rfx::WriteFileWhole(
      path,
      [&](int fd, std::string* reason) {
        return rfx::WriteAll(fd, reinterpret_cast<const char*>(encoded.bytes.data()),
                             encoded.bytes.size(), reason);
      },
      &why);
  if (!written) return Fail(ErrorCode::WriteFailed, path + ": " + why);
  return {};
}

// The value a name stands for among names, or none.
template <class Value>
std::optional<Value> Named(const std::string& text,
                           std::initializer_list<std::pair<const char*, Value>> names) {
  // The match is exact and minds case, so "LZW" finds nothing where "lzw" is listed.
  for (const auto& [name, value] : names)
    if (text == name) return value;
  return std::nullopt;
}

// Gives lambdas run by Guarded a result with a status member, the shape Guarded fills in when
// memory runs out; the callers take .status from it.
struct StatusOnly {
  Status status;
};

}  // namespace

// ---- Shared ---------------------------------------------------------------

rfx::LoadOptions InternalReading(const LoadOptions& options) {
  // The thread count is not carried over, as the Load functions give it to Guarded instead.
  rfx::LoadOptions reading;
  reading.lenient = options.lenient;
  reading.autorotate = options.autorotate;
  reading.limitPixels = options.limitPixels;
  return reading;
}

Image::Data& DataOf(Image& image) { return *image.data_; }

// The public formats are the writers' own, in the same order.
static_assert(static_cast<int>(Format::Bmp) == static_cast<int>(rfx::FileFormat::Bmp) &&
              static_cast<int>(Format::Png) == static_cast<int>(rfx::FileFormat::Png) &&
              static_cast<int>(Format::Jpeg) == static_cast<int>(rfx::FileFormat::Jpeg) &&
              static_cast<int>(Format::Tiff) == static_cast<int>(rfx::FileFormat::Tiff) &&
              static_cast<int>(Format::Webp) == static_cast<int>(rfx::FileFormat::Webp) &&
              static_cast<int>(Format::Avif) == static_cast<int>(rfx::FileFormat::Avif) &&
              static_cast<int>(Format::Jxl) == static_cast<int>(rfx::FileFormat::Jxl));

// The cast is right only as long as both enums agree in value, which the assertion above holds at
// compile time. A new format belongs in both enums and in that assertion.
rfx::FileFormat InternalFormat(Format format) { return static_cast<rfx::FileFormat>(format); }

Format PublicFormat(rfx::FileFormat format) { return static_cast<Format>(format); }

// Copies field by field, because the source is the caller's and must stay intact. A field added to
// the metadata has to be added here and in PublicMetadata, or it is lost on the way.
rfx::PictureMetadata InternalMetadata(const Metadata& metadata) {
  rfx::PictureMetadata internal;
  internal.icc = metadata.icc;
  internal.exif = metadata.exif;
  internal.xmp = metadata.xmp;
  internal.iptc = metadata.iptc;
  internal.xDpi = metadata.xDpi;
  internal.yDpi = metadata.yDpi;
  internal.orientation = metadata.orientation;
  return internal;
}

// The counterpart of InternalMetadata, but it moves the larger blocks out, so the argument is used
// up.
Metadata PublicMetadata(rfx::PictureMetadata&& metadata) {
  Metadata result;
  result.icc = std::move(metadata.icc);
  result.exif = std::move(metadata.exif);
  result.xmp = std::move(metadata.xmp);
  result.iptc = std::move(metadata.iptc);
  result.xDpi = metadata.xDpi;
  result.yDpi = metadata.yDpi;
  result.orientation = metadata.orientation;
  return result;
}

// Each option is looked at only when set, and an unset one leaves the encoder's default in place.
// An option that does not suit the format is refused, not ignored. The first problem ends the
// check, so encoding may be partly filled when the status is an error and should not be used then.
Status EncodingFor(rfx::FileFormat format, const SaveOptions& options,
                   rfx::EncodeOptions& encoding) {
  const std::string name = rfx::FileFormatExtension(format);
  const auto bad = [](std::string reason) {
    return Fail(ErrorCode::BadOptions, std::move(reason));
  };
  const bool hasQuality = format == rfx::FileFormat::Jpeg || format == rfx::FileFormat::Webp ||
                          format == rfx::FileFormat::Avif || format == rfx::FileFormat::Jxl;
  if (options.quality) {
    if (!hasQuality) return bad("quality is for jpg, webp, avif and jxl, not " + name + " output");
    // Both ends are allowed: 1 and 100 pass, 0 and 101 are refused.
    if (*options.quality < 1 || *options.quality > 100)
      return bad("quality must be 1..100, not " + std::to_string(*options.quality));
    encoding.quality = *options.quality;
  }
  if (options.subsampling) {
    if (format != rfx::FileFormat::Jpeg)
      return bad("subsampling is for jpg, not " + name + " output");
    const std::string& text = *options.subsampling;
    // The text must be one of the three spellings exactly; a form such as "420" is refused.
    const auto chosen = Named<rfx::JpegSubsampling>(text, {{"4:2:0", rfx::JpegSubsampling::S420},
                                                           {"4:2:2", rfx::JpegSubsampling::S422},
                                                           {"4:4:4", rfx::JpegSubsampling::S444}});
    if (!chosen) return bad("subsampling takes 4:2:0, 4:2:2 or 4:4:4, not '" + text + "'");
    encoding.jpegSubsampling = *chosen;
  }
  if (options.lossless) {
    if (format != rfx::FileFormat::Webp && format != rfx::FileFormat::Jxl)
      return bad("lossless is for webp and jxl, not " + name + " output");
    encoding.lossless = true;
  }
  if (options.compression) {
    const std::string& text = *options.compression;
    // The option is text because its meaning depends on the format: a single digit for png, a word
    // for tif. "7" gives '7' - '0' = 7, while "10" and an empty text fail on their length before
    // text[0] is read.
    if (format == rfx::FileFormat::Png) {
      if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        return bad("compression for png takes 0..9, not '" + text + "'");
      encoding.pngCompression = text[0] - '0';
    } else if (format == rfx::FileFormat::Tiff) {
      const auto chosen =
          Named<rfx::TiffCompression>(text, {{"none", rfx::TiffCompression::None},
                                             {"deflate", rfx::TiffCompression::Deflate},
                                             {"lzw", rfx::TiffCompression::Lzw}});
      if (!chosen) return bad("compression for tif takes none, deflate or lzw, not '" + text + "'");
      encoding.tiffCompression = *chosen;
    } else {
      return bad("compression is for png and tif, not " + name + " output");
    }
  }
  // This is copied for any format without complaint, unlike the options above.
  encoding.pngGreyWhenGrey = options.greyWhenGrey;
  return {};
}

// ---- Image -----------------------------------------------------------------

Image::Image() : data_(std::make_unique<Data>()) {}
// Defaulted here, where Image::Data is a complete type, because a unique_ptr needs the full type
// to delete what it owns.
Image::~Image() = default;
// The source is left with a fresh, empty Data and not a null pointer, so a moved-from image can
// still be asked for its size and tests false.
Image::Image(Image&& other) noexcept
    : data_(std::exchange(other.data_, std::make_unique<Data>())) {}
// Swapping keeps both sides non-null and makes self-assignment harmless. The source ends up
// holding this image's former picture, which is freed when the source is destroyed or assigned a
// new one.
Image& Image::operator=(Image&& other) noexcept {
  std::swap(data_, other.data_);
  return *this;
}

// An image counts as holding a picture when its width is above 0; Apply, Save and Encode rely on
// this to refuse an empty one.
Image::operator bool() const { return data_->picture.Width() > 0; }
int Image::Width() const { return data_->picture.Width(); }
int Image::Height() const { return data_->picture.Height(); }

ImageView Image::View() const {
  // Borrows the non-const overload to describe the layout in one place; the conversion to
  // ImageView on return makes the result read-only again.
  const MutableImageView view = const_cast<Image*>(this)->View();
  return view;
}

MutableImageView Image::View() {
  rfx::RowBuffer& pixels = data_->picture.pixels;
  // The view points into the image's own pixels, so it must not outlive them, and writing through
  // it changes the image. Callers have to heed the stride and the two order fields: the pixels are
  // BGR and the rows bottom-up.
  return {pixels.Row(0),
          pixels.width,
          pixels.height,
          static_cast<std::size_t>(pixels.stride),
          ChannelOrder::BGR,
          RowOrder::BottomUp,
          3};
}

Metadata& Image::GetMetadata() { return data_->metadata; }
const Metadata& Image::GetMetadata() const { return data_->metadata; }
const std::string& Image::Warning() const { return data_->warning; }
const std::string& Image::Notice() const { return data_->notice; }

// ---- Reading ---------------------------------------------------------------

Loaded Load(const std::string& path, const LoadOptions& options) {
  // Options are checked before Guarded is entered, so a bad thread count never reaches it.
  if (Status status = CheckReading(options); !status) return {std::move(status), {}};
  return Guarded(options.threads, [&] {
    std::string why;
    std::optional<rfx::LoadedPicture> loaded =
        rfx::LoadPicture(path, InternalReading(options), &why);
    // The path is put in front here because FromLoaded passes the reason on unchanged; the
    // overload for bytes has no name to add.
    return FromLoaded(std::move(loaded), path + ": " + why);
  });
}

Loaded Load(std::span<const std::uint8_t> bytes, const LoadOptions& options) {
  if (Status status = CheckReading(options); !status) return {std::move(status), {}};
  return Guarded(options.threads, [&] {
    std::string why;
    std::optional<rfx::LoadedPicture> loaded =
        rfx::LoadPictureFromBytes(bytes, InternalReading(options), &why);
    return FromLoaded(std::move(loaded), why);
  });
}

Status Apply(Image& image, std::span<const Step> steps, const Options& options) {
  if (Status status = CheckOptions(options); !status) return status;
  if (!image) return Fail(ErrorCode::BadImage, "the image holds no picture");
  std::vector<CheckedStep> checked(steps.size());
  // All steps are checked before the first one runs, so a mistake in the last step leaves the
  // image untouched. The results stay at the same index as their steps, as RunSteps takes the two
  // lists side by side.
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (Status status = CheckStep(steps[i], i, options.limitPixels, true, checked[i]); !status)
      return status;
  return Guarded(options.threads,
                 [&] {
                   StatusOnly result;
                   rfx::Picture& picture = DataOf(image).picture;
                   rfx::ScratchPicture scratch(picture.Width(), picture.Height());
                   // Drawn once for the call, so without a given seed all steps still start from
                   // the same value.
                   const std::uint32_t seed = options.seed ? *options.seed : rfx::crt::FreshSeed();
                   // The steps work on the image's own picture, so after a cancel it holds the
                   // result of the last step done, not the original.
                   if (!RunSteps(steps, checked, picture, *scratch, options, seed))
                     result.status = Fail(ErrorCode::Cancelled, "cancelled");
                   return result;
                 })
      .status;
}

Status Apply(Image& image, const Step& step, const Options& options) {
  // The span looks at the caller's step in place, which is fine because the call finishes before
  // step can go away.
  return Apply(image, std::span<const Step>(&step, 1), options);
}

// ---- Writing ---------------------------------------------------------------

std::optional<Format> FormatFromName(std::string_view name) {
  const std::optional<rfx::FileFormat> format = rfx::FileFormatFromName(name);
  if (!format) return std::nullopt;
  return PublicFormat(*format);
}

const char* Extension(Format format) { return rfx::FileFormatExtension(InternalFormat(format)); }

std::optional<Format> FormatOfPath(std::string_view path) {
  // Looking for the last dot or slash together keeps a dot in a folder's name from passing as an
  // extension. In "dir.v1/out" the last match is the slash at index 6, so there is no format; in
  // "a.b.png" it is the final dot, and "png" is looked up.
  const std::size_t dot = path.find_last_of("./");
  if (dot == std::string_view::npos || path[dot] != '.') return std::nullopt;
  return FormatFromName(path.substr(dot + 1));
}

// Runs the same check as a real save and throws the encoding away, so the messages are identical.
// It does not look at threads, which EncodingOf checks.
Status CheckSaveOptions(Format format, const SaveOptions& options) {
  rfx::EncodeOptions encoding;
  return EncodingFor(InternalFormat(format), options, encoding);
}

Status Save(const Image& image, const std::string& path, const SaveOptions& options) {
  if (!image) return Fail(ErrorCode::BadImage, "the image holds no picture");
  // DataOf takes a non-const Image, hence the cast; the picture is only read, as SavePicture takes
  // it by const reference.
  Image& held = const_cast<Image&>(image);
  return Guarded(options.threads,
                 [&] {
                   return StatusOnly{
                       SavePicture(DataOf(held).picture, &image.GetMetadata(), path, options)};
                 })
      .status;
}

Status Save(const ImageView& image, const std::string& path, const SaveOptions& options) {
  if (const auto trouble = ImageTrouble(image, 0))
    return Fail(ErrorCode::BadImage, "picture: " + *trouble);
  return Guarded(options.threads,
                 [&] {
                   rfx::ScratchPicture picture(image.width, image.height);
                   ToPicture(image, options.threads, *picture);
                   // A view carries no metadata of its own, so null is passed and the file gets
                   // metadata only from options.metadata.
                   return StatusOnly{SavePicture(*picture, nullptr, path, options)};
                 })
      .status;
}

Encoded Encode(const Image& image, const SaveOptions& options) {
  if (!image) return {Fail(ErrorCode::BadImage, "the image holds no picture"), {}};
  rfx::FileFormat format;
  // With no path to go by, the format is the one in the options or else PNG.
  if (Status status = FormatFor(options, nullptr, format); !status) return {std::move(status), {}};
  rfx::EncodeOptions encoding;
  rfx::PictureMetadata metadata;
  if (Status status = EncodingOf(options, &image.GetMetadata(), format, encoding, metadata);
      !status)
    return {std::move(status), {}};
  Image& held = const_cast<Image&>(image);
  // The lambda uses encoding and, through its pointer, the local metadata; both outlive the call
  // because Guarded hands back the finished result before this function returns.
  return Guarded(options.threads,
                 [&] { return EncodeToMemory(DataOf(held).picture, format, encoding); });
}

Encoded Encode(const ImageView& image, const SaveOptions& options) {
  if (const auto trouble = ImageTrouble(image, 0))
    return {Fail(ErrorCode::BadImage, "picture: " + *trouble), {}};
  rfx::FileFormat format;
  if (Status status = FormatFor(options, nullptr, format); !status) return {std::move(status), {}};
  rfx::EncodeOptions encoding;
  rfx::PictureMetadata metadata;
  if (Status status = EncodingOf(options, nullptr, format, encoding, metadata); !status)
    return {std::move(status), {}};
  // The format and options have been checked by now, so the copy of the caller's picture is not
  // made for a request that would be refused anyway.
  return Guarded(options.threads, [&] {
    rfx::ScratchPicture picture(image.width, image.height);
    ToPicture(image, options.threads, *picture);
    return EncodeToMemory(*picture, format, encoding);
  });
}

}  // namespace rasterfx
