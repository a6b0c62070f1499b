// SPDX-License-Identifier: MIT
// The effect gallery on Qt's offscreen platform: the milliseconds from a
// change of the left picture to the last of its thumbnails, over rounds that
// switch between two pictures; and how long a run of the window's own takes
// on the GUI thread (what a slider step costs) while the gallery works,
// beside the same run with the gallery idle.
// RASTERFX_GALLERY_ROUNDS sets the rounds (20).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/load_picture.h"
#include "window/gallery.h"
#include "window/shell.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds of one run of the shell's current effect on the GUI thread.
double RunMs(rfx::Shell& shell) {
  const auto start = std::chrono::steady_clock::now();
  shell.RunCurrentEffect();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const char* roundsText = std::getenv("RASTERFX_GALLERY_ROUNDS");
  const int rounds = std::max(2, roundsText ? std::atoi(roundsText) : 20);

  rfx::Shell shell;
  shell.originalImage = rfx::LoadPictureFile(":/pictures/startup.bmp");
  if (!shell.originalImage) {
    std::fprintf(stderr, "gallery_bench: no start-up picture\n");
    return 1;
  }
  shell.ChooseMenuItem(77);  // the second picture: the first one flipped
  shell.RunCurrentEffect();
  const rfx::Picture pictures[] = {*shell.originalImage, *shell.resultImage};

  rfx::EffectGallery gallery(nullptr);
  gallery.show();
  // Each change shows the picture the gallery does not show.
  int shown = 1;
  auto change = [&] {
    shown ^= 1;
    gallery.SetSource(pictures[shown], std::nullopt, 0);
  };
  auto waitForGallery = [&] {
    if (gallery.Pending() == 0) return;
    QEventLoop loop;
    QObject::connect(&gallery, &rfx::EffectGallery::rendered, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
  };

  // The first round starts the pool's threads and is left out.
  std::vector<double> gallery_ms;
  for (int round = 0; round <= rounds; ++round) {
    change();
    waitForGallery();
    if (round > 0) gallery_ms.push_back(static_cast<double>(gallery.LastRenderMs()));
  }
  std::printf("gallery: %d rounds, change to last thumbnail: median %.0f ms, min %.0f, max %.0f\n",
              rounds, Median(gallery_ms), *std::min_element(gallery_ms.begin(), gallery_ms.end()),
              *std::max_element(gallery_ms.begin(), gallery_ms.end()));

  // The same thumbnails one after another on this thread, each effect with
  // the threads of this thread's arena: what the gallery's arena is up
  // against.
  std::vector<double> serial_ms;
  rfx::Picture scratch;
  const rfx::GallerySource source{std::make_shared<const rfx::Picture>(pictures[0]), nullptr, 0};
  const QFont font;
  for (int round = 0; round < std::min(rounds, 5); ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const rfx::EffectRow& row : rfx::EffectCatalogue())
      if (!(row.takes & rfx::kTakesSecondPicture))
        rfx::RenderThumbnail(row, source, gallery.ThumbnailImage(4).width(), font, nullptr,
                             scratch);
    serial_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::printf("the same thumbnails one after another on the GUI thread: median %.0f ms\n",
              Median(serial_ms));

  for (const int id : {4, 25}) {  // Brightness, and the slowest effect, Zoom Blur
    shell.ChooseMenuItem(id);
    shell.SetSliderPosition(rfx::FindEffect(id)->sliderMax / 2);
    std::vector<double> busy, idle;
    for (int round = 0; round < rounds; ++round) {
      change();
      busy.push_back(RunMs(shell));
      const bool stillWorking = gallery.Pending() > 0;
      waitForGallery();
      idle.push_back(RunMs(shell));
      if (!stillWorking) std::printf("  (round %d: the gallery was done first)\n", round);
    }
    std::printf(
        "run of \"%s\" on the GUI thread: median %.2f ms while the gallery works, "
        "%.2f ms with it idle\n",
        rfx::FindEffect(id)->label, Median(busy), Median(idle));
  }
  return 0;
}
