// SPDX-License-Identifier: MIT
#include "window/requester.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>
#include <QTreeView>
#include <algorithm>

#include "files/extension.h"

namespace rfx {

// Runs the modal file requesters and turns what the user typed and selected into a path, a format
// and a quality. SplitFilter cuts the filter texts into pairs, which feed both the dialog's name
// filters and, by position, the lookup of the chosen format. ResolveSaveChoice settles the format
// from name and filter; the dialog calls it while the user types, to enable the quality field, and
// AskSaveChoice calls it again after acceptance. The last folder and one quality per format are
// shared between dialogs through the user's settings.
std::vector<FilterEntry> SplitFilter(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t bar = text.find('|', from);
    const std::size_t to = bar == std::string_view::npos ? text.size() : bar;
    parts.emplace_back(text.substr(from, to - from));
    from = to + 1;
  }
  std::vector<FilterEntry> entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

namespace {

// The dialog matches patterns separated by blanks and takes the last
// parenthesised group of a filter as its patterns, so a description that
// already names its patterns is kept whole.
QStringList NameFilters(RequesterKind kind) {
  QStringList filters;
  for (const FilterEntry& entry :
       SplitFilter(kind == RequesterKind::Open ? kOpenFilter : kSaveFilter)) {
    // The filter text separates patterns with ";" but Qt wants blanks: "*.tif;*.tiff" becomes
    // "*.tif *.tiff", appended in a parenthesised group of its own.
    const QString patterns = QString::fromStdString(entry.patterns).replace(';', ' ');
    filters << QString::fromStdString(entry.description) + " (" + patterns + ")";
  }
  return filters;
}

}  // namespace

namespace {

constexpr const char* kLastFolderKey = "requester/lastFolder";

// QSettings cannot be copied; returning the temporary directly works because C++17 constructs it
// in the caller.
QSettings UserSettings() { return QSettings("rasterfx", "rasterfx"); }

}  // namespace

QString LastFolder() { return UserSettings().value(kLastFolderKey).toString(); }

namespace {

// Picture formats that the loader reads and we do not write: a name with
// one of these extensions is a mistake, not a name to add ours to.
constexpr std::string_view kReadOnlyExtensions[] = {
    "gif", "heic", "heif", "ico", "cur", "tga", "wmf", "emf",  "ppm", "pgm", "pbm", "pnm",
    "xpm", "xbm",  "svg",  "jp2", "j2k", "psd", "pcx", "icns", "tga", "dng", "raw"};

// The format of a filter entry: that of its first pattern, none for the
// entry of all formats.
std::optional<FileFormat> FilterFormat(const FilterEntry& entry) {
  // Both tests are needed: the JPEG and TIFF entries also hold several patterns, yet each stands
  // for one format. "*.jpg;*.jpeg" therefore goes on to be judged by "*.jpg", while the "All
  // supported formats" entry yields none.
  if (entry.patterns.find(';') != std::string::npos && entry.description.rfind("All", 0) == 0)
    return std::nullopt;
  const std::size_t end = entry.patterns.find(';');
  return FileFormatFromName(ExtensionOf(entry.patterns.substr(0, end)));
}

// Indexed by the enum's numeric value, so a change to the order or number of FileFormat values
// needs the same change here.
constexpr int kDefaultQuality[] = {0, 0, 90, 0, 75, 50, 90};  // by FileFormat

QString QualityKey(FileFormat format) {
  return QString("save/quality/") + FileFormatExtension(format);
}

}  // namespace

std::optional<SaveTarget> ResolveSaveChoice(const SaveChoice& choice, std::string* why) {
  const std::string extension = ExtensionOf(choice.path);
  // The typed extension is tried first and beats the filter: "photo.png" with the JPEG filter
  // chosen is written as PNG, its path unchanged.
  if (const std::optional<FileFormat> named = FileFormatFromName(extension))
    return SaveTarget{choice.path, *named};
  const bool pictureExtension =
      std::find(std::begin(kReadOnlyExtensions), std::end(kReadOnlyExtensions), extension) !=
      std::end(kReadOnlyExtensions);
  if (pictureExtension) {
    if (why) {
      std::string upper = extension;
      // The lambda takes unsigned char because std::toupper is undefined for negative values,
      // which a plain char can hold for non-ASCII bytes.
      std::transform(upper.begin(), upper.end(), upper.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      *why = "rasterfx does not write " + upper +
             " files. It writes BMP (.bmp), PNG (.png), JPEG (.jpg), TIFF (.tif), WebP "
             "(.webp), AVIF (.avif) and JPEG XL (.jxl)";
    }
    return std::nullopt;
  }
  if (!choice.filter) return SaveTarget{choice.path, FileFormat::Bmp};
  // Neither one of our extensions nor a picture's: the filter's is added.
  return SaveTarget{choice.path + "." + FileFormatExtension(*choice.filter), *choice.filter};
}

bool HasQuality(FileFormat format) {
  return format == FileFormat::Jpeg || format == FileFormat::Webp || format == FileFormat::Avif ||
         format == FileFormat::Jxl;
}

int RememberedQuality(FileFormat format) {
  const int fallback = kDefaultQuality[static_cast<int>(format)];
  // Settings can hold anything: a stored 250 comes back as 100, and text that is no number
  // converts to 0 and comes back as 1, so the result fits the spin box's range.
  return std::clamp(UserSettings().value(QualityKey(format), fallback).toInt(), 1, 100);
}

void RememberQuality(FileFormat format, int quality) {
  if (HasQuality(format)) UserSettings().setValue(QualityKey(format), quality);
}

SelectImageDialog::SelectImageDialog(QWidget* parent, RequesterKind kind) : QFileDialog(parent) {
  setWindowTitle(kind == RequesterKind::Second ? "SELECT SECOND PICTURE" : "SELECT IMAGE");
  // Set before the other properties, as Qt asks for options. Qt's own widget dialog is also what
  // makes the later lookups of "treeView" and "fileNameEdit" and the grid layout work; a native
  // dialog would offer none of them.
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::HideNameFilterDetails);
  setAcceptMode(kind == RequesterKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::AnyFile);
  const QStringList filters = NameFilters(kind);
  setNameFilters(filters);
  selectNameFilter(filters.front());
  const QString last = LastFolder();
  // The remembered folder may have been removed since; the dialog then keeps Qt's default
  // directory.
  if (!last.isEmpty() && QFileInfo(last).isDir()) setDirectory(last);
  if (kind == RequesterKind::Save) AddQuality();
  // Wide enough for the name, size, type and date columns, within the
  // screen it opens on.
  const QScreen* screen =
      parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  QSize size(860, 520);
  // At most nine tenths of the free screen area in each direction: with 800 x 600 available the
  // limit is 720 x 540, so 860 x 520 becomes 720 x 520.
  if (screen) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
  // The size, type and date columns as wide as what they show; the name
  // takes the rest.
  if (auto* details = findChild<QTreeView*>("treeView")) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
}

void SelectImageDialog::AddQuality() {
  auto* grid = qobject_cast<QGridLayout*>(layout());
  quality_ = new QSpinBox(this);
  quality_->setObjectName("Quality");
  quality_->setRange(1, 100);
  quality_->setAccessibleName("Quality");
  quality_->setToolTip("JPEG, WebP, AVIF and JPEG XL: 1 (smallest file) to 100 (best picture)");
  auto* label = new QLabel("&Quality:", this);
  label->setBuddy(quality_);
  if (grid) {
    // rowCount() is the first row past the dialog's own widgets, so the field lands below them.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(quality_, row, 1, Qt::AlignLeft);
  }
  connect(this, &QFileDialog::filterSelected, this, [this] { UpdateQuality(); });
  if (auto* name = findChild<QLineEdit*>("fileNameEdit"))
    connect(name, &QLineEdit::textChanged, this, [this] { UpdateQuality(); });
  // Sets the initial state, since neither signal has fired yet. quality_ must exist by now,
  // because UpdateQuality uses it unchecked.
  UpdateQuality();
}

std::optional<FileFormat> SelectImageDialog::FormatShown() const {
  SaveChoice choice = Choice();
  // Before acceptance ChosenPath is empty, so the text now in the name field stands in for it;
  // this lets the format follow each keystroke.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit"))
    choice.path = QFile::encodeName(name->text()).toStdString();
  const std::optional<SaveTarget> target = ResolveSaveChoice(choice, nullptr);
  if (!target) return std::nullopt;
  return target->format;
}

void SelectImageDialog::UpdateQuality() {
  const std::optional<FileFormat> format = FormatShown();
  const bool takes = format && HasQuality(*format);
  // What was set for the format shown before stays its own.
  if (qualityFormat_) RememberQuality(*qualityFormat_, quality_->value());
  qualityFormat_ = takes ? format : std::nullopt;
  quality_->setEnabled(takes);
  if (takes) quality_->setValue(RememberedQuality(*format));
}

SaveChoice SelectImageDialog::Choice() const {
  SaveChoice choice;
  choice.path = ChosenPath();
  // The dialog names the selected entry by its description alone.
  const QStringList filters = nameFilters();
  const QString selected = selectedNameFilter().trimmed();
  qsizetype index = -1;
  for (qsizetype i = 0; i < filters.size() && index < 0; ++i)
    if (filters[i] == selected || filters[i].startsWith(selected + " ")) index = i;
  const std::vector<FilterEntry> entries = SplitFilter(kSaveFilter);
  // The position carries over because the save dialog's filters are built from kSaveFilter in the
  // same order. No match leaves the filter unset, which counts as all formats.
  if (index >= 0 && static_cast<std::size_t>(index) < entries.size())
    choice.filter = FilterFormat(entries[static_cast<std::size_t>(index)]);
  // A missing or disabled field leaves quality at 0, meaning the format's default.
  if (quality_ && quality_->isEnabled()) choice.quality = quality_->value();
  return choice;
}

std::string SelectImageDialog::ChosenPath() const {
  if (result() != QDialog::Accepted) return {};
  const QStringList files = selectedFiles();
  return files.isEmpty() ? std::string() : QFile::encodeName(files.front()).toStdString();
}

void SelectImageDialog::accept() {
  QFileDialog::accept();
  // The base class can return without accepting, for instance when the user declines to replace a
  // file or has typed a folder's name; nothing is remembered then.
  if (result() != QDialog::Accepted) return;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  const QString folder = QFileInfo(files.front()).absolutePath();
  // A typed path may name a folder that does not exist; storing it would lose the last usable one.
  if (QFileInfo(folder).isDir()) UserSettings().setValue(kLastFolderKey, folder);
}

std::string AskImagePath(QWidget* parent, RequesterKind kind) {
  SelectImageDialog dialog(parent, kind);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.ChosenPath();
}

std::optional<SaveChoice> AskSaveChoice(QWidget* parent, const QString& title) {
  SelectImageDialog dialog(parent, RequesterKind::Save);
  dialog.setWindowTitle(title);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  SaveChoice choice = dialog.Choice();
  if (choice.path.empty()) return std::nullopt;
  // Resolved here only to learn which format the quality belongs to. A refused extension is still
  // returned in the choice, so the caller can resolve it again and obtain the reason.
  if (const std::optional<SaveTarget> target = ResolveSaveChoice(choice, nullptr))
    if (HasQuality(target->format) && choice.quality > 0)
      RememberQuality(target->format, choice.quality);
  return choice;
}

std::string AskRecipePath(QWidget* parent) {
  QFileDialog dialog(parent, "SAVE RECIPE");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"rasterfx recipe (*.recipe)", "All files (*)"});
  // Qt appends this only to a name without a suffix: "soft" becomes "soft.recipe".
  dialog.setDefaultSuffix("recipe");
  const QString last = LastFolder();
  // Starts in the shared last folder but does not update it, as this is a plain QFileDialog
  // without SelectImageDialog's accept().
  if (!last.isEmpty() && QFileInfo(last).isDir()) dialog.setDirectory(last);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

}  // namespace rfx
