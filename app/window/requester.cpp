// SPDX-License-Identifier: MIT
#include "app/window/requester.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace rfx {

// Runs a modal file dialog and returns the accepted path as encoded text, empty on cancel. The
// dialog's constructor turns the filter text for its kind into Qt name filters and starts in the
// remembered folder. Accepting stores the new folder in the user's settings, which the next dialog
// reads back. The path is read only after the dialog has closed as accepted.
std::vector<FilterEntry> SplitFilter(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // The bound includes the end, so a text ending in "|" yields a last empty part: "a|*.x|" gives
  // "a", "*.x" and "", and the pairing below drops the odd one.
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
    const QString patterns = QString::fromStdString(entry.patterns).replace(';', ' ');
    // "JPEG image (*.jpg;*.jpeg)" becomes "JPEG image (*.jpg;*.jpeg) (*.jpg *.jpeg)".
    filters << QString::fromStdString(entry.description) + " (" + patterns + ")";
  }
  return filters;
}

}  // namespace

namespace {

constexpr const char* kLastFolderKey = "requester/lastFolder";

QSettings UserSettings() { return QSettings("rasterfx", "rasterfx"); }

}  // namespace

QString LastFolder() { return UserSettings().value(kLastFolderKey).toString(); }

SelectImageDialog::SelectImageDialog(QWidget* parent, RequesterKind kind) : QFileDialog(parent) {
  setWindowTitle("SELECT IMAGE");
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::HideNameFilterDetails);
  setAcceptMode(kind == RequesterKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::AnyFile);
  const QStringList filters = NameFilters(kind);
  setNameFilters(filters);
  selectNameFilter(filters.front());
  const QString last = LastFolder();
  // The stored folder may have been removed since; Qt's default directory then stays.
  if (!last.isEmpty() && QFileInfo(last).isDir()) setDirectory(last);
}

std::string SelectImageDialog::ChosenPath() const {
  if (result() != QDialog::Accepted) return {};
  const QStringList files = selectedFiles();
  return files.isEmpty() ? std::string() : QFile::encodeName(files.front()).toStdString();
}

void SelectImageDialog::accept() {
  QFileDialog::accept();
  // The base call can return with the dialog still open, as when replacing a file is declined, and
  // nothing may be stored then.
  if (result() != QDialog::Accepted) return;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  const QString folder = QFileInfo(files.front()).absolutePath();
  // A typed path in a missing folder leaves the earlier folder remembered.
  if (QFileInfo(folder).isDir()) UserSettings().setValue(kLastFolderKey, folder);
}

std::string AskImagePath(QWidget* parent, RequesterKind kind) {
  SelectImageDialog dialog(parent, kind);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.ChosenPath();
}

}  // namespace rfx
