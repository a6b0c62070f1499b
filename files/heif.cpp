// SPDX-License-Identifier: MIT
// HEIF and HEIC through libheif: the primary image, decoded by the library
// into interleaved red-green-blue(-alpha) and copied into the picture's rows.
// libheif applies the file's rotation and mirroring itself, when asked.
#include <libheif/heif.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "files/av_codecs.h"
#include "files/codec.h"
#include "files/isobmff.h"
#include "files/reasons.h"
#include "files/rgb_rows.h"

namespace rfx {

namespace {

struct HeifFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
  void operator()(heif_image* i) const { heif_image_release(i); }
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
template <class T>
using HeifPtr = std::unique_ptr<T, HeifFree>;

std::string CorruptReason(const heif_error& error) {
  if (error.code == heif_error_Memory_allocation_error) return "out of memory";
  if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
    return std::string("unsupported HEIF: ") + error.message;
  return std::string("HEIF data corrupt: ") + error.message;
}

// The first metadata block of the given type ("Exif", or "mime" of the
// given content type), or nothing.
std::vector<std::uint8_t> MetadataBlock(const heif_image_handle* handle, const char* type,
                                        const char* contentType = nullptr) {
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
  if (count < 1) return {};
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
  for (const heif_item_id id : ids) {
    if (contentType) {
      const char* content = heif_image_handle_get_metadata_content_type(handle, id);
      if (!content || std::strcmp(content, contentType) != 0) continue;
    }
    std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
    if (block.empty() ||
        heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
      return {};
    return block;
  }
  return {};
}

// EXIF as HEIF stores it: a 32-bit big-endian offset from the end of the
// offset to the TIFF header, then the header.
std::vector<std::uint8_t> ExifOfBlock(const std::vector<std::uint8_t>& block) {
  if (block.size() < 4) return {};
  const std::uint32_t offset = (std::uint32_t{block[0]} << 24) | (std::uint32_t{block[1]} << 16) |
                               (std::uint32_t{block[2]} << 8) | block[3];
  if (offset >= block.size() - 4) return {};
  return std::vector<std::uint8_t>(block.begin() + 4 + offset, block.end());
}

using isobmff::Claim;
using isobmff::Claims;
using isobmff::FindClaims;

using isobmff::ReadNumber;

// The canvas size of grid item id, from its data: version, flags (bit 0:
// 32-bit sizes), rows and columns less one, width, height. None where the
// data cannot be found.
std::optional<Claim> GridCanvas(const Claims& claims, std::uint32_t id, FileBytes file) {
  std::optional<Claim> canvas;
  isobmff::EachItemLocation(claims.locations, [&](const isobmff::ItemLocation& location) {
    if (location.item != id) return true;
    const std::span<const std::uint8_t> where = location.method == 1 ? claims.itemData : file;
    const std::uint64_t start = location.start;
    if (start >= where.size() || where.size() - start < 8) return false;
    const std::span<const std::uint8_t> data = where.subspan(static_cast<std::size_t>(start));
    std::size_t read = 4;
    const int size = (data[1] & 1) ? 4 : 2;
    Claim found;
    if (ReadNumber(data, read, size, found.width) && ReadNumber(data, read, size, found.height))
      canvas = found;
    return false;
  });
  return canvas;
}

}  // namespace

std::optional<Decoded> av::DecodeHeif(FileBytes file, const DecodeOptions& options,
                                      std::string* why) {
  Claims claims;
  FindClaims(file.data(), file.size(), 0, claims);
  // A grid's canvas is its item's own size (ispe), which every image item
  // declares: a canvas past every declared size is a lie, whatever the
  // limit, and would cost the picture it claims before the tiles show it.
  const Claim declared = claims.largest;
  for (const std::uint32_t grid : claims.grids) {
    const std::optional<Claim> canvas = GridCanvas(claims, grid, file);
    if (canvas && declared.Area() > 0 && canvas->Area() > declared.Area()) {
      SetWhy(why, "HEIF data corrupt: grid of " + std::to_string(canvas->width) + " x " +
                      std::to_string(canvas->height) + " past its item's size");
      return std::nullopt;
    }
    if (canvas && canvas->Area() > claims.largest.Area()) claims.largest = *canvas;
  }
  // Only what the padding of coded images cannot explain is too large here;
  // the picture itself is checked below.
  if (isobmff::Unpadded(claims.largest).Area() > static_cast<std::uint64_t>(options.maxPixels)) {
    SetWhy(why, TooLargeReason(static_cast<std::int64_t>(claims.largest.width),
                               static_cast<std::int64_t>(claims.largest.height)));
    return std::nullopt;
  }
  if (claims.overlay) {
    SetWhy(why, "unsupported HEIF: overlaid images");
    return std::nullopt;
  }
  HeifPtr<heif_context> context(heif_context_alloc());
  if (!context) {
    SetWhy(why, "out of memory");
    return std::nullopt;
  }
  // libheif's limit is on width and height each; ours on their product,
  // checked below before anything is decoded.
  heif_context_set_maximum_image_size_limit(
      context.get(), static_cast<int>(std::clamp<std::int64_t>(options.maxPixels, 1, 1 << 30)));
  // The library decodes tiles on threads of its own: no more of them than
  // the task arena we run in has.
  heif_context_set_max_decoding_threads(context.get(),
                                        std::max(1, tbb::this_task_arena::max_concurrency()));
  heif_error error =
      heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
  if (error.code != heif_error_Ok) {
    SetWhy(why, CorruptReason(error));
    return std::nullopt;
  }
  heif_image_handle* handlePointer = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &handlePointer);
  HeifPtr<heif_image_handle> handle(handlePointer);
  if (error.code != heif_error_Ok) {
    SetWhy(why, CorruptReason(error));
    return std::nullopt;
  }
  const std::int64_t claimedWidth = heif_image_handle_get_width(handle.get());
  const std::int64_t claimedHeight = heif_image_handle_get_height(handle.get());
  if (claimedWidth <= 0 || claimedHeight <= 0) {
    SetWhy(why, "HEIF data corrupt: no picture size");
    return std::nullopt;
  }
  if (claimedWidth * claimedHeight > options.maxPixels) {
    SetWhy(why, TooLargeReason(claimedWidth, claimedHeight));
    return std::nullopt;
  }

  HeifPtr<heif_decoding_options> decoding(heif_decoding_options_alloc());
  decoding->ignore_transformations = options.autorotate ? 0 : 1;
  decoding->convert_hdr_to_8bit = 1;
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  heif_image* imagePointer = nullptr;
  error = heif_decode_image(handle.get(), &imagePointer, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            decoding.get());
  HeifPtr<heif_image> image(imagePointer);
  if (error.code != heif_error_Ok) {
    SetWhy(why, CorruptReason(error));
    return std::nullopt;
  }
  std::string warning;
  heif_error warnings[1];
  if (heif_image_get_decoding_warnings(image.get(), 0, warnings, 1) > 0) {
    warning = CorruptReason(warnings[0]);
    if (!options.lenient) {
      SetWhy(why, warning);
      return std::nullopt;
    }
  }

  int stride = 0;
  const std::uint8_t* top =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!top || width <= 0 || height <= 0 ||
      static_cast<std::int64_t>(width) * height > options.maxPixels) {
    SetWhy(why, "HEIF data corrupt: no picture decoded");
    return std::nullopt;
  }
  Decoded decoded;
  decoded.picture = Picture::ForOverwrite(width, height);
  RgbRowsToPicture(top, static_cast<std::size_t>(stride), alpha ? 4 : 3,
                   heif_image_is_premultiplied_alpha(image.get()) != 0, decoded.picture);
  image.reset();

  PictureMetadata& metadata = decoded.metadata;
  metadata.icc.resize(heif_image_handle_get_raw_color_profile_size(handle.get()));
  if (!metadata.icc.empty() &&
      heif_image_handle_get_raw_color_profile(handle.get(), metadata.icc.data()).code !=
          heif_error_Ok)
    metadata.icc.clear();
  metadata.exif = ExifOfBlock(MetadataBlock(handle.get(), "Exif"));
  metadata.xmp = MetadataBlock(handle.get(), "mime", "application/rdf+xml");
  // libheif turns the picture upright itself, or was told to leave it; the
  // EXIF orientation of a HEIF file repeats its own transformations, or
  // says what they should have been, and is never applied on top of them
  // (the loader makes the upright picture's tag say 1).
  metadata.orientation = 1;
  decoded.warning = std::move(warning);
  return decoded;
}

}  // namespace rfx
