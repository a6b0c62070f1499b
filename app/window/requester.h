// SPDX-License-Identifier: MIT
#pragma once

#include <QFileDialog>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/shell.h"

namespace rfx {

// Filter lists of the requester, as "description|patterns|..." texts whose
// patterns are separated by ";".
inline constexpr std::string_view kOpenFilter =
    "All supported formats|*.bmp;*.ico;*.cur;*.gif;*.jpg;*.jpeg;*.wmf;*.emf;*.png;*.tiff;*.tga"
    ";*.tif;*.webp;*.heic;*.heif;*.avif;*.jxl"
    "|TGA image (*.tga)|*.tga|TIFF image (*.tiff)|*.tiff|PNG image (*.png)|*.png"
    "|BMP image (*.bmp)|*.bmp|Icon file (*.ico)|*.ico|Cursor file (*.cur)|*.cur"
    "|JPEG image (*.jpg;*.jpeg)|*.jpg;*.jpeg|GIF image (*.gif)|*.gif"
    "|Windows Metafile (*.wmf)|*.wmf|Enhanced Metafile (*.emf)|*.emf"
    "|WebP image (*.webp)|*.webp|HEIF image (*.heic;*.heif)|*.heic;*.heif"
    "|AVIF image (*.avif)|*.avif|JPEG XL image (*.jxl)|*.jxl";
// Every format "Save AS.." writes by its name (any other name is BMP): all
// of them first, BMP leading, so that the files already in a folder show,
// then each one alone.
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

// The folder the requester opens in: the one of the last file chosen in it,
// kept between runs in the user's settings (empty before the first choice).
QString LastFolder();

// The "SELECT IMAGE" requester: an open dialog for "Open..." and the blend
// picture, a save dialog that asks before replacing a file for "Save AS..";
// first filter entry preselected, no preset name, opened in the last folder
// used. A typed file need not exist; a file in a folder that does not exist
// is taken as typed too, so that opening or saving it fails and says why.
class SelectImageDialog : public QFileDialog {
 public:
  SelectImageDialog(QWidget* parent, RequesterKind kind);

  // The full path of the accepted file, or an empty text.
  std::string ChosenPath() const;

 protected:
  void accept() override;
};

// Shows the requester modally: the chosen path, or empty when cancelled.
std::string AskImagePath(QWidget* parent, RequesterKind kind);

}  // namespace rfx
