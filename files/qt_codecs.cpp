// SPDX-License-Identifier: MIT
// Qt's image readers and writers, and the metafile converters, behind the
// QtCodecs table: linked into the window, loaded by rasterfx-cli on demand.
#include "files/qt_codecs.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include "core/pixel_limit.h"
#include "files/qt_image.h"
#include "files/reasons.h"

namespace rfx {

namespace {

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

namespace {

bool TooLarge(QSize size, std::int64_t maxPixels) {
  return static_cast<std::int64_t>(size.width()) * size.height() > maxPixels;
}

// Icons and cursors hold several pictures: the largest one is shown. Other
// formats give their first picture (the first frame of a GIF).
QImage ReadLargest(QImageReader& reader, std::int64_t maxPixels, std::string* why) {
  const QByteArray format = reader.format();
  const bool icon = format == "ico" || format == "cur";
  const int count = icon ? std::clamp(reader.imageCount(), 1, 64) : 1;
  QImage best;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    const QSize claimed = reader.size();
    if (claimed.isValid() && TooLarge(claimed, maxPixels)) {
      SetWhy(why, TooLargeReason(claimed.width(), claimed.height()));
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

std::optional<Picture> Read(int fd, std::span<const std::uint8_t> memory, std::int64_t maxPixels,
                            std::string* why) {
  // Qt's limit is one for the process, set once: it stops only what no
  // limit of ours could want (each picture's own is checked against its
  // claimed size first), so it is what memory holds, or the first limit
  // given where that is higher.
  static const bool limited = [maxPixels] {
    const std::int64_t megabytes = 4 * std::max(maxPixels, MemoryPixelLimit()) / (1024 * 1024) + 1;
    QImageReader::setAllocationLimit(static_cast<int>(std::min<std::int64_t>(megabytes, INT_MAX)));
    return true;
  }();
  (void)limited;
  QFile file;
  QBuffer buffer;
  QIODevice* device = &file;
  if (fd >= 0) {
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
      SetWhy(why, "cannot read the file");
      return std::nullopt;
    }
  } else {
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(memory.data()),
                                           static_cast<qsizetype>(memory.size())));
    buffer.open(QIODevice::ReadOnly);
    device = &buffer;
  }
  QImageReader reader(device);
  reader.setAutoTransform(false);
  reader.setDecideFormatFromContent(true);
  const QImage image = ReadLargest(reader, maxPixels, why);
  if (image.isNull()) return std::nullopt;
  if (TooLarge(image.size(), maxPixels)) {
    SetWhy(why, "picture too large");
    return std::nullopt;
  }
  return PictureFromQImage(image);
}

std::optional<Picture> ReadMetafile(const std::string& path, std::span<const std::uint8_t> memory,
                                    MetafileKind kind, std::int64_t maxPixels, std::string* why) {
  if (!path.empty()) return LoadMetafile(path, kind, maxPixels, why);
  // The converters read files: bytes in memory go through a private copy.
  QTemporaryFile copy;
  const auto size = static_cast<qint64>(memory.size());
  if (!copy.open() || copy.write(reinterpret_cast<const char*>(memory.data()), size) != size ||
      !copy.flush()) {
    SetWhy(why, "no temporary file for the metafile");
    return std::nullopt;
  }
  return LoadMetafile(QFile::encodeName(copy.fileName()).toStdString(), kind, maxPixels, why);
}

bool ReadResource(const std::string& path, std::vector<std::uint8_t>* bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray all = file.readAll();
  bytes->assign(all.begin(), all.end());
  return true;
}

bool WriteWithQt(QIODevice& device, const Picture& picture, const char* writerName,
                 std::string* why) {
  QImageWriter writer(&device, writerName);
  if (writer.write(TopDownImage(picture))) return true;
  SetWhy(why, writer.errorString().toStdString());
  return false;
}

bool Write(int fd, const Picture& picture, const char* writerName, std::string* why) {
  std::string reason;
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  // Qt's TIFF writer goes back to fill in offsets, which a pipe cannot do:
  // a pipe gets the whole file from a buffer.
  const int flags = ::fcntl(fd, F_GETFL);
  const bool seekable = ::lseek(fd, 0, SEEK_CUR) == 0 && flags >= 0 && !(flags & O_APPEND);
  const bool seeks = std::strcmp(writerName, "tif") == 0 || std::strcmp(writerName, "tiff") == 0;
  bool written;
  if (seekable || !seeks) {
    written = WriteWithQt(file, picture, writerName, &reason);
  } else {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    written =
        WriteWithQt(buffer, picture, writerName, &reason) && file.write(bytes) == bytes.size();
  }
  if (!written || !file.flush()) {
    SetWhy(why, !reason.empty() ? reason : file.errorString().toStdString());
    return false;
  }
  return true;
}

// Qt's readers warn about every broken file; the caller reports the failure
// once, more clearly.
void OnlyCriticalMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << "\n";
}

void QuietWarnings() { qInstallMessageHandler(OnlyCriticalMessages); }

constexpr QtCodecs kQtCodecs = {Read, ReadMetafile, ReadResource, Write, QuietWarnings};

}  // namespace

}  // namespace rfx

extern "C" __attribute__((visibility("default"))) const rfx::QtCodecs* rfx_qt_codecs() {
  return &rfx::kQtCodecs;
}
