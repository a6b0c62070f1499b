// SPDX-License-Identifier: MIT
// rasterfx [FILE]: the window; FILE, when given, is opened at start.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "window/main_window.h"

namespace {

constexpr const char* kUsage = "usage: rasterfx [FILE]\n";

// Qt ends the process with abort() when no platform plugin can reach a
// display; say why and leave with an error status instead.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "rasterfx: cannot open the window: %s\n"
                 "rasterfx: it needs a graphical display (DISPLAY or WAYLAND_DISPLAY), "
                 "for example under xvfb-run\n",
                 text.toLocal8Bit().constData());
    std::_Exit(1);
  }
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

bool NeedsDisplay(int argc, char** argv) {
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) platform = argv[i + 1];
  return platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
}

bool HasDisplay() { return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty(); }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (NeedsDisplay(argc, argv) && !HasDisplay()) {
    std::fputs(
        "rasterfx: no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
        "rasterfx: start it from a desktop session, or under xvfb-run; rasterfx-cli works "
        "without one.\n",
        stderr);
    return 1;
  }

  qInstallMessageHandler(StartupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(nullptr);
  QApplication::setApplicationName("rasterfx");
  QGuiApplication::setDesktopFileName("rasterfx");

  const QStringList args = QApplication::arguments();
  if (args.size() > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  rfx::MainWindow window;
  window.show();
  // Opened before the first paint; a failure is told over the window, which
  // keeps the start-up picture.
  if (args.size() == 2) {
    const std::string path = QFile::encodeName(args[1]).toStdString();
    if (!window.OpenAtStart(path))
      std::fprintf(stderr, "rasterfx: cannot read %s as a picture\n", path.c_str());
  }
  return QApplication::exec();
}
