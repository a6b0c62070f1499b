// SPDX-License-Identifier: MIT
// "Save Full Size..." on Qt's offscreen platform, timed from the command to
// the file written: rasterfx-fullsize-bench PHOTO RECIPE OUTPUT [ROUNDS].
// The same work as `rasterfx-cli apply PHOTO OUTPUT --recipe RECIPE`, to be
// set side by side with it (bench/peers.sh style, one machine, one run);
// then once more, cancelled a second in, with the time Cancel took.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/recipe.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: rasterfx-fullsize-bench PHOTO RECIPE OUTPUT [ROUNDS]\n", stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  rfx::MainWindow window;
  window.SetMessenger([](const QString& text) {
    std::fprintf(stderr, "fullsize_bench: %s\n", text.toLocal8Bit().constData());
  });
  if (!window.OpenAtStart(argv[1])) return 1;
  std::string why;
  const std::optional<rfx::Recipe> recipe = rfx::LoadRecipe(argv[2], &why);
  if (!recipe) {
    std::fprintf(stderr, "fullsize_bench: %s: %s\n", argv[2], why.c_str());
    return 1;
  }
  window.shell().copiedSteps = recipe->steps;
  window.SetSaveRequester([&](rfx::SaveKind) { return rfx::SaveChoice{argv[3], std::nullopt, 0}; });
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!window.SaveFullSize()) return 1;
    std::printf("Save Full Size: %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
  }
  // Cancelled a second in: the time from Cancel to the command's return.
  std::chrono::steady_clock::time_point cancelled;
  QTimer::singleShot(1000, [&] {
    cancelled = std::chrono::steady_clock::now();
    window.CancelFullSize();
  });
  window.SaveFullSize();
  std::printf("Cancel to return: %.0f ms\n", std::chrono::duration<double, std::milli>(
                                                 std::chrono::steady_clock::now() - cancelled)
                                                 .count());
  return 0;
}
