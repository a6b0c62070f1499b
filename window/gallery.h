// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "core/picture.h"

class QGridLayout;
class QScrollArea;
class QToolButton;

namespace rfx {

class GalleryPool;

// What every thumbnail of the gallery is made from: the left picture, the
// blend picture (none until one is chosen) and the working colour.
struct GallerySource {
  std::shared_ptr<const Picture> picture;
  std::shared_ptr<const Picture> second;
  PackedColor color = 0;
};

// The slider position a thumbnail shows and a click on it runs: the middle
// of the effect's range (0 for an effect without a slider).
constexpr int GalleryPosition(const EffectRow& row) { return row.sliderMax / 2; }

// The seed of the random effects in the gallery, so that a thumbnail stays
// the same until its picture changes.
inline constexpr std::uint32_t kGallerySeed = 1;

// The row's effect on the source's picture at its gallery position, with
// the gallery's seed and without letting window events through, brought to
// size x size pixels; the Ascii effect gives its text drawn in font. A null
// image when the run is cancelled. Safe on any thread: scratch holds the
// full-size result between calls of one thread.
QImage RenderThumbnail(const EffectRow& row, const GallerySource& source, int size,
                       const QFont& font, const std::atomic<bool>* cancel, Picture& scratch);

// The effect gallery (in a dock of the window): a thumbnail of every effect of the catalogue on the
// left picture, grouped under the titles of their menus. The thumbnails are
// made on the shared thread pool, off the GUI thread, and fill in as they
// come; a new picture makes the ones still under way of the old one stop
// and be dropped. While the gallery is hidden nothing is made: it catches up
// when it is shown.
class EffectGallery : public QWidget {
  Q_OBJECT
 public:
  explicit EffectGallery(QWidget* parent);
  ~EffectGallery() override;

  // The pictures and colour the thumbnails show; made again when any of
  // them differs from the ones shown.
  void SetSource(const std::optional<Picture>& picture, const std::optional<Picture>& second,
                 PackedColor color);

  // Thumbnails of the current source still to come.
  int Pending() const { return pending_; }
  // Milliseconds from the last change of source to its last thumbnail.
  qint64 LastRenderMs() const { return lastRenderMs_; }
  // The button of an effect's thumbnail.
  QToolButton* Thumbnail(int id) const;
  // The picture a thumbnail shows, at its full pixel size.
  QImage ThumbnailImage(int id) const;

  // The logical size of a thumbnail, in pixels of the screen.
  static constexpr int kThumbnailSize = 96;

  // The width that shows columns thumbnails in a row.
  int WidthFor(int columns) const;

 signals:
  // A thumbnail was clicked: the window chooses and runs that effect.
  void chosen(int id);
  // The last thumbnail of the current source is shown.
  void rendered();
  // Escape was pressed: the window hides the gallery.
  void closeRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Enter chooses the thumbnail with the focus; Escape closes the gallery.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Job;
  // One menu's thumbnails and the grid they sit in.
  struct Group {
    QGridLayout* grid = nullptr;
    std::vector<QToolButton*> buttons;
  };
  // Lays the thumbnails out columns to a row.
  void Reflow(int columns);
  void Render();
  void Show(int id, const QImage& image);
  void Deliver(quint64 generation, int id, const QImage& image);

  std::vector<Group> groups_;
  QScrollArea* scroll_ = nullptr;
  int columns_ = 0;
  std::map<int, QToolButton*> buttons_;
  std::map<int, QImage> images_;
  GallerySource source_;
  QImage placeholder_;
  bool stale_ = false;
  quint64 generation_ = 0;
  int pending_ = 0;
  qint64 lastRenderMs_ = -1;
  QElapsedTimer sinceChange_;
  std::shared_ptr<Job> job_;
  std::unique_ptr<GalleryPool> pool_;
};

}  // namespace rfx
