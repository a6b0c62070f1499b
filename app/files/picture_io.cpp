// SPDX-License-Identifier: MIT
#include "app/files/picture_io.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cstring>

#include "app/files/metafile.h"
#include "app/files/tga.h"

namespace rfx {

namespace {

void SetWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

void PutLE(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Picture PictureFromQImage(const QImage& image) {
  // Premultiplied colours are the picture drawn over black. Converted a line
  // at a time: a whole converted copy of a large picture would take more
  // memory than the picture itself.
  constexpr QImage::Format kOverBlack = QImage::Format_ARGB32_Premultiplied;
  const bool convert = image.format() != kOverBlack && image.format() != QImage::Format_RGB32;
  const int w = image.width(), h = image.height();
  Picture picture = Picture::ForOverwrite(w, h);
  QImage line;
  for (int y = 0; y < h; ++y) {
    if (convert) line = image.copy(0, y, w, 1).convertToFormat(kOverBlack);
    const QRgb* from =
        reinterpret_cast<const QRgb*>(convert ? line.constScanLine(0) : image.constScanLine(y));
    std::uint8_t* to = picture.pixels.Row(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      to[3 * x + 0] = static_cast<std::uint8_t>(qBlue(from[x]));
      to[3 * x + 1] = static_cast<std::uint8_t>(qGreen(from[x]));
      to[3 * x + 2] = static_cast<std::uint8_t>(qRed(from[x]));
    }
  }
  return picture;
}

QImage ImageFromPicture(const Picture& picture) {
  const int w = picture.Width(), h = picture.Height();
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* from = picture.pixels.Row(h - 1 - y);
    std::uint8_t* to = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      to[3 * x + 0] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x + 0];
    }
  }
  return image;
}

namespace {

bool TooLarge(QSize size) {
  return static_cast<std::int64_t>(size.width()) * size.height() > kMaxPicturePixels;
}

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

// Qt's BMP reader turns a file cut short into a picture with black rows;
// an uncompressed BMP must hold all the rows its header promises.
bool BmpIsTruncated(std::span<const std::uint8_t> head, std::int64_t fileSize) {
  if (head.size() < 34 || head[0] != 'B' || head[1] != 'M') return false;
  auto u32 = [&](int at) {
    return static_cast<std::uint32_t>(head[at] | (head[at + 1] << 8) | (head[at + 2] << 16)) |
           (static_cast<std::uint32_t>(head[at + 3]) << 24);
  };
  if (u32(14) < 40) return false;
  const std::int64_t width = static_cast<std::int32_t>(u32(18));
  const std::int64_t height = static_cast<std::int32_t>(u32(22));
  const int bits = head[28] | (head[29] << 8);
  const std::uint32_t compression = u32(30);
  if (compression != 0 && compression != 3) return false;
  const std::int64_t stride = (std::abs(width) * bits + 31) / 32 * 4;
  const std::int64_t pixelBytes = fileSize - static_cast<std::int64_t>(u32(10));
  // Rows that fit, counted by division: the product could pass 64 bits.
  if (pixelBytes < 0) return true;
  return stride > 0 && std::abs(height) > pixelBytes / stride;
}

std::optional<Picture> LoadTgaFile(QFile& file, std::string* why) {
  // Three bytes a pixel plus headers: a file past this cannot be a picture
  // the loader would accept.
  if (file.size() > 5 * kMaxPicturePixels) {
    SetWhy(why, "file too large");
    return std::nullopt;
  }
  file.seek(0);
  const QByteArray bytes = file.readAll();
  return DecodeTga({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                    static_cast<std::size_t>(bytes.size())},
                   kMaxPicturePixels, why);
}

}  // namespace

std::optional<Picture> LoadPictureFile(const std::string& path, std::string* why) {
  const QString name = QFile::decodeName(path.c_str());
  QFile file(name);
  if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) {
    SetWhy(why, QFileInfo::exists(name) ? "not a readable file" : "no such file");
    return std::nullopt;
  }
  const QByteArray head = file.peek(64);
  const std::span<const std::uint8_t> headBytes(
      reinterpret_cast<const std::uint8_t*>(head.constData()),
      static_cast<std::size_t>(head.size()));
  if (head.isEmpty()) {
    SetWhy(why, "empty file");
    return std::nullopt;
  }
  if (const MetafileKind kind = DetectMetafile(headBytes); kind != MetafileKind::None)
    return LoadMetafile(path, kind, kMaxPicturePixels, why);
  if (BmpIsTruncated(headBytes, file.size())) {
    SetWhy(why, "truncated BMP file");
    return std::nullopt;
  }
  if (QFileInfo(name).suffix().compare("tga", Qt::CaseInsensitive) == 0)
    return LoadTgaFile(file, why);

  QImageReader::setAllocationLimit(static_cast<int>(4 * kMaxPicturePixels / (1024 * 1024)) + 1);
  QImageReader reader(&file);
  reader.setAutoTransform(false);
  reader.setDecideFormatFromContent(true);
  const QImage image = ReadLargest(reader, why);
  if (image.isNull()) {
    // TGA has no signature: a TGA file under another name is recognised only
    // when nothing else could read it.
    if (LooksLikeTga(headBytes)) return LoadTgaFile(file, why);
    if (why && why->empty()) *why = "cannot decode";
    return std::nullopt;
  }
  if (TooLarge(image.size())) {
    SetWhy(why, "picture too large");
    return std::nullopt;
  }
  return PictureFromQImage(image);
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

std::vector<std::uint8_t> EncodeBmp(const Picture& picture) {
  const RowBuffer& pixels = picture.pixels;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(pixels.stride) * pixels.height;
  std::vector<std::uint8_t> out(54 + static_cast<std::size_t>(imageSize), 0);
  out[0] = 'B';
  out[1] = 'M';
  PutLE(out, 2, 54 + imageSize, 4);
  PutLE(out, 10, 54, 4);
  PutLE(out, 14, 40, 4);
  PutLE(out, 18, static_cast<std::uint32_t>(pixels.width), 4);
  PutLE(out, 22, static_cast<std::uint32_t>(pixels.height), 4);
  PutLE(out, 26, 1, 2);
  PutLE(out, 28, 24, 2);
  PutLE(out, 34, imageSize, 4);
  if (imageSize) std::memcpy(out.data() + 54, pixels.bytes.data(), imageSize);
  return out;
}

bool SavePictureFile(const std::string& path, const Picture& picture, std::string* why) {
  const QString name = QFile::decodeName(path.c_str());
  const QString suffix = QFileInfo(name).suffix().toLower();
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  bool written = false;
  if (suffix.isEmpty() || suffix == "bmp") {
    const std::vector<std::uint8_t> bytes = EncodeBmp(picture);
    written = file.write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
  } else {
    QImageWriter writer(&file, suffix.toLatin1());
    written = writer.write(ImageFromPicture(picture));
    if (!written) SetWhy(why, writer.errorString().toStdString());
  }
  if (!written) {
    file.cancelWriting();
    if (why && why->empty()) *why = "write failed";
    return false;
  }
  if (!file.commit()) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  return true;
}

bool SaveBmpFile(const std::string& path, const Picture& picture, std::string* why) {
  QSaveFile file(QFile::decodeName(path.c_str()));
  if (!file.open(QIODevice::WriteOnly)) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  const std::vector<std::uint8_t> bytes = EncodeBmp(picture);
  const auto size = static_cast<qint64>(bytes.size());
  if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
    SetWhy(why, file.errorString().toStdString());
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    SetWhy(why, file.errorString().toStdString());
    return false;
  }
  return true;
}

}  // namespace rfx
