// SPDX-License-Identifier: MIT
// A GUI application on Qt's offscreen platform, for fuzz targets whose code
// draws with Qt (SVG rendering, image conversion).
#pragma once

#include <QGuiApplication>

namespace rfx::fuzz {

inline void StartOffscreenApp(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's readers warn about every broken input: keep the fuzzer's log readable.
  qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
  static QGuiApplication app(*argc, *argv);
}

}  // namespace rfx::fuzz
