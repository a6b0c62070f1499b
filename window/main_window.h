// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/gadgets.h"
#include "window/requester.h"
#include "window/shell.h"

class QDockWidget;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace rfx {

class EffectGallery;
class GalleryPool;

// The ids of the window's own menu commands, which the shell does not know
// as menu items: "Undo" and "Redo" of the "Edit" menu, "Choose Second
// Picture..." of the "Image" menu and "Effect Gallery" of the "View" menu. A
// range of their own, far above the effects' (kFirstEffectId to
// kLastEffectId), so that a menu id is never both a command and an effect
// (checked in main_window.cpp). None of them changes the chosen effect.
inline constexpr int kUndoCommandId = 1000;
inline constexpr int kRedoCommandId = 1001;
inline constexpr int kSecondPictureCommandId = 1002;
inline constexpr int kGalleryCommandId = 1003;
inline constexpr int kSaveFullSizeCommandId = 1004;
inline constexpr int kSaveRecipeCommandId = 1005;
inline constexpr int kCopyCommandId = 1006;
inline constexpr int kPasteCommandId = 1007;

// Where a window goes: wanted is its outer top-left corner with the size of
// its client area, frame the margins the window system adds around that
// area. Where available holds the whole frame at that place, wanted itself;
// otherwise the client area shrunk (not below minimum) and the window moved
// as little as it takes to lie within available.
QRect FitWindow(const QRect& wanted, const QMargins& frame, const QRect& available,
                const QSize& minimum);

// A 300 x 300 picture shown at its top-left corner; reports presses of the
// left mouse button with their position in the view.
class PictureView : public QLabel {
  Q_OBJECT
 public:
  explicit PictureView(QWidget* parent) : QLabel(parent) {}
  void Show(const std::optional<Picture>& picture);

 signals:
  void clicked(QPoint at);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The main window: the two picture views, the slider, the colour column and
// the text box, around a Shell that holds every picture and state. Control
// and menu events that arrive while an effect runs (when the effect lets
// events through) wait until the run ends, so runs never nest.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  Shell& shell() { return shell_; }

  // What the requester returns; the "SELECT IMAGE" dialog by default.
  void SetRequester(std::function<std::string(RequesterKind)> ask) { ask_ = std::move(ask); }

  // What the save requesters return ("Save AS..", "Save Full Size...",
  // "Save Recipe...", told by kind): the save dialog by default, else the
  // requester's path with no filter chosen.
  using SaveRequester = std::function<std::optional<SaveChoice>(SaveKind kind)>;
  void SetSaveRequester(SaveRequester ask) { askSave_ = std::move(ask); }

  // What an effect run does; the shell's RunCurrentEffect by default.
  void SetRunner(std::function<void()> run) { runner_ = std::move(run); }

  // How a failure is told to the user; a warning message box by default.
  void SetMessenger(std::function<void(const QString& text)> tell) { tell_ = std::move(tell); }

  // How a chosen file is decoded (before it is scaled to 300 x 300);
  // LoadPictureFile by default.
  using Decoder = std::function<std::optional<Picture>(const std::string& path, std::string* why)>;
  void SetDecoder(Decoder decode) { decode_ = std::move(decode); }

  // Places the window where the screen it is on holds it (FitWindow), the
  // window system's frame counted when it is known.
  void FitToScreen();

  // The effect gallery, in a dock of the window; null until it is first
  // shown.
  EffectGallery* Gallery() const { return gallery_; }
  QDockWidget* GalleryDock() const { return galleryDock_; }

  // "Save Full Size...": the left picture's steps replayed on its file at
  // the file's own size and written to the chosen file. False, telling why,
  // when it fails or is cancelled (cancelled: nothing told).
  bool SaveFullSize();
  // Whether a "Save Full Size..." is under way, and a way to cancel it
  // (what its progress dialog's Cancel does).
  bool SavingFullSize() const { return static_cast<bool>(fullSizeCancel_); }
  void CancelFullSize();

  // Shows the file on both sides, as the start-up picture is shown. False,
  // keeping the start-up picture and telling why, when it cannot be opened.
  bool OpenAtStart(const std::string& path);

  // Opens a file as "Open..." would, without the requester (a dropped file).
  void OpenDropped(const std::string& path);

  bool Running() const { return running_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct Deferred {
    const void* source;
    std::function<void()> action;
  };

  void BuildMenus();
  void BuildControls();
  void DescribeControls();
  void RegisterHandlers();

  // Runs action now, or after the current run when one is under way.
  void Post(const void* source, std::function<void()> action);
  void ReplayDeferred();

  void HandleMenu(int id);
  void OpenPicture();
  void SaveResult();
  void SaveRecipe();
  void CopyToClipboard();
  void PasteFromClipboard();
  // The save requester of kind: the dialog, or the hooks of the tests.
  std::optional<SaveChoice> AskSave(SaveKind kind);
  // The path and format a save choice writes, or none after telling why.
  std::optional<SaveTarget> TargetOf(const SaveChoice& choice);
  // A blend effect chosen without a second picture asks for one at once.
  void AskForSecondIfNeeded();
  // Whether the current effect cannot run yet (a blend without its second
  // picture); says so in the status bar.
  bool WaitsForSecondPicture();
  void Tell(const QString& text);
  std::optional<Picture> LoadShown(const std::string& path);
  void Undo();
  void Redo();
  void ChooseSecondPicture();
  void ToggleGallery();
  // Makes room for the gallery's dock within room, the screen's free area.
  void PlaceGallery(const QRect& room);
  // A thumbnail's click: the effect is chosen as by its menu item and run at
  // the thumbnail's position.
  void ChooseFromGallery(int id);
  int RunCurrentEffect();
  int ApplyColorFields();
  int TogglePicker();
  int CopyResultToOriginal();
  void PickColorAt(QPoint at);

  void ShowRun();
  void ShowResult();
  void ShowSlider();
  // The left picture, in its view and in the gallery.
  void ShowOriginal();
  // Gives the gallery, when it is shown, what its thumbnails are made of.
  void UpdateGallery();
  // The chosen effect in the status bar, with the mode's name for "Blend
  // Modes", and the labels' accessible names with their texts.
  void ShowEffectStatus();
  // Enables "Undo" and "Redo" and checks the chosen effect's item.
  void UpdateActions();
  void ShowSwatch(PackedColor color);

  Shell shell_;
  GadgetCallbackList gadgets_;
  std::function<std::string(RequesterKind)> ask_;
  SaveRequester askSave_;
  std::function<void()> runner_;
  std::function<void(const QString&)> tell_;
  Decoder decode_;

  PictureView* originalView_ = nullptr;
  PictureView* resultView_ = nullptr;
  QSlider* slider_ = nullptr;
  QPlainTextEdit* asciiBox_ = nullptr;
  QPushButton* applyEffect_ = nullptr;
  QLineEdit* redField_ = nullptr;
  QLineEdit* greenField_ = nullptr;
  QLineEdit* blueField_ = nullptr;
  QPushButton* apply_ = nullptr;
  QLineEdit* colorSwatch_ = nullptr;
  QToolButton* pickerButton_ = nullptr;
  QPushButton* copyImage_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* valueLabel_ = nullptr;
  QLabel* effectStatus_ = nullptr;
  EffectGallery* gallery_ = nullptr;
  QDockWidget* galleryDock_ = nullptr;
  // Cancels the "Save Full Size..." under way; empty when none is.
  std::function<void()> fullSizeCancel_;
  // Where "Save Full Size..." works; a cancelled job may still be reading.
  std::unique_ptr<GalleryPool> fullSizePool_;
  QAction* galleryItem_ = nullptr;
  std::vector<QAction*> effectItems_;
  QAction* undoItem_ = nullptr;
  QAction* redoItem_ = nullptr;
  QIcon pickerUp_;
  QIcon pickerDown_;
  std::string shownAscii_;

  // Whether the slider's value changed since the last mouse press on it.
  bool sliderChanged_ = false;
  bool running_ = false;
  bool replaying_ = false;
  bool closePending_ = false;
  bool shownOnce_ = false;
  std::deque<Deferred> deferred_;
};

}  // namespace rfx
