// SPDX-License-Identifier: MIT
#include "files/metafile.h"

#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <cmath>
#include <mutex>

#include "files/qt_image.h"
#include "files/reasons.h"

namespace rfx {

namespace {

// A hostile file must not hang the program or eat the machine's memory.
constexpr int kConverterSeconds = 10;
constexpr rlim_t kConverterBytes = rlim_t{1} << 30;
// Pictures with no size of their own are drawn this large on the longer side.
constexpr int kDefaultLongerSide = 1000;

// Drawing SVG text needs the fonts of a GUI application. Programs without a
// window get one on the offscreen platform the first time a metafile is
// drawn, kept until the process ends; a program with its own application
// keeps it.
void EnsureGuiApplication() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QCoreApplication::instance()) return;
    static int argc = 3;
    static char name[] = "rasterfx", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    new QGuiApplication(argc, argv);
  });
}

// One metafile is drawn at a time, whichever thread loads it.
std::mutex drawing;

}  // namespace

std::optional<Picture> LoadMetafile(const std::string& path, MetafileKind kind,
                                    std::int64_t maxPixels, std::string* why) {
  const char* program = kind == MetafileKind::Wmf ? "wmf2svg" : "emf2svg-conv";
  const char* package = kind == MetafileKind::Wmf ? "libwmf-bin" : "emf2svg";
  const QString converter = QStandardPaths::findExecutable(program);
  if (converter.isEmpty()) {
    SetWhy(why, std::string(program) + " not found (Debian package " + package + ")");
    return std::nullopt;
  }
  QTemporaryDir dir;
  if (!dir.isValid()) {
    SetWhy(why, "no temporary folder");
    return std::nullopt;
  }
  // An absolute path cannot be taken for an option, whatever the file is named.
  const QString input = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  const QString output = dir.filePath("picture.svg");
  const QStringList arguments = kind == MetafileKind::Wmf ? QStringList{"-o", output, input}
                                                          : QStringList{"-i", input, "-o", output};
  QProcess process;
  process.setProgram(converter);
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setChildProcessModifier([] {
    const rlimit memory{kConverterBytes, kConverterBytes};
    setrlimit(RLIMIT_AS, &memory);
    const rlimit cpu{kConverterSeconds, kConverterSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
  });
  process.start();
  if (!process.waitForStarted()) {
    SetWhy(why, std::string(program) + " could not be started");
    return std::nullopt;
  }
  if (!process.waitForFinished(kConverterSeconds * 1000)) {
    process.kill();
    process.waitForFinished();
    SetWhy(why, std::string(program) + " took too long");
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    SetWhy(why, std::string(program) + " could not convert the file");
    return std::nullopt;
  }

  QFile svg(output);
  if (!svg.open(QIODevice::ReadOnly)) {
    SetWhy(why, std::string(program) + " gave no usable picture");
    return std::nullopt;
  }
  const QByteArray bytes = svg.readAll();
  return PictureFromSvg({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())},
                        maxPixels, why);
}

std::optional<Picture> PictureFromSvg(std::span<const std::uint8_t> svg, std::int64_t maxPixels,
                                      std::string* why) {
  EnsureGuiApplication();
  const std::lock_guard<std::mutex> lock(drawing);
  QSvgRenderer renderer(QByteArray::fromRawData(reinterpret_cast<const char*>(svg.data()),
                                                static_cast<qsizetype>(svg.size())));
  if (!renderer.isValid()) {
    SetWhy(why, "no usable picture in the SVG");
    return std::nullopt;
  }
  QSizeF size = renderer.defaultSize();
  if (size.isEmpty()) {
    const QRectF box = renderer.viewBoxF();
    if (box.isEmpty()) {
      SetWhy(why, "the metafile has no size");
      return std::nullopt;
    }
    size = box.size().scaled(kDefaultLongerSide, kDefaultLongerSide, Qt::KeepAspectRatio);
  }
  const std::int64_t w = static_cast<std::int64_t>(std::ceil(size.width()));
  const std::int64_t h = static_cast<std::int64_t>(std::ceil(size.height()));
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || w * h > maxPixels) {
    SetWhy(why, "picture too large");
    return std::nullopt;
  }
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, static_cast<double>(w), static_cast<double>(h)));
  }
  return PictureFromQImage(image);
}

}  // namespace rfx
