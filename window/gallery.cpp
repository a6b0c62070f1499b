// SPDX-License-Identifier: MIT
#include "window/gallery.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "catalogue/step.h"
#include "core/run.h"
#include "core/scale.h"
#include "files/qt_image.h"
#include "window/gallery_pool.h"

namespace rfx {

namespace {

// Thumbnails in a row: as many as the width holds, within these bounds.
constexpr int kFewestColumns = 2;
constexpr int kMostColumns = 6;
// Comes to 96 + 28 = 124. The constructor fixes the buttons to this width and WidthFor counts with
// it, so the two must stay one number or the rows stop fitting the width.
constexpr int kButtonWidth = EffectGallery::kThumbnailSize + 28;
constexpr int kSpacing = 2;

// The Ascii effect's text as it looks in the text box, dark characters on
// white, brought to size x size.
QImage AsciiThumbnail(std::string_view text, int size, const QFont& font) {
  std::vector<std::string_view> lines;
  std::size_t columns = 0;
  // Splits at CR LF. "ab\r\ncd" ends its first line at 2, goes on from 4, ends the second at 6,
  // and from = 8 then stops the loop. A break at the very end of the text adds no empty line.
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find("\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    columns = std::max(columns, lines.back().size());
    from = end + 2;
  }
  // A text without characters, or with nothing but line breaks, would give a page of no width,
  // which cannot be painted on.
  if (lines.empty() || columns == 0) {
    QImage blank(size, size, QImage::Format_RGB32);
    blank.fill(Qt::white);
    return blank;
  }
  const QFontMetrics metrics(font);
  const int cell = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
  const int line = std::max(1, metrics.lineSpacing());
  // The longest line sets the width, at the advance of one M per character; this holds because
  // AsciiFont asks for a fixed pitch.
  QImage page(static_cast<int>(columns) * cell, static_cast<int>(lines.size()) * line,
              QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (std::size_t i = 0; i < lines.size(); ++i)
    painter.drawText(0, static_cast<int>(i) * line + metrics.ascent(),
                     QString::fromLatin1(lines[i].data(), static_cast<qsizetype>(lines[i].size())));
  painter.end();
  // The page is seldom square, so it is stretched to fill the thumbnail instead of leaving bars.
  return page.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What a thumbnail of a blend effect shows until a second picture is chosen.
QImage Placeholder(int size, qreal ratio, const QFont& font) {
  QImage image(size, size, QImage::Format_RGB32);
  // Set before the painter is made, so that drawing goes in logical pixels: at ratio 2 the image
  // is 192 pixels wide, but the text box is still laid out within 96.
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(224, 224, 224));
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor(64, 64, 64));
  const int logical = EffectGallery::kThumbnailSize;
  painter.drawText(QRect(4, 4, logical - 8, logical - 8), Qt::AlignCenter | Qt::TextWordWrap,
                   "Choose a second picture");
  return image;
}

QFont AsciiFont() {
  QFont font;
  font.setFamilies({"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Consolas"});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(8);
  font.setBold(true);
  return font;
}

}  // namespace

QImage RenderThumbnail(const EffectRow& row, const GallerySource& source, int size,
                       const QFont& font, const std::atomic<bool>* cancel, Picture& scratch) {
  RunSettings settings;
  settings.seed = kGallerySeed;
  settings.cancel = cancel;
  // No drainMessages: window events are never handled off the GUI thread.
  RunContext run(std::move(settings));
  const Picture& picture = *source.picture;
  // Ascii yields text instead of a picture, so it takes its own way and leaves scratch untouched.
  if (row.kind == RunKind::Ascii) {
    const AsciiOutcome ascii = ApplyAscii(picture, run);
    if (run.Cancelled()) return {};
    return AsciiThumbnail(ascii.text, size, font);
  }
  // The second picture may be null here; Render keeps back the effects that need one until it is
  // there.
  const EffectStep step{&row, GalleryPosition(row), source.color, source.second.get()};
  if (ApplyStep(step, picture, scratch, run).status == StepStatus::Cancelled) return {};
  return ImageFromPicture(ScaleArea(scratch, size, size));
}

// One source's thumbnails under way.
struct EffectGallery::Job {
  // Compared with generation_ in Deliver to tell this job's thumbnails from those of a later one.
  quint64 generation = 0;
  GallerySource source;
  int size = 0;
  qreal ratio = 1;
  QFont font;
  // Points into the catalogue, whose rows must therefore stay in place while a job runs.
  std::vector<const EffectRow*> rows;
  // Set on the GUI thread and read by the pool's threads during a run, hence atomic.
  std::atomic<bool> cancel{false};
};

EffectGallery::EffectGallery(QWidget* parent)
    : QWidget(parent), pool_(std::make_unique<GalleryPool>()) {
  setObjectName("EffectGallery");
  setWindowTitle("Effect Gallery");
  if (parent) setFont(parent->font());

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("GalleryScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  auto* page = new QWidget(scroll);
  auto* groups = new QVBoxLayout(page);
  QFont heading = font();
  heading.setBold(true);
  // pixelSize() is -1 for a font sized in points, so the heading then falls back to 12; a 13 pixel
  // font gives 15.
  heading.setPixelSize(font().pixelSize() > 0 ? font().pixelSize() + 2 : 12);
  for (const char* title : MenuTitles()) {
    std::vector<const EffectRow*> rows;
    for (const EffectRow& row : EffectCatalogue())
      if (std::string_view(row.menu) == title) rows.push_back(&row);
    if (rows.empty()) continue;  // "File"
    auto* caption = new QLabel(title, page);
    caption->setObjectName(QString("Group ") + title);
    caption->setFont(heading);
    groups->addWidget(caption);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(kSpacing);
    grid->setVerticalSpacing(kSpacing);
    // This reference lasts until the next emplace_back, which comes with the next title; nothing
    // may keep it longer.
    Group& group = groups_.emplace_back();
    group.grid = grid;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const EffectRow& row = *rows[i];
      auto* button = new QToolButton(page);
      button->setFocusPolicy(Qt::StrongFocus);
      button->setObjectName(QString("Thumbnail %1").arg(row.id));
      button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      button->setAutoRaise(true);
      button->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
      button->setFixedWidth(kButtonWidth);
      button->setText(row.label);
      const QString setting =
          row.valueLabel ? QString::fromStdString(row.valueLabel(GalleryPosition(row))) : QString();
      button->setToolTip(setting.isEmpty() ? QString(row.label)
                                           : QString("%1 at %2").arg(row.label, setting));
      button->setAccessibleName(row.label);
      button->setAccessibleDescription(
          setting.isEmpty() ? QString("Chooses %1 and applies it").arg(row.label)
                            : QString("Chooses %1 and runs it at %2").arg(row.label, setting));
      const int id = row.id;
      connect(button, &QToolButton::clicked, this, [this, id] { emit chosen(id); });
      group.buttons.push_back(button);
      buttons_[id] = button;
    }
    groups->addLayout(grid);
  }
  groups->addStretch(1);
  scroll->setWidget(page);
  // WidthFor asks scroll_ for its bar, so this must come before the resize below.
  scroll_ = scroll;
  // columns_ is still 0, so this call does lay out; until it runs the buttons are in no grid.
  Reflow(kMostColumns);
  resize(WidthFor(kMostColumns), 600);
}

int EffectGallery::WidthFor(int columns) const {
  // The buttons, the page's margins and a vertical scroll bar.
  const int margins = 2 * 11;
  const int bar = scroll_->verticalScrollBar()->sizeHint().width();
  // Each column takes 124 + 2 = 126, so six need 756 + 22 = 778 and the bar's width.
  return columns * (kButtonWidth + kSpacing) + margins + bar;
}

void EffectGallery::Reflow(int columns) {
  columns = std::clamp(columns, kFewestColumns, kMostColumns);
  // Most resizes keep the number of columns, and then the grids are left alone.
  if (columns == columns_) return;
  columns_ = columns;
  for (const Group& group : groups_) {
    // Takes the button out of the grid but does not delete it. All go before any is put back, so
    // no old cell stays taken.
    for (QToolButton* button : group.buttons) group.grid->removeWidget(button);
    // Fills row by row: with 5 columns, button 7 goes to row 1, column 2.
    for (std::size_t i = 0; i < group.buttons.size(); ++i)
      group.grid->addWidget(group.buttons[i], static_cast<int>(i) / columns,
                            static_cast<int>(i) % columns);
    // The empty column after the last takes the spare width, keeping the buttons to the left. The
    // others are set back to 0, since a grid remembers stretch: going from 6 columns to 4, column
    // 6 must lose its own.
    for (int c = 0; c <= kMostColumns; ++c) group.grid->setColumnStretch(c, c == columns);
  }
}

void EffectGallery::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Tries the widest row first. With a 14 pixel bar and a width of 600, six need 792 and five 666,
  // but four need 540 and fit. Two are kept even when they do not fit.
  int columns = kMostColumns;
  while (columns > kFewestColumns && WidthFor(columns) > width()) --columns;
  Reflow(columns);
}

void EffectGallery::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // click() sends the same signal as the mouse, so both ways end in chosen(id). With no button
    // in focus the key goes on to QWidget.
    for (const auto& [id, button] : buttons_) {
      if (!button->hasFocus()) continue;
      button->click();
      event->accept();
      return;
    }
  }
  if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    emit closeRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

EffectGallery::~EffectGallery() {
  // Cancelling first keeps the wait short. The pool must go while the other members still exist,
  // because its threads post their images to this object; calls still queued are dropped by Qt
  // along with it.
  if (job_) job_->cancel = true;
  pool_.reset();  // waits for the thumbnails under way
}

QToolButton* EffectGallery::Thumbnail(int id) const {
  const auto found = buttons_.find(id);
  return found == buttons_.end() ? nullptr : found->second;
}

QImage EffectGallery::ThumbnailImage(int id) const {
  // Null both for an unknown id and for a thumbnail that has not been shown yet.
  const auto found = images_.find(id);
  return found == images_.end() ? QImage() : found->second;
}

namespace {

bool SamePicture(const std::shared_ptr<const Picture>& held, const std::optional<Picture>& now) {
  // With either one missing, they are the same just when both are; past this line both can be
  // read.
  if (!held || !now) return !held && !now;
  // Compares the contents, so an equal copy of the picture does not start the thumbnails again.
  return *held == *now;
}

std::shared_ptr<const Picture> Held(const std::optional<Picture>& picture) {
  // A copy of its own, so the pool's threads can read it while the caller changes or drops the
  // original.
  return picture ? std::make_shared<const Picture>(*picture) : nullptr;
}

}  // namespace

void EffectGallery::SetSource(const std::optional<Picture>& picture,
                              const std::optional<Picture>& second, PackedColor color) {
  const bool samePicture = SamePicture(source_.picture, picture);
  const bool sameSecond = SamePicture(source_.second, second);
  if (samePicture && sameSecond && source_.color == color) return;
  // A picture that did not change keeps its shared copy; a job under way holds its own pointer to
  // the old one, so replacing it here is no harm to the job.
  if (!samePicture) source_.picture = Held(picture);
  if (!sameSecond) source_.second = Held(second);
  source_.color = color;
  if (isVisible()) {
    Render();
  } else {
    // Several changes while hidden end in one Render, from showEvent, with the last source.
    stale_ = true;
  }
}

void EffectGallery::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Render();
}

void EffectGallery::Render() {
  stale_ = false;
  // The old job stays alive through the pointer its tasks hold, so job_ can be replaced without
  // waiting for it.
  if (job_) job_->cancel = true;
  sinceChange_.start();
  auto job = std::make_shared<Job>();
  // Also shuts out images of the old job that were finished and queued before the cancel.
  job->generation = ++generation_;
  job->source = source_;
  job->ratio = devicePixelRatioF();
  // In device pixels: 96 at ratio 1.5 gives 144, and from about ratio 3.1 on the limit of 300
  // holds.
  job->size = std::min(300, qRound(kThumbnailSize * job->ratio));
  job->font = AsciiFont();
  // Drawn again when the window has come to a screen of another ratio.
  if (placeholder_.isNull() || placeholder_.devicePixelRatio() != job->ratio)
    placeholder_ = Placeholder(job->size, job->ratio, font());
  for (const EffectRow& row : EffectCatalogue()) {
    if (!source_.picture) {
      Show(row.id, QImage());
    } else if ((row.takes & kTakesSecondPicture) && !source_.second) {
      Show(row.id, placeholder_);
    } else {
      job->rows.push_back(&row);
    }
  }
  // Set before the pool starts. Deliver counts it down on the GUI thread too, so it needs no lock.
  pending_ = static_cast<int>(job->rows.size());
  job_ = job;
  // Without a picture no row is listed, so this return also keeps the lines below from reading a
  // null picture. Listeners still get rendered().
  if (job->rows.empty()) {
    lastRenderMs_ = sinceChange_.elapsed();
    emit rendered();
    return;
  }
  pool_->Start(static_cast<int>(job->rows.size()), job->source.picture->Width(),
               job->source.picture->Height(), [this, job](int i, Picture& scratch) {
                 // Lets the rest of a cancelled job run out quickly, one check per row. The flag
                 // guards no other data, so relaxed order is enough.
                 if (job->cancel.load(std::memory_order_relaxed)) return;
                 const EffectRow& row = *job->rows[static_cast<std::size_t>(i)];
                 QImage image =
                     RenderThumbnail(row, job->source, job->size, job->font, &job->cancel, scratch);
                 // A cancelled run posts nothing. pending_ is not lowered for it, but a later
                 // Render has set that anew.
                 if (image.isNull()) return;
                 image.setDevicePixelRatio(job->ratio);
                 // Widgets and QPixmap belong to the GUI thread, so the image is handed over
                 // through its event queue.
                 QMetaObject::invokeMethod(
                     this,
                     [this, generation = job->generation, id = row.id, image = std::move(image)] {
                       Deliver(generation, id, image);
                     },
                     Qt::QueuedConnection);
               });
}

void EffectGallery::Show(int id, const QImage& image) {
  // Keeps the full-size image beside the icon, for ThumbnailImage; a null image clears the icon.
  images_[id] = image;
  if (QToolButton* button = Thumbnail(id))
    button->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

void EffectGallery::Deliver(quint64 generation, int id, const QImage& image) {
  if (generation != generation_) return;  // made from a picture no longer shown
  Show(id, image);
  // Counts images of the current generation alone: of three, the first two return here and the
  // third goes on to report the time.
  if (--pending_ > 0) return;
  lastRenderMs_ = sinceChange_.elapsed();
  if (qEnvironmentVariableIsSet("RASTERFX_GALLERY_TIMING"))
    std::fprintf(stderr, "gallery: %zu thumbnails in %lld ms\n", job_->rows.size(),
                 static_cast<long long>(lastRenderMs_));
  emit rendered();
}

}  // namespace rfx
