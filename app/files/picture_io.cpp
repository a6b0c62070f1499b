// SPDX-License-Identifier: MIT
#include "app/files/picture_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/files/bmp.h"
#include "app/files/metafile.h"
#include "app/files/tga.h"

namespace rfx {

namespace {

void SetWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// A colour channel premultiplied by alpha with Qt's rounding: the decoded
// picture drawn over black, to the byte.
inline std::uint8_t OverBlack(unsigned channel, unsigned alpha) {
  const unsigned t = channel * alpha;
  return static_cast<std::uint8_t>((t + (t >> 8) + 0x80) >> 8);
}

inline void PutOverBlack(QRgb pixel, std::uint8_t* to) {
  const unsigned a = qAlpha(pixel);
  to[0] = OverBlack(qBlue(pixel), a);
  to[1] = OverBlack(qGreen(pixel), a);
  to[2] = OverBlack(qRed(pixel), a);
}

// Calls convert(from, to, width) for every scan line of image (top first)
// and the picture row it becomes.
template <class Convert>
void EachRow(const QImage& image, Picture& picture, Convert convert) {
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y) convert(image.constScanLine(y), picture.pixels.Row(h - 1 - y), w);
}

void CopyOpaqueRow(const uchar* from, std::uint8_t* to, int w) {
  const QRgb* pixels = reinterpret_cast<const QRgb*>(from);
  for (int x = 0; x < w; ++x) {
    to[3 * x + 0] = static_cast<std::uint8_t>(qBlue(pixels[x]));
    to[3 * x + 1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
    to[3 * x + 2] = static_cast<std::uint8_t>(qRed(pixels[x]));
  }
}

// Formats without a row loop of their own are converted by Qt a strip of
// rows at a time, so that no second whole picture is ever held.
void ConvertByStrips(const QImage& image, Picture& picture) {
  const int w = image.width(), h = image.height();
  const qsizetype bytesPerLine = image.bytesPerLine();
  const int rowsPerStrip = static_cast<int>(std::max<qsizetype>(1, (256 << 10) / bytesPerLine));
  for (int y0 = 0; y0 < h; y0 += rowsPerStrip) {
    const int rows = std::min(rowsPerStrip, h - y0);
    QImage strip(image.constScanLine(y0), w, rows, bytesPerLine, image.format());
    if (image.colorCount() > 0) strip.setColorTable(image.colorTable());
    const QImage converted = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rows; ++y)
      CopyOpaqueRow(converted.constScanLine(y), picture.pixels.Row(h - 1 - (y0 + y)), w);
  }
}

}  // namespace

Picture PictureFromQImage(const QImage& image) {
  Picture picture = Picture::ForOverwrite(image.width(), image.height());
  if (picture.pixels.Empty()) return picture;
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
      EachRow(image, picture, CopyOpaqueRow);
      break;
    case QImage::Format_ARGB32:
      EachRow(image, picture, [](const uchar* from, std::uint8_t* to, int w) {
        const QRgb* pixels = reinterpret_cast<const QRgb*>(from);
        for (int x = 0; x < w; ++x) PutOverBlack(pixels[x], to + 3 * x);
      });
      break;
    case QImage::Format_BGR888:
      EachRow(image, picture, [](const uchar* from, std::uint8_t* to, int w) {
        std::memcpy(to, from, 3 * static_cast<std::size_t>(w));
      });
      break;
    case QImage::Format_RGB888:
      EachRow(image, picture, [](const uchar* from, std::uint8_t* to, int w) {
        for (int x = 0; x < w; ++x) {
          to[3 * x + 0] = from[3 * x + 2];
          to[3 * x + 1] = from[3 * x + 1];
          to[3 * x + 2] = from[3 * x + 0];
        }
      });
      break;
    case QImage::Format_Grayscale8:
      EachRow(image, picture, [](const uchar* from, std::uint8_t* to, int w) {
        for (int x = 0; x < w; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
      });
      break;
    case QImage::Format_Indexed8: {
      // As Qt draws it: a missing table is a grey ramp, indexes past the
      // table are transparent.
      std::array<std::array<std::uint8_t, 3>, 256> table{};
      const QList<QRgb> colors = image.colorTable();
      for (int i = 0; i < 256; ++i) {
        if (colors.isEmpty())
          table[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                      static_cast<std::uint8_t>(i)};
        else if (i < colors.size())
          PutOverBlack(colors[i], table[i].data());
      }
      EachRow(image, picture, [&table](const uchar* from, std::uint8_t* to, int w) {
        for (int x = 0; x < w; ++x) std::memcpy(to + 3 * x, table[from[x]].data(), 3);
      });
      break;
    }
    default:
      ConvertByStrips(image, picture);
      break;
  }
  return picture;
}

namespace {

constexpr int kDotsPerMeter = 3780;

// The picture top row first, as Qt's writers take it: one row-reversed copy,
// since a QImage cannot run bottom up over the picture's own rows.
QImage TopDownImage(const Picture& picture) {
  const int w = picture.Width(), h = picture.Height();
  QImage image(w, h, QImage::Format_BGR888);
  // 96 dots an inch, what Qt gives a picture when a standard screen is
  // present: written into PNG, JPEG and TIFF files, it must not depend on
  // whether this process has a display.
  image.setDotsPerMeterX(kDotsPerMeter);
  image.setDotsPerMeterY(kDotsPerMeter);
  for (int y = 0; y < h; ++y)
    std::memcpy(image.scanLine(y), picture.pixels.Row(h - 1 - y), 3 * static_cast<std::size_t>(w));
  return image;
}

}  // namespace

QImage ImageFromPicture(const Picture& picture) { return TopDownImage(picture); }

// ---------------------------------------------------------------------------
// Loading: a picture file's bytes go to the first format of the table that
// recognises them.

namespace {

bool TooLarge(QSize size) {
  return static_cast<std::int64_t>(size.width()) * size.height() > kMaxPicturePixels;
}

// The bytes of a picture file: an open file, or a block of memory.
struct Source {
  std::string path;  // the name it was opened by, empty for bytes in memory
  QString suffix;    // the extension of that name
  int fd = -1;       // the open file, or -1
  std::span<const std::uint8_t> memory;
  std::int64_t size = 0;
  std::array<std::uint8_t, 64> headStore{};
  std::span<const std::uint8_t> head;  // the first bytes, up to 64
};

// The whole file in memory: bytes in memory as they are, a file read once.
std::optional<std::span<const std::uint8_t>> WholeFile(const Source& source, PixelBytes& store) {
  if (source.fd < 0) return source.memory;
  store.resize(static_cast<std::size_t>(source.size));
  std::size_t done = 0;
  while (done < store.size()) {
    const ssize_t n =
        pread(source.fd, store.data() + done, store.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return std::span<const std::uint8_t>(store.data(), store.size());
}

bool IsMetafile(const Source& source) { return DetectMetafile(source.head) != MetafileKind::None; }

std::optional<Picture> ReadMetafile(const Source& source, std::string* why) {
  const MetafileKind kind = DetectMetafile(source.head);
  if (source.fd >= 0) return LoadMetafile(source.path, kind, kMaxPicturePixels, why);
  // The converters read files: bytes in memory go through a private copy.
  QTemporaryFile copy;
  const auto size = static_cast<qint64>(source.memory.size());
  if (!copy.open() ||
      copy.write(reinterpret_cast<const char*>(source.memory.data()), size) != size ||
      !copy.flush()) {
    SetWhy(why, "no temporary file for the metafile");
    return std::nullopt;
  }
  return LoadMetafile(QFile::encodeName(copy.fileName()).toStdString(), kind, kMaxPicturePixels,
                      why);
}

// Qt's BMP reader turns a file cut short into a picture with black rows.
bool IsTruncatedBmp(const Source& source) { return BmpIsTruncated(source.head, source.size); }

std::optional<Picture> RefuseTruncatedBmp(const Source&, std::string* why) {
  SetWhy(why, "truncated BMP file");
  return std::nullopt;
}

bool IsDirectBmp(const Source& source) { return ParseDirectBmp(source.head).has_value(); }

std::optional<Picture> ReadDirectBmp(const Source& source, std::string* why) {
  const BmpLayout layout = *ParseDirectBmp(source.head);
  if (source.fd >= 0) return ReadBmp(source.fd, source.size, layout, kMaxPicturePixels, why);
  return DecodeBmp(source.memory, layout, kMaxPicturePixels, why);
}

bool IsNamedTga(const Source& source) {
  return source.suffix.compare("tga", Qt::CaseInsensitive) == 0;
}

bool LooksLikeTgaSource(const Source& source) { return LooksLikeTga(source.head); }

std::optional<Picture> ReadTga(const Source& source, std::string* why) {
  // Three bytes a pixel plus headers: a file past this cannot be a picture
  // the loader would accept.
  if (source.size > 5 * kMaxPicturePixels) {
    SetWhy(why, "file too large");
    return std::nullopt;
  }
  PixelBytes store;
  const std::optional<std::span<const std::uint8_t>> bytes = WholeFile(source, store);
  if (!bytes) {
    SetWhy(why, "cannot read the file");
    return std::nullopt;
  }
  return DecodeTga(*bytes, kMaxPicturePixels, why);
}

bool AnyFile(const Source&) { return true; }

// Icons and cursors hold several pictures: the largest one is shown. Other
// formats give their first picture (the first frame of a GIF).
QImage ReadLargest(QImageReader& reader, std::string* why) {
  const QByteArray format = reader.format();
  const bool icon = format == "ico" || format == "cur";
  const int count = icon ? std::clamp(reader.imageCount(), 1, 64) : 1;
  QImage best;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    const QSize claimed = reader.size();
    if (claimed.isValid() && TooLarge(claimed)) {
      SetWhy(why, "picture too large (" + std::to_string(claimed.width()) + " x " +
                      std::to_string(claimed.height()) + ")");
      return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
      if (best.isNull()) SetWhy(why, "cannot decode: " + reader.errorString().toStdString());
      continue;
    }
    if (best.isNull() || static_cast<std::int64_t>(image.width()) * image.height() >
                             static_cast<std::int64_t>(best.width()) * best.height())
      best = image;
  }
  return best;
}

std::optional<Picture> ReadWithQt(const Source& source, std::string* why) {
  static const bool limited = [] {
    QImageReader::setAllocationLimit(static_cast<int>(4 * kMaxPicturePixels / (1024 * 1024)) + 1);
    return true;
  }();
  (void)limited;
  QFile file;
  QBuffer buffer;
  QIODevice* device = &file;
  if (source.fd >= 0) {
    if (!file.open(source.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
      SetWhy(why, "cannot read the file");
      return std::nullopt;
    }
  } else {
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(source.memory.data()),
                                           static_cast<qsizetype>(source.memory.size())));
    buffer.open(QIODevice::ReadOnly);
    device = &buffer;
  }
  QImageReader reader(device);
  reader.setAutoTransform(false);
  reader.setDecideFormatFromContent(true);
  const QImage image = ReadLargest(reader, why);
  if (image.isNull()) return std::nullopt;
  if (TooLarge(image.size())) {
    SetWhy(why, "picture too large");
    return std::nullopt;
  }
  return PictureFromQImage(image);
}

struct PictureFormat {
  const char* name;
  bool (*recognises)(const Source&);
  std::optional<Picture> (*read)(const Source&, std::string* why);
  // When reading fails, later formats that recognise the file may try.
  bool othersMayTry;
};

// Tried in order: the first format that recognises the file reads it.
const PictureFormat kPictureFormats[] = {
    {"Windows metafile, enhanced metafile", IsMetafile, ReadMetafile, false},
    {"BMP cut short", IsTruncatedBmp, RefuseTruncatedBmp, false},
    {"BMP, uncompressed 24-bit", IsDirectBmp, ReadDirectBmp, false},
    {"TGA, by its name", IsNamedTga, ReadTga, false},
    {"Qt's image readers", AnyFile, ReadWithQt, true},
    // TGA has no signature: a TGA file under another name is recognised only
    // when nothing else could read it.
    {"TGA, by its content", LooksLikeTgaSource, ReadTga, false},
};

std::optional<Picture> LoadSource(Source& source, std::string* why) {
  if (source.fd < 0) {
    const std::size_t n = std::min(source.memory.size(), source.headStore.size());
    std::copy_n(source.memory.begin(), n, source.headStore.begin());
    source.head = {source.headStore.data(), n};
  }
  if (source.head.empty()) {
    SetWhy(why, "empty file");
    return std::nullopt;
  }
  std::string reason;
  for (const PictureFormat& format : kPictureFormats) {
    if (!format.recognises(source)) continue;
    std::optional<Picture> picture = format.read(source, &reason);
    if (picture || !format.othersMayTry) {
      if (!picture) SetWhy(why, reason.empty() ? "cannot decode" : reason);
      return picture;
    }
  }
  SetWhy(why, reason.empty() ? "cannot decode" : reason);
  return std::nullopt;
}

// Closes the file when loading is done.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why) {
  const QString name = QFile::decodeName(path.c_str());
  Source source;
  source.path = path;
  source.suffix = QFileInfo(name).suffix();
  if (name.startsWith(':')) {
    // A picture built into the program.
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
      SetWhy(why, "no such file");
      return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    source.memory = {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size())};
    source.size = bytes.size();
    return LoadSource(source, why);
  }
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    SetWhy(why, "no such file");
    return std::nullopt;
  }
  // Not blocking on a pipe that was put in the file's place.
  source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const FileCloser closer{source.fd};
  if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetWhy(why, "not a readable file");
    return std::nullopt;
  }
  source.size = info.st_size;
  const ssize_t n = ::pread(source.fd, source.headStore.data(), source.headStore.size(), 0);
  if (n < 0) {
    SetWhy(why, "not a readable file");
    return std::nullopt;
  }
  source.head = {source.headStore.data(), static_cast<std::size_t>(n)};
  return LoadSource(source, why);
}

std::optional<Picture> LoadPictureBytes(std::span<const std::uint8_t> bytes, std::string* why) {
  Source source;
  source.memory = bytes;
  source.size = static_cast<std::int64_t>(bytes.size());
  return LoadSource(source, why);
}

Picture ScaleArea(const Picture& picture, int width, int height) {
  const int sw = picture.Width(), sh = picture.Height();
  // Each target pixel averages the source area it covers, weighting the
  // source pixels cut by its edges by the part that falls inside.
  auto weights = [](int from, int to) {
    std::vector<std::vector<std::pair<int, double>>> spans(to);
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      const double a = i * scale, b = (i + 1) * scale;
      for (int k = static_cast<int>(a); k < from && k < b; ++k) {
        const double cover = std::min<double>(k + 1, b) - std::max<double>(k, a);
        if (cover > 0) spans[i].push_back({k, cover / scale});
      }
    }
    return spans;
  };
  const auto columns = weights(sw, width);
  const auto rows = weights(sh, height);
  std::vector<double> horizontal(static_cast<std::size_t>(width) * sh * 3);
  for (int r = 0; r < sh; ++r) {
    const std::uint8_t* row = picture.pixels.Row(r);
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      for (auto [k, wgt] : columns[x])
        for (int c = 0; c < 3; ++c) sum[c] += row[3 * k + c] * wgt;
      for (int c = 0; c < 3; ++c)
        horizontal[(static_cast<std::size_t>(r) * width + x) * 3 + c] = sum[c];
    }
  }
  Picture scaled(width, height);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = scaled.pixels.Row(r);
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      for (auto [k, wgt] : rows[r])
        for (int c = 0; c < 3; ++c)
          sum[c] += horizontal[(static_cast<std::size_t>(k) * width + x) * 3 + c] * wgt;
      for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(sum[c] + 0.5);
        row[3 * x + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
  return scaled;
}

void ScaleTo300(std::optional<Picture>& picture) {
  if (!picture) return;
  if (picture->Width() == 300 && picture->Height() == 300) return;
  picture = ScaleArea(*picture, 300, 300);
}

// ---------------------------------------------------------------------------
// Saving.

const char* FileFormatExtension(FileFormat format) {
  switch (format) {
    case FileFormat::Bmp:
      return "bmp";
    case FileFormat::Png:
      return "png";
    case FileFormat::Jpeg:
      return "jpg";
    case FileFormat::Tiff:
      return "tif";
    case FileFormat::Webp:
      return "webp";
  }
  return "bmp";
}

std::optional<FileFormat> FileFormatFromName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "bmp") return FileFormat::Bmp;
  if (lower == "png") return FileFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return FileFormat::Jpeg;
  if (lower == "tif" || lower == "tiff") return FileFormat::Tiff;
  if (lower == "webp") return FileFormat::Webp;
  return std::nullopt;
}

std::optional<FileFormat> FileFormatOfPath(std::string_view path) {
  const QString name =
      QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  const QString suffix = QFileInfo(name).suffix();
  if (suffix.isEmpty()) return FileFormat::Bmp;
  return FileFormatFromName(suffix.toStdString());
}

namespace {

bool WriteWithQt(QIODevice& device, const Picture& picture, const QByteArray& writerName,
                 std::string* why) {
  QImageWriter writer(&device, writerName);
  if (writer.write(TopDownImage(picture))) return true;
  SetWhy(why, writer.errorString().toStdString());
  return false;
}

// Writes the whole buffer to fd, through short writes.
bool WriteAll(int fd, const char* data, std::size_t size, std::string* why) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetWhy(why, std::strerror(errno));
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool SavePictureFile(const std::string& path, const Picture& picture, std::string* why,
                     std::optional<FileFormat> format) {
  const QString name = QFile::decodeName(path.c_str());
  // An extension that is none of ours goes to the Qt writer of that name.
  QByteArray writerName;
  if (!format) format = FileFormatOfPath(path);
  if (format)
    writerName = FileFormatExtension(*format);
  else
    writerName = QFileInfo(name).suffix().toLower().toLatin1();
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  std::string reason;
  const bool written = format == FileFormat::Bmp ? WriteBmp(file.handle(), picture, &reason)
                                                 : WriteWithQt(file, picture, writerName, &reason);
  if (!written) {
    file.cancelWriting();
    SetWhy(why, reason.empty() ? "write failed" : reason);
    return false;
  }
  if (!file.commit()) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  return true;
}

bool WritePictureToFd(int fd, const Picture& picture, FileFormat format, std::string* why) {
  if (format == FileFormat::Bmp) return WriteBmp(fd, picture, why);
  std::string reason;
  // The TIFF writer goes back to fill in offsets, which a pipe cannot do; a
  // file (the CLI's temporary output) takes it directly.
  const int flags = ::fcntl(fd, F_GETFL);
  const bool seekable = ::lseek(fd, 0, SEEK_CUR) == 0 && flags >= 0 && !(flags & O_APPEND);
  if (format == FileFormat::Tiff && !seekable) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WriteWithQt(buffer, picture, FileFormatExtension(format), &reason)) {
      SetWhy(why, reason.empty() ? "write failed" : reason);
      return false;
    }
    return WriteAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), why);
  }
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  if (!WriteWithQt(file, picture, FileFormatExtension(format), &reason) || !file.flush()) {
    SetWhy(why, !reason.empty() ? reason : file.errorString().toStdString());
    return false;
  }
  return true;
}

bool SaveBmpFile(const std::string& path, const Picture& picture, std::string* why) {
  return SavePictureFile(path, picture, why, FileFormat::Bmp);
}

}  // namespace rfx
