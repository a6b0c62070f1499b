// SPDX-License-Identifier: MIT
#pragma once

#include <QFileDialog>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/save_format.h"
#include "window/shell.h"

class QSpinBox;

namespace rfx {

// Filter lists of the requester, as "description|patterns|..." texts whose
// patterns are separated by ";".
inline constexpr std::string_view kOpenFilter =
    "All supported formats|*.bmp;*.ico;*.cur;*.gif;*.jpg;*.jpeg;*.wmf;*.emf;*.png;*.tiff;*.tga"
    ";*.tif;*.webp;*.heic;*.heif;*.avif;*.jxl"
    "|TGA image (*.tga)|*.tga|TIFF image (*.tif;*.tiff)|*.tif;*.tiff|PNG image (*.png)|*.png"
    "|BMP image (*.bmp)|*.bmp|Icon file (*.ico)|*.ico|Cursor file (*.cur)|*.cur"
    "|JPEG image (*.jpg;*.jpeg)|*.jpg;*.jpeg|GIF image (*.gif)|*.gif"
    "|Windows Metafile (*.wmf)|*.wmf|Enhanced Metafile (*.emf)|*.emf"
    "|WebP image (*.webp)|*.webp|HEIF image (*.heic;*.heif)|*.heic;*.heif"
    "|AVIF image (*.avif)|*.avif|JPEG XL image (*.jxl)|*.jxl";
// Every format "Save AS.." writes: all of them first, BMP leading, so that
// the files already in a folder show (a name's extension then says the
// format, BMP without one), then each one alone (a name without extension
// gets the format's).
inline constexpr std::string_view kSaveFilter =
    "All supported formats |*.bmp;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.webp;*.avif;*.jxl"
    "|BMP image (*.bmp)|*.bmp|PNG image (*.png)|*.png"
    "|JPEG image (*.jpg;*.jpeg)|*.jpg;*.jpeg|TIFF image (*.tif;*.tiff)|*.tif;*.tiff"
    "|WebP image (*.webp)|*.webp|AVIF image (*.avif)|*.avif|JPEG XL image (*.jxl)|*.jxl";

struct FilterEntry {
  std::string description;
  std::string patterns;
  bool operator==(const FilterEntry&) const = default;
};

// Splits a filter text at each "|" into (description, patterns) pairs; a
// description without patterns is dropped.
std::vector<FilterEntry> SplitFilter(std::string_view text);

// What the save requesters are for: the result picture ("Save AS.."), the
// steps replayed on the full-size file, or the steps as a recipe.
enum class SaveKind { Result, FullSize, Recipe };

// What a save requester returns: the name as typed, the format of the
// filter chosen (none: "All supported formats") and the quality asked for
// (0: the format's own default).
struct SaveChoice {
  std::string path;
  std::optional<FileFormat> filter;
  int quality = 0;
};

// The file a picture is written to and its format.
struct SaveTarget {
  std::string path;
  FileFormat format = FileFormat::Bmp;
  bool operator==(const SaveTarget&) const = default;
};

// The file and format a save choice writes: an extension of ours says the
// format; a name without one takes the chosen filter's format and its
// extension (BMP and the name as typed with "All supported formats"); an
// extension of a picture format we do not write (gif, heic, ...) is
// refused with a message that lists those we write, in why.
std::optional<SaveTarget> ResolveSaveChoice(const SaveChoice& choice, std::string* why);

// The formats that take a quality (JPEG, WebP, AVIF, JPEG XL), and the
// quality last used for one (its writer's default before any).
bool HasQuality(FileFormat format);
int RememberedQuality(FileFormat format);
void RememberQuality(FileFormat format, int quality);

// The folder the requester opens in: the one of the last file chosen in it,
// kept between runs in the user's settings (empty before the first choice).
QString LastFolder();

// The "SELECT IMAGE" requester: an open dialog for "Open..." and the blend
// picture, a save dialog that asks before replacing a file for "Save AS..";
// first filter entry preselected, no preset name, opened in the last folder
// used. A typed file need not exist; a file in a folder that does not exist
// is taken as typed too, so that opening or saving it fails and says why.
// The second picture's requester is titled for it ("SELECT SECOND
// PICTURE"). The save dialog has a "Quality" field, enabled for the formats
// that take one. Sized to its columns, within the screen.
class SelectImageDialog : public QFileDialog {
 public:
  SelectImageDialog(QWidget* parent, RequesterKind kind);

  // The full path of the accepted file, or an empty text.
  std::string ChosenPath() const;
  // The save dialog's choice: path, filter and quality.
  SaveChoice Choice() const;
  QSpinBox* Quality() const { return quality_; }

 protected:
  void accept() override;

 private:
  void AddQuality();
  // The format the name typed and the filter chosen would write.
  std::optional<FileFormat> FormatShown() const;
  void UpdateQuality();

  QSpinBox* quality_ = nullptr;
  std::optional<FileFormat> qualityFormat_;
};

// Shows the requester modally: the chosen path, or empty when cancelled.
std::string AskImagePath(QWidget* parent, RequesterKind kind);

// The save requester with its filter and quality; none when cancelled.
// title names what is saved.
std::optional<SaveChoice> AskSaveChoice(QWidget* parent, const QString& title);

// The recipe requester ("Save Recipe..."): a path ending in .recipe, or
// empty when cancelled.
std::string AskRecipePath(QWidget* parent);

}  // namespace rfx
