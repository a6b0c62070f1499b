// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo's libjpeg API. Decoding writes the library's
// blue-green-red rows, top row first, straight into the picture's rows
// (which count from the bottom); a warning of the library (data cut short,
// corrupt entropy data) refuses the file unless the caller is lenient.
// Encoding splits a large picture into bands of whole MCU rows, encodes
// them in parallel with a restart marker after every MCU row, and stitches
// their entropy-coded data into one file: the same bytes as one encode of
// the whole picture with those restart markers.
//
// The library reports a fatal error by calling error_exit, which must not
// return: ours longjmps back to the setjmp of a Run* function. Everything
// those functions change after their setjmp lives in a state object of the
// caller (never in their own locals), so that nothing is left indeterminate
// or undestroyed by the jump.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// jpeglib.h needs size_t and FILE declared before it (<cstdio> above).
#include <jerror.h>
#include <jpeglib.h>

#include "files/codec.h"
#include "files/colour.h"
#include "files/orientation.h"
#include "files/reasons.h"

namespace rfx {

namespace {

// A progressive file costs a pass over its coefficients per scan: past this
// many scans a file is refused rather than decoded for minutes.
constexpr int kMaxScans = 500;

// At most 64 pixels a bit: one 8 x 8 block of one component.
constexpr std::int64_t kMaxPixelsPerByte = 64 * 8;

// What an encoded band holds, about: bands of this many bytes of pixels
// keep both cores busy on a photograph and cost one set of headers each.
constexpr std::int64_t kBandPixelBytes = 512 * 1024;

// One marker segment holds at most 65535 - 2 bytes after its length.
constexpr std::size_t kMaxSegmentData = 65533;
constexpr std::uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
// The names that open XMP's APP1 and Photoshop's APP13, with their 0.
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kPhotoshopPrefix[] = "Photoshop 3.0";
constexpr int kIptcResource = 0x0404;
// jpeg_write_icc_profile splits a profile into at most 255 APP2 segments
// of 65519 bytes.
constexpr std::size_t kMaxIccBytes = 255 * std::size_t{65519};

// How the library stopped, and what it warned of first.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // Decoding: stop at the first warning (a strict decode refuses the file
  // anyway, so the rest need not be decoded).
  bool stopAtWarning = false;
  // A warning said that the data ended before the picture did.
  bool sawEnd = false;
  // Every row of a file of one scan has been decoded: data that ends now
  // lacks only the end marker, and nothing of the picture is lost.
  bool rowsComplete = false;
  // Why the library stopped: a fatal error, a warning of a strict decode,
  // or the progress monitor at a file with too many scans.
  enum class Stop { None, Error, Warning, TooManyScans } stop = Stop::None;
  // The library's text of its fatal error, and of its first warning.
  char error[JMSG_LENGTH_MAX] = {};
  char warning[JMSG_LENGTH_MAX] = {};
};

ErrorManager& ErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<ErrorManager*>(cinfo->err); }

void ErrorExit(j_common_ptr cinfo) {
  ErrorManager& errors = ErrorsOf(cinfo);
  (*cinfo->err->format_message)(cinfo, errors.error);
  errors.stop = ErrorManager::Stop::Error;
  std::longjmp(errors.jump, 1);
}

// Nothing is ever printed: the messages become reasons.
void OutputMessage(j_common_ptr) {}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  ErrorManager& errors = ErrorsOf(cinfo);
  if (errors.pub.msg_code == JWRN_JPEG_EOF && errors.rowsComplete) return;
  if (errors.pub.msg_code == JWRN_JPEG_EOF) errors.sawEnd = true;
  if (errors.pub.num_warnings++ == 0) (*cinfo->err->format_message)(cinfo, errors.warning);
  if (errors.stopAtWarning) {
    errors.stop = ErrorManager::Stop::Warning;
    std::longjmp(errors.jump, 1);
  }
}

void InitErrors(ErrorManager& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.output_message = OutputMessage;
  errors.pub.emit_message = EmitMessage;
}

// The library's warning text without its "Corrupt JPEG data: " opening,
// which our reason says already.
std::string WarningText(const ErrorManager& errors) {
  std::string text = errors.warning;
  const std::string opening = "Corrupt JPEG data: ";
  if (text.compare(0, opening.size(), opening) == 0) text.erase(0, opening.size());
  return text;
}

// The reason for a file the library warned of.
std::string DamageReason(const ErrorManager& errors) {
  if (errors.sawEnd) return "JPEG data end too early";
  return "JPEG data corrupt: " + WarningText(errors);
}

// ---------------------------------------------------------------- decoding

// The headers of a file end within this many bytes (the largest ICC profile
// a JPEG can hold, 255 segments of 64 KB, and room besides): until they
// have been read the library is given no more, so that a file of nothing
// but zeros after its first marker is not searched to its end for the next
// one.
constexpr std::int64_t kMostHeaderBytes = std::int64_t{24} << 20;

// Bytes of an open file read at a time.
constexpr std::size_t kReadBytes = 256 * 1024;

// The file's bytes for the library, from memory or read from an open file a
// piece at a time, never past end. At the end, as the library's own memory
// source does: a warning, and an end marker.
struct JpegSource {
  jpeg_source_mgr pub;
  FileBytes memory;
  OpenFile open;  // read from this file where its fd is set
  std::int64_t size = 0;
  std::int64_t at = 0;   // the next byte to hand over
  std::int64_t end = 0;  // no byte from here on is handed over
  std::vector<JOCTET> buffer;
};

JpegSource& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<JpegSource*>(cinfo->src); }

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  JpegSource& source = SourceOf(cinfo);
  if (source.at < source.end) {
    if (source.open.fd < 0) {
      source.pub.next_input_byte = source.memory.data() + source.at;
      source.pub.bytes_in_buffer = static_cast<std::size_t>(source.end - source.at);
      source.at = source.end;
      return TRUE;
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(kReadBytes, source.end - source.at));
    ssize_t n = 0;
    do {
      n = ::pread(source.open.fd, source.buffer.data(), wanted, static_cast<off_t>(source.at));
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      source.pub.next_input_byte = source.buffer.data();
      source.pub.bytes_in_buffer = static_cast<std::size_t>(n);
      source.at += n;
      return TRUE;
    }
  }
  static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
  WARNMS(cinfo, JWRN_JPEG_EOF);
  source.pub.next_input_byte = kEnd;
  source.pub.bytes_in_buffer = 2;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  JpegSource& source = SourceOf(cinfo);
  jpeg_source_mgr& pub = source.pub;
  std::size_t n = static_cast<std::size_t>(count);
  if (n > pub.bytes_in_buffer && source.open.fd >= 0) {
    // Skipped bytes of a file are not read.
    const std::int64_t leap = std::min<std::int64_t>(
        static_cast<std::int64_t>(n - pub.bytes_in_buffer), source.end - source.at);
    source.at += leap;
    n -= pub.bytes_in_buffer + static_cast<std::size_t>(leap);
    pub.bytes_in_buffer = 0;
  }
  while (n > pub.bytes_in_buffer) {
    n -= pub.bytes_in_buffer;
    FillInput(cinfo);
  }
  pub.next_input_byte += n;
  pub.bytes_in_buffer -= n;
}

void StartSource(jpeg_decompress_struct& cinfo, JpegSource& source) {
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInput;
  source.pub.skip_input_data = SkipInput;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  source.at = 0;
  source.end = std::min(source.size, kMostHeaderBytes);
  if (source.open.fd >= 0) source.buffer.resize(kReadBytes);
  cinfo.src = &source.pub;
}

void OnDecodeProgress(j_common_ptr cinfo) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number <= kMaxScans) return;
  ErrorManager& errors = ErrorsOf(cinfo);
  errors.stop = ErrorManager::Stop::TooManyScans;
  std::longjmp(errors.jump, 1);
}

struct DecodeState {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  jpeg_progress_mgr progress;
  bool created = false;
  // A reason of ours (not the library's) for stopping.
  std::string refusal;
  // Every row of the picture has been written.
  bool allRows = false;
  // Rows of CMYK samples, for the files whose colours need converting,
  // and their conversion through the file's profile, when it has one.
  std::vector<std::uint8_t> cmykRows;
  std::unique_ptr<CmykToSrgb> cmykToSrgb;
  JpegSource source;

  DecodeState() {
    InitErrors(errors);
    cinfo.err = &errors.pub;
    progress.progress_monitor = OnDecodeProgress;
  }
  ~DecodeState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  DecodeState(const DecodeState&) = delete;
  DecodeState& operator=(const DecodeState&) = delete;
};

// Whether a marker segment's data start with the given prefix (its ending
// 0 counted), and what follows it.
template <std::size_t N, class Char>
bool Follows(jpeg_saved_marker_ptr marker, const Char (&prefix)[N],
             std::vector<std::uint8_t>& rest) {
  if (marker->data_length < N || std::memcmp(marker->data, prefix, N) != 0) return false;
  rest.assign(marker->data + N, marker->data + marker->data_length);
  return true;
}

// The IPTC records among Photoshop's image resources: "8BIM", the id
// (0x0404), a name (a counted string, padded to an even length), the size
// and the data (padded to an even length).
std::vector<std::uint8_t> IptcOfResources(const std::vector<std::uint8_t>& resources) {
  std::size_t at = 0;
  while (at + 12 <= resources.size() && std::memcmp(&resources[at], "8BIM", 4) == 0) {
    const int id = resources[at + 4] << 8 | resources[at + 5];
    const std::size_t name = (std::size_t{resources[at + 6]} + 2) & ~std::size_t{1};
    const std::size_t sizeAt = at + 6 + name;
    if (sizeAt + 4 > resources.size()) break;
    const std::size_t size = std::size_t{resources[sizeAt]} << 24 |
                             std::size_t{resources[sizeAt + 1]} << 16 |
                             std::size_t{resources[sizeAt + 2]} << 8 | resources[sizeAt + 3];
    const std::size_t data = sizeAt + 4;
    if (size > resources.size() - data) break;
    if (id == kIptcResource)
      return std::vector<std::uint8_t>(resources.begin() + data, resources.begin() + data + size);
    at = data + size + (size & 1);
  }
  return {};
}

void ReadMetadata(jpeg_decompress_struct& cinfo, PictureMetadata& metadata) {
  std::vector<std::uint8_t> resources, piece;
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && metadata.exif.empty() &&
        Follows(marker, kExifPrefix, metadata.exif))
      metadata.orientation = ExifOrientation(metadata.exif);
    else if (marker->marker == JPEG_APP0 + 1 && metadata.xmp.empty())
      Follows(marker, kXmpPrefix, metadata.xmp);
    // A long list of resources goes on in the next segment.
    else if (marker->marker == JPEG_APP0 + 13 && Follows(marker, kPhotoshopPrefix, piece))
      resources.insert(resources.end(), piece.begin(), piece.end());
  }
  metadata.iptc = IptcOfResources(resources);
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength)) {
    metadata.icc.assign(icc, icc + iccLength);
    std::free(icc);
  }
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    // Unit 0 gives the aspect ratio alone.
    if (cinfo.density_unit == 1) {
      metadata.xDpi = cinfo.X_density;
      metadata.yDpi = cinfo.Y_density;
    } else if (cinfo.density_unit == 2) {
      metadata.xDpi = cinfo.X_density * 2.54;
      metadata.yDpi = cinfo.Y_density * 2.54;
    }
  }
}

// CMYK samples as the file holds them to blue, green, red. Adobe's files
// (and every YCCK file, which needs Adobe's marker) store the inks
// inverted: 255 is no ink.
void CmykToBgr(const std::uint8_t* cmyk, int width, bool inverted, std::uint8_t* bgr) {
  const int flip = inverted ? 0 : 255;
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const int k = cmyk[3] ^ flip;
    bgr[0] = static_cast<std::uint8_t>(((cmyk[2] ^ flip) * k + 127) / 255);
    bgr[1] = static_cast<std::uint8_t>(((cmyk[1] ^ flip) * k + 127) / 255);
    bgr[2] = static_cast<std::uint8_t>(((cmyk[0] ^ flip) * k + 127) / 255);
  }
}

// The whole decode; false when it stopped, the reason in state.
bool RunDecode(DecodeState& state, const DecodeOptions& options, Decoded& decoded) {
  jpeg_decompress_struct& cinfo = state.cinfo;
  JpegSource& source = state.source;
  if (setjmp(state.errors.jump)) return false;
  jpeg_create_decompress(&cinfo);
  state.created = true;
  cinfo.progress = &state.progress;
  StartSource(cinfo, source);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 13, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  const int width = static_cast<int>(cinfo.image_width);
  const int height = static_cast<int>(cinfo.image_height);
  if (static_cast<std::int64_t>(width) * height > options.maxPixels) {
    state.refusal = TooLargeReason(width, height);
    return false;
  }
  // Every 8 x 8 block costs at least one bit of its first scan, whatever
  // the tables: a file too short to hold them cannot be the picture it
  // claims, lenient or not.
  if (static_cast<std::int64_t>(width) * height > kMaxPixelsPerByte * source.size) {
    state.refusal =
        "JPEG data too short for " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  // Nor can a file be larger than any coding of its picture: a giant or
  // sparse one is refused here, before the rest is read.
  if (source.size > MostFileBytes(static_cast<std::int64_t>(width) * height)) {
    state.refusal = "file too large for a picture of " + std::to_string(width) + " x " +
                    std::to_string(height) + " (" + std::to_string(source.size) + " bytes)";
    return false;
  }
  source.end = source.size;
  ReadMetadata(cinfo, decoded.metadata);
  // The library's accurate defaults stay: integer DCT, fancy upsampling.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  if (cmyk) {
    // The RGB picture is sRGB and says so; its CMYK profile would not fit it.
    state.cmykToSrgb = CmykToSrgb::For(decoded.metadata.icc, cinfo.saw_Adobe_marker);
    if (!state.cmykToSrgb) decoded.notice = kCmykWithoutProfile;
    decoded.metadata.icc = state.cmykToSrgb ? SrgbProfile() : std::vector<std::uint8_t>();
  }
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) != width ||
      static_cast<int>(cinfo.output_height) != height ||
      cinfo.output_components != (cmyk ? 4 : 3)) {
    state.refusal = "unexpected JPEG output";
    return false;
  }
  decoded.picture = Picture::ForOverwrite(width, height);
  RowBuffer& pixels = decoded.picture.pixels;
  if (cmyk) {
    // Batches of rows, converted in parallel once read: each pixel on its
    // own, the same for any number of threads.
    constexpr int kCmykBatch = 32;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    state.cmykRows.resize(rowBytes * std::min(kCmykBatch, height));
    JSAMPROW rows[kCmykBatch];
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
      const int y = static_cast<int>(cinfo.output_scanline);
      const int count = std::min(kCmykBatch, height - y);
      for (int i = 0; i < count; ++i) rows[i] = state.cmykRows.data() + i * rowBytes;
      int read = 0;
      while (read < count) {
        const int got = static_cast<int>(
            jpeg_read_scanlines(&cinfo, rows + read, static_cast<JDIMENSION>(count - read)));
        if (got == 0) break;
        read += got;
      }
      const CmykToSrgb* managed = state.cmykToSrgb.get();
      tbb::parallel_for(0, read, [&](int i) {
        std::uint8_t* to = pixels.Row(height - 1 - y - i);
        if (managed)
          managed->Row(rows[i], width, to);
        else
          CmykToBgr(rows[i], width, inverted, to);
      });
    }
  } else {
    // Rows from the top, into the picture's rows from the bottom.
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
      const int y = static_cast<int>(cinfo.output_scanline);
      const int count = std::min(kBatch, height - y);
      for (int i = 0; i < count; ++i) rows[i] = pixels.Row(height - 1 - y - i);
      jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
    }
  }
  state.allRows = true;
  // A file of several scans has read them all before its first row: an end
  // of data after the rows is a missing end marker only in a file of one.
  state.errors.rowsComplete = !jpeg_has_multiple_scans(&cinfo);
  jpeg_finish_decompress(&cinfo);
  return true;
}

// ---------------------------------------------------------------- encoding

// The library's output into a vector that grows as it fills.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<std::uint8_t>* out = nullptr;
};

// Grows the vector to size bytes and points the library past its first
// used bytes; on failure, the library's out-of-memory error.
void GrowDestination(j_compress_ptr cinfo, std::size_t used, std::size_t size) {
  auto* destination = reinterpret_cast<VectorDestination*>(cinfo->dest);
  bool grown = true;
  try {
    destination->out->resize(size);
  } catch (const std::exception&) {
    grown = false;
  }
  if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  destination->pub.next_output_byte = destination->out->data() + used;
  destination->pub.free_in_buffer = size - used;
}

void InitDestination(j_compress_ptr cinfo) { GrowDestination(cinfo, 0, 64 * 1024); }

boolean EmptyDestination(j_compress_ptr cinfo) {
  // The library calls this when the whole buffer is full.
  const std::size_t used = reinterpret_cast<VectorDestination*>(cinfo->dest)->out->size();
  GrowDestination(cinfo, used, 2 * used);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<VectorDestination*>(cinfo->dest);
  destination->out->resize(destination->out->size() - destination->pub.free_in_buffer);
}

// What every band of one picture is encoded with.
struct EncodeSettings {
  int quality = 90;
  // Luma samples against each chroma sample, across and down: 1 x 1 is
  // 4:4:4, 2 x 1 4:2:2, 2 x 2 4:2:0.
  int lumaAcross = 1, lumaDown = 1;
  int xDensity = 0;  // JFIF dots per inch; 0: the library's default
  int yDensity = 0;
  bool restartEveryRow = false;
};

// The APP segments of the first band (or of the only one).
struct EncodeMarkers {
  std::vector<std::uint8_t> exifSegment;  // "Exif\0\0" and the EXIF block
  std::vector<std::uint8_t> xmpSegment;   // XMP's name and the packet
  const std::vector<std::uint8_t>* icc = nullptr;
  std::vector<std::uint8_t> iptcSegment;  // "Photoshop 3.0\0" and one resource
};

struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  VectorDestination destination;
  bool created = false;

  explicit EncodeState(std::vector<std::uint8_t>& out) {
    InitErrors(errors);
    cinfo.err = &errors.pub;
    destination.out = &out;
    destination.pub.init_destination = InitDestination;
    destination.pub.empty_output_buffer = EmptyDestination;
    destination.pub.term_destination = TermDestination;
  }
  ~EncodeState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  EncodeState(const EncodeState&) = delete;
  EncodeState& operator=(const EncodeState&) = delete;
};

// Encodes rows (each width blue-green-red pixels, top row first) as one
// JPEG file; false when the library stopped, its reason in state.
bool RunEncode(EncodeState& state, int width, const std::vector<JSAMPROW>& rows,
               const EncodeSettings& settings, const EncodeMarkers& markers) {
  jpeg_compress_struct& cinfo = state.cinfo;
  if (setjmp(state.errors.jump)) return false;
  jpeg_create_compress(&cinfo);
  state.created = true;
  cinfo.dest = &state.destination.pub;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(rows.size());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, settings.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = settings.lumaAcross;
  cinfo.comp_info[0].v_samp_factor = settings.lumaDown;
  cinfo.dct_method = JDCT_ISLOW;
  // The standard Huffman tables: the same in every band.
  cinfo.optimize_coding = FALSE;
  if (settings.xDensity > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(settings.xDensity);
    cinfo.Y_density = static_cast<UINT16>(settings.yDensity);
  }
  if (settings.restartEveryRow) cinfo.restart_in_rows = 1;
  jpeg_start_compress(&cinfo, TRUE);
  for (const std::vector<std::uint8_t>* app1 : {&markers.exifSegment, &markers.xmpSegment})
    if (!app1->empty())
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1->data(), static_cast<unsigned>(app1->size()));
  if (markers.icc) {
    jpeg_write_icc_profile(&cinfo, markers.icc->data(),
                           static_cast<unsigned int>(markers.icc->size()));
  }
  if (!markers.iptcSegment.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 13, markers.iptcSegment.data(),
                      static_cast<unsigned>(markers.iptcSegment.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library reads the rows and never writes them.
    jpeg_write_scanlines(&cinfo, const_cast<JSAMPARRAY>(rows.data()) + cinfo.next_scanline,
                         cinfo.image_height - cinfo.next_scanline);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

// Encodes rows top .. top + count - 1 of the picture (counted from the
// top) as a JPEG file into out.
bool EncodeRows(const Picture& picture, int top, int count, const EncodeSettings& settings,
                const EncodeMarkers& markers, std::vector<std::uint8_t>& out, std::string* why) {
  const RowBuffer& pixels = picture.pixels;
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    rows[i] = const_cast<JSAMPROW>(pixels.Row(pixels.height - 1 - top - i));
  EncodeState state(out);
  if (RunEncode(state, pixels.width, rows, settings, markers)) return true;
  SetWhy(why, std::string("JPEG encoding failed: ") + state.errors.error);
  return false;
}

// Where a JPEG file our encoder wrote has its frame height, and where its
// entropy-coded data starts (past the SOS segment) and ends (at EOI).
struct FileLayout {
  std::size_t heightAt = 0;
  std::size_t dataBegin = 0;
  std::size_t dataEnd = 0;
};

std::optional<FileLayout> LayoutOf(const std::vector<std::uint8_t>& file) {
  const std::size_t size = file.size();
  if (size < 4 || file[0] != 0xFF || file[1] != 0xD8 || file[size - 2] != 0xFF ||
      file[size - 1] != 0xD9)
    return std::nullopt;
  FileLayout layout;
  std::size_t at = 2;
  while (at + 4 <= size && file[at] == 0xFF) {
    const int marker = file[at + 1];
    const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
    if (length < 2 || at + 2 + length > size) return std::nullopt;
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC): height after
    // the precision byte.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      layout.heightAt = at + 5;
    at += 2 + length;
    if (marker == 0xDA) {
      if (layout.heightAt == 0) return std::nullopt;
      layout.dataBegin = at;
      layout.dataEnd = size - 2;
      return layout;
    }
  }
  return std::nullopt;
}

// Appends entropy-coded data, giving each restart marker in it the next
// number of the sequence.
void AppendRenumbered(const std::uint8_t* data, std::size_t size, int& restarts,
                      std::vector<std::uint8_t>& out) {
  const std::uint8_t* end = data + size;
  while (data < end) {
    const auto* ff = static_cast<const std::uint8_t*>(std::memchr(data, 0xFF, end - data));
    if (!ff || ff + 1 >= end) {
      out.insert(out.end(), data, end);
      return;
    }
    out.insert(out.end(), data, ff + 2);
    // 0xFF is followed by 0 (a stuffed data byte) or by a restart marker.
    if (ff[1] >= 0xD0 && ff[1] <= 0xD7)
      out.back() = static_cast<std::uint8_t>(0xD0 + restarts++ % 8);
    data = ff + 2;
  }
}

// Encodes the picture in bands of bandRows rows, in parallel, and stitches
// them into one file with a restart marker after every MCU row.
bool EncodeBands(const Picture& picture, int bandRows, const EncodeSettings& settings,
                 const EncodeMarkers& markers, std::vector<std::uint8_t>& out, std::string* why) {
  const int height = picture.Height();
  const int bands = (height + bandRows - 1) / bandRows;
  std::vector<std::vector<std::uint8_t>> files(static_cast<std::size_t>(bands));
  std::vector<std::string> reasons(static_cast<std::size_t>(bands));
  std::vector<char> done(static_cast<std::size_t>(bands), 0);
  const EncodeMarkers none;
  tbb::parallel_for(tbb::blocked_range<int>(0, bands, 1), [&](const tbb::blocked_range<int>& r) {
    for (int b = r.begin(); b < r.end(); ++b) {
      const int top = b * bandRows;
      // Only the first band's headers are kept.
      done[b] = EncodeRows(picture, top, std::min(bandRows, height - top), settings,
                           b == 0 ? markers : none, files[b], &reasons[b]);
    }
  });
  std::size_t total = 0;
  std::vector<FileLayout> layouts;
  for (int b = 0; b < bands; ++b) {
    if (!done[b]) {
      SetWhy(why, reasons[b]);
      return false;
    }
    const std::optional<FileLayout> layout = LayoutOf(files[b]);
    if (!layout) {
      SetWhy(why, "JPEG encoding failed: unexpected band layout");
      return false;
    }
    layouts.push_back(*layout);
    total += files[b].size();
  }
  out.clear();
  out.reserve(total);
  const std::vector<std::uint8_t>& first = files[0];
  out.assign(first.begin(), first.begin() + layouts[0].dataBegin);
  out[layouts[0].heightAt] = static_cast<std::uint8_t>(height >> 8);
  out[layouts[0].heightAt + 1] = static_cast<std::uint8_t>(height & 0xFF);
  int restarts = 0;
  for (int b = 0; b < bands; ++b) {
    if (b > 0) {
      out.push_back(0xFF);
      out.push_back(static_cast<std::uint8_t>(0xD0 + restarts++ % 8));
    }
    const FileLayout& layout = layouts[b];
    AppendRenumbered(files[b].data() + layout.dataBegin, layout.dataEnd - layout.dataBegin,
                     restarts, out);
    // Each band's memory goes as soon as it is copied.
    std::vector<std::uint8_t>().swap(files[b]);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return true;
}

// A marker segment's data: a prefix, a head and a body; empty when the
// body is, or when they do not fit one segment.
template <std::size_t N, class Char>
std::vector<std::uint8_t> Segment(const Char (&prefix)[N], std::span<const std::uint8_t> head,
                                  std::span<const std::uint8_t> body) {
  if (body.empty() || N + head.size() + body.size() > kMaxSegmentData) return {};
  std::vector<std::uint8_t> segment(N + head.size() + body.size());
  std::memcpy(segment.data(), prefix, N);
  std::copy(head.begin(), head.end(), segment.begin() + N);
  std::copy(body.begin(), body.end(), segment.begin() + N + head.size());
  return segment;
}

int DensityOf(double dpi) { return static_cast<int>(std::lround(std::clamp(dpi, 1.0, 65535.0))); }

}  // namespace

bool LooksLikeJpeg(FileBytes head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

namespace {

std::optional<Decoded> Decode(FileBytes memory, const OpenFile& open, const DecodeOptions& options,
                              std::string* why) {
  try {
    DecodeState state;
    const ErrorManager& errors = state.errors;
    state.errors.stopAtWarning = !options.lenient;
    state.source.memory = memory;
    state.source.open = open;
    state.source.size = open.fd >= 0 ? open.size : std::ssize(memory);
    Decoded decoded;
    if (RunDecode(state, options, decoded)) {
      if (errors.pub.num_warnings > 0) decoded.warning = DamageReason(errors);
      return decoded;
    }
    std::string reason;
    switch (errors.stop) {
      case ErrorManager::Stop::None:
        reason = state.refusal;
        break;
      case ErrorManager::Stop::TooManyScans:
        reason = "JPEG has too many scans (more than " + std::to_string(kMaxScans) + ")";
        break;
      case ErrorManager::Stop::Warning:
        reason = DamageReason(errors);
        break;
      case ErrorManager::Stop::Error:
        if (state.allRows) {
          // Every row decoded, then damage past them.
          reason = errors.pub.num_warnings > 0 ? DamageReason(errors)
                                               : std::string("JPEG data corrupt: ") + errors.error;
          if (options.lenient) {
            decoded.warning = reason;
            return decoded;
          }
        } else if (errors.sawEnd) {
          // Cut short where no picture could follow (inside the headers).
          reason = DamageReason(errors);
        } else {
          reason = errors.error;
        }
        break;
    }
    SetWhy(why, reason);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    SetWhy(why, "not enough memory for the JPEG picture");
    return std::nullopt;
  }
}

}  // namespace

std::optional<Decoded> DecodeJpeg(FileBytes file, const DecodeOptions& options, std::string* why) {
  return Decode(file, {}, options, why);
}

std::optional<Decoded> DecodeJpeg(const OpenFile& file, const DecodeOptions& options,
                                  std::string* why) {
  return Decode({}, file, options, why);
}

bool EncodeJpeg(const Picture& picture, const EncodeOptions& options,
                std::vector<std::uint8_t>& out, std::string* why) {
  const int width = picture.Width(), height = picture.Height();
  if (picture.pixels.Empty()) {
    SetWhy(why, "empty picture");
    return false;
  }
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    SetWhy(why, "picture too large for JPEG (" + std::to_string(width) + " x " +
                    std::to_string(height) + ")");
    return false;
  }
  EncodeSettings settings;
  settings.quality = options.quality > 0 ? std::min(options.quality, 100) : 90;
  JpegSubsampling sampling = options.jpegSubsampling;
  if (sampling == JpegSubsampling::ByQuality)
    sampling = settings.quality < 90 ? JpegSubsampling::S420 : JpegSubsampling::S444;
  settings.lumaAcross = sampling == JpegSubsampling::S444 ? 1 : 2;
  settings.lumaDown = sampling == JpegSubsampling::S420 ? 2 : 1;
  EncodeMarkers markers;
  if (const PictureMetadata* metadata = options.metadata) {
    if (metadata->xDpi > 0 || metadata->yDpi > 0) {
      settings.xDensity = DensityOf(metadata->xDpi > 0 ? metadata->xDpi : metadata->yDpi);
      settings.yDensity = DensityOf(metadata->yDpi > 0 ? metadata->yDpi : metadata->xDpi);
    }
    // A block too large for one segment is left out.
    markers.exifSegment = Segment(kExifPrefix, {}, metadata->exif);
    markers.xmpSegment = Segment(kXmpPrefix, {}, metadata->xmp);
    if (!metadata->iptc.empty()) {
      // One resource, 0x0404, of no name (a count of 0 and a byte to
      // make it even), then the size of the records.
      const std::uint32_t size = static_cast<std::uint32_t>(metadata->iptc.size());
      std::uint8_t resource[12] = {'8', 'B', 'I', 'M', kIptcResource >> 8, kIptcResource & 0xFF};
      for (int i = 0; i < 4; ++i) resource[8 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
      markers.iptcSegment = Segment(kPhotoshopPrefix, resource, metadata->iptc);
      if (size % 2 && !markers.iptcSegment.empty() && markers.iptcSegment.size() < kMaxSegmentData)
        markers.iptcSegment.push_back(0);
    }
    if (!metadata->icc.empty() && metadata->icc.size() <= kMaxIccBytes)
      markers.icc = &metadata->icc;
  }
  // Bands of whole MCU rows, as many as the picture's size asks for: the
  // file is the same whatever the number of threads.
  const int mcuRows = 8 * settings.lumaDown;
  const std::int64_t mcuRowBytes = std::int64_t{3} * width * mcuRows;
  const int bandRows =
      mcuRows * static_cast<int>(std::max<std::int64_t>(1, kBandPixelBytes / mcuRowBytes));
  try {
    if (height <= bandRows) return EncodeRows(picture, 0, height, settings, markers, out, why);
    settings.restartEveryRow = true;
    return EncodeBands(picture, bandRows, settings, markers, out, why);
  } catch (const std::bad_alloc&) {
    SetWhy(why, "not enough memory for the JPEG file");
    return false;
  }
}

}  // namespace rfx
