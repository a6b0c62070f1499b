// SPDX-License-Identifier: MIT
#include "window/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <map>

#include "catalogue/catalogue.h"
#include "core/clock.h"
#include "core/scale.h"
#include "files/load_picture.h"
#include "files/qt_image.h"
#include "files/save_format.h"
#include "files/save_picture.h"
#include "window/gallery.h"
#include "window/gallery_pool.h"
#include "window/requester.h"

namespace rfx {

namespace {

// Every menu id the window handles before the shell sees it, or hands to the
// shell as a File item, is no effect's id, and no two are the same.
constexpr int kWindowMenuIds[] = {kOpenItemId,          kSaveItemId,
                                  kExitItemId,          kUndoCommandId,
                                  kRedoCommandId,       kSecondPictureCommandId,
                                  kGalleryCommandId,    kSaveFullSizeCommandId,
                                  kSaveRecipeCommandId, kCopyCommandId,
                                  kPasteCommandId};
constexpr bool MenuIdsApartFromEffects() {
  for (const int id : kWindowMenuIds) {
    if (IsEffectId(id)) return false;
    int same = 0;
    for (const int other : kWindowMenuIds) same += other == id;
    if (same != 1) return false;
  }
  return true;
}
static_assert(MenuIdsApartFromEffects(),
              "a window menu id would meet an effect id or another command");

// The menu titles with their Alt keys marked; the bar shows them without the
// marker.
constexpr const char* kMarkedTitles[] = {"&File",
                                         "&Color Adjustment",
                                         "&Blur",
                                         "&Tones",
                                         "&Distortion",
                                         "&Waves",
                                         "Bo&rders",
                                         "Blend &Modes",
                                         "Met&allic Effects",
                                         "&Other Effects",
                                         "&Image",
                                         "&Edit",
                                         "&View"};

QString Marked(const QString& title) {
  for (const char* marked : kMarkedTitles)
    if (QString(marked).remove('&') == title) return marked;
  return title;
}

QString FailureText(const char* verb, const std::string& path, const std::string& why) {
  return QString("Cannot %1 \"%2\": %3.")
      .arg(verb, QFile::decodeName(path.c_str()), QString::fromStdString(why));
}

// The effects call this between pixels of long runs. Handling events costs
// far more than a pixel, so the queue is looked at no more than once per
// 10 ms.
void LetEventsThrough() {
  static QElapsedTimer sinceLast;
  if (sinceLast.isValid() && sinceLast.elapsed() < 10) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  sinceLast.start();
}

// The window's place on a screen that holds it: its outer corner at
// (432, 97), a client area of 780 x 553 with the menu bar inside it, and the
// status bar below that.
constexpr QPoint kWindowCorner(432, 97);
constexpr QSize kClientSize(780, 553);
// Small enough for a 1024 x 768 screen at twice the scale; the controls that
// do not fit are reached through scroll bars.
constexpr QSize kMinimumSize(320, 240);

// The arrow cursor turns busy for the scope's lifetime.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

void Describe(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
}

QColor ToColor(PackedColor color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

template <class Control>
Control* Place(Control* control, const char* name, int x, int y, int w, int h) {
  control->setObjectName(name);
  control->setGeometry(x, y, w, h);
  return control;
}

QLabel* Caption(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
  QLabel* label = Place(new QLabel(text, parent), name, x, y, w, h);
  label->setAlignment(alignment);
  return label;
}

QLineEdit* DigitsField(QWidget* parent, const char* name, int x, int y) {
  QLineEdit* field = Place(new QLineEdit("255", parent), name, x, y, 50, 20);
  // Each field holds one channel: 0 to 255, leading zeros allowed, or empty.
  field->setValidator(new QRegularExpressionValidator(
      QRegularExpression("[0-9]{0,2}|[01][0-9]{2}|2[0-4][0-9]|25[0-5]"), field));
  field->setMaxLength(3);
  return field;
}

}  // namespace

QRect FitWindow(const QRect& wanted, const QMargins& frame, const QRect& available,
                const QSize& minimum) {
  const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QRect whole(wanted.topLeft(), wanted.size() + frameSize);
  if (available.contains(whole)) return wanted;
  const QSize size = wanted.size().boundedTo(available.size() - frameSize).expandedTo(minimum);
  const QSize outer = size + frameSize;
  const int x = std::clamp(wanted.x(), available.left(),
                           std::max(available.left(), available.right() + 1 - outer.width()));
  const int y = std::clamp(wanted.y(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - outer.height()));
  return {QPoint(x, y), size};
}

void PictureView::Show(const std::optional<Picture>& picture) {
  if (picture && !picture->pixels.Empty()) {
    setPixmap(QPixmap::fromImage(ImageFromPicture(*picture)));
  } else {
    clear();
  }
}

void PictureView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked(event->position().toPoint());
  QLabel::mousePressEvent(event);
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
  setWindowTitle("Window_0");
  // The control sizes were made for a small sans-serif face of about 10
  // pixels; the captions and times would be clipped in larger faces.
  QFont face = font();
  face.setFamilies(
      {"Tahoma", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans"});
  face.setStyleHint(QFont::SansSerif);
  face.setPixelSize(10);
  setFont(face);

  shell_.files.askPath = [this](RequesterKind kind) {
    return ask_ ? ask_(kind) : AskImagePath(this, kind);
  };
  shell_.files.load = [this](const std::string& path) { return LoadShown(path); };
  // The second picture is asked for when a blend effect is chosen, never in
  // the middle of a run (a drag of the slider).
  shell_.requestBlendPicture = []() -> std::optional<Picture> { return std::nullopt; };
  shell_.originalImage = LoadPictureFile(":/pictures/startup.bmp");
  shell_.resultImage = shell_.originalImage;
  if (shell_.originalImage)
    shell_.origin.picture = std::make_shared<const Picture>(*shell_.originalImage);
  setWindowIcon(QIcon(":/pictures/rasterfx.png"));
  setAcceptDrops(true);

  BuildMenus();
  BuildControls();
  DescribeControls();
  RegisterHandlers();
  UpdateActions();
  shell_.runSettings.drainMessages = &LetEventsThrough;
  ShowEffectStatus();
  setMinimumSize(kMinimumSize);
  FitToScreen();
}

void MainWindow::FitToScreen() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  // The frame is known once the window has been shown; before, none is
  // counted.
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const QSize client(kClientSize.width(), kClientSize.height() + statusBar()->sizeHint().height());
  // The corner counts from the screen's own, where it is not the first one.
  const QRect wanted(screen->geometry().topLeft() + kWindowCorner, client);
  const QRect place = FitWindow(wanted, frame, screen->availableGeometry(), minimumSize());
  move(place.topLeft());
  resize(place.size());
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // Once more when the window system has put its frame around the window.
  QTimer::singleShot(0, this, [this] {
    if (frameGeometry() != geometry()) FitToScreen();
  });
}

std::optional<Picture> MainWindow::LoadShown(const std::string& path) {
  std::string why;
  std::optional<Picture> picture;
  {
    const BusyCursor busy;
    picture = decode_ ? decode_(path, &why) : LoadPictureFile(path, &why);
    ScaleTo300(picture);
  }
  if (!picture) Tell(FailureText("open", path, why));
  return picture;
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildMenus() {
  std::map<std::string, QMenu*> menus;
  for (const char* title : MenuTitles()) menus[title] = menuBar()->addMenu(Marked(title));
  auto addItem = [this](QMenu* menu, const QString& label, int id, const QKeySequence& keys = {}) {
    QAction* action = menu->addAction(label);
    action->setData(id);
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [this, action, id] {
      Post(action, [this, id] { HandleMenu(id); });
      UpdateActions();  // a click toggles the item's check; the chosen effect decides it
    });
    return action;
  };
  QMenu* file = menus.at("File");
  addItem(file, "&Open...", kOpenItemId, Qt::CTRL | Qt::Key_O);
  addItem(file, "&Save AS..", kSaveItemId, Qt::CTRL | Qt::Key_S);
  addItem(file, "Save &Full Size...", kSaveFullSizeCommandId, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
  addItem(file, "Save &Recipe...", kSaveRecipeCommandId);
  file->addSeparator();
  addItem(file, "E&xit", kExitItemId, Qt::CTRL | Qt::Key_Q);
  for (const EffectRow& row : EffectCatalogue()) {
    QAction* item = addItem(menus.at(row.menu), row.label, row.id);
    item->setCheckable(true);
    effectItems_.push_back(item);
  }
  QMenu* image = menus.at("Image");
  image->addSeparator();
  addItem(image, "Choose Second &Picture...", kSecondPictureCommandId);
  QMenu* edit = menuBar()->addMenu(Marked("Edit"));
  undoItem_ = addItem(edit, "&Undo", kUndoCommandId, Qt::CTRL | Qt::Key_Z);
  redoItem_ = addItem(edit, "&Redo", kRedoCommandId, Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
  edit->addSeparator();
  addItem(edit, "&Copy", kCopyCommandId, Qt::CTRL | Qt::Key_C);
  addItem(edit, "&Paste", kPasteCommandId, Qt::CTRL | Qt::Key_V);
  QMenu* view = menuBar()->addMenu(Marked("View"));
  galleryItem_ = addItem(view, "Effect &Gallery", kGalleryCommandId, Qt::CTRL | Qt::Key_G);
  galleryItem_->setCheckable(true);
  // The bar's button for the menus it has no room for, on a narrow window.
  if (auto* more = menuBar()->findChild<QToolButton*>("qt_menubar_ext_button"))
    Describe(more, "More menus", "Shows the menus the menu bar has no room for");
}

void MainWindow::BuildControls() {
  // The controls keep their places; a window smaller than they need shows
  // scroll bars to reach them.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("ClientScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  setCentralWidget(scroll);
  auto* client = new QWidget(scroll);
  client->setObjectName("Client");

  originalView_ = Place(new PictureView(client), "OriginalView", 20, 25, 300, 300);
  resultView_ = Place(new PictureView(client), "ResultView", 345, 25, 300, 300);
  for (PictureView* view : {originalView_, resultView_})
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  originalView_->Show(shell_.originalImage);
  resultView_->Show(shell_.resultImage);

  slider_ = Place(new QSlider(Qt::Horizontal, client), "ParameterSlider", 20, 325, 620, 30);
  slider_->setRange(0, 100);
  slider_->setValue(50);
  slider_->setTickPosition(QSlider::TicksBelow);

  asciiBox_ = Place(new QPlainTextEdit(client), "AsciiBox", 20, 365, 660, 165);
  asciiBox_->setReadOnly(true);
  // Read only: reached by a click (to select and scroll), not by Tab.
  asciiBox_->setFocusPolicy(Qt::ClickFocus);
  asciiBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
  asciiBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  asciiBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont ascii("Consolas", 8, QFont::Bold);
  ascii.setFamilies({"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"});
  ascii.setStyleHint(QFont::TypeWriter);
  ascii.setFixedPitch(true);
  asciiBox_->setFont(ascii);

  applyEffect_ = Place(new QPushButton("Apply Effect", client), "ApplyEffect", 670, 25, 95, 30);

  const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
  Caption(client, "RedCaption", "R", 665, 80, 25, 20, centred);
  Caption(client, "GreenCaption", "G", 665, 105, 25, 20, centred);
  Caption(client, "BlueCaption", "B", 665, 130, 25, 20, centred);
  redField_ = DigitsField(client, "RedField", 700, 80);
  greenField_ = DigitsField(client, "GreenField", 700, 105);
  blueField_ = DigitsField(client, "BlueField", 700, 130);
  redField_->setToolTip("Red, 0 to 255");
  greenField_->setToolTip("Green, 0 to 255");
  blueField_->setToolTip("Blue, 0 to 255");

  apply_ = Place(new QPushButton("Apply", client), "Apply", 665, 155, 85, 20);
  apply_->setToolTip("Make R, G and B the color of the color effects");
  Caption(client, "ColorCaption", "Color", 665, 190, 50, 15);
  colorSwatch_ = Place(new QLineEdit(client), "ColorSwatch", 665, 210, 75, 25);
  colorSwatch_->setReadOnly(true);
  // Shows a colour, takes none: Tab goes past it.
  colorSwatch_->setFocusPolicy(Qt::NoFocus);
  colorSwatch_->setToolTip("The color the color effects use");

  pickerUp_ = QIcon(QPixmap(":/pictures/picker_up.bmp"));
  pickerDown_ = QIcon(QPixmap(":/pictures/picker_down.bmp"));
  pickerButton_ = Place(new QToolButton(client), "PickerButton", 665, 250, 35, 35);
  pickerButton_->setCheckable(true);
  pickerButton_->setIcon(pickerUp_);
  pickerButton_->setIconSize(QSize(28, 32));
  pickerButton_->setToolTip("Pick a color: press, then click the picture on the right");

  copyImage_ = Place(new QPushButton("Copy Image", client), "CopyImage", 665, 295, 80, 25);
  copyImage_->setToolTip("Make the result the new original, so that effects stack");

  // A file dropped anywhere on the window opens, also over the text boxes.
  for (QWidget* box :
       std::initializer_list<QWidget*>{asciiBox_, redField_, greenField_, blueField_, colorSwatch_})
    box->setAcceptDrops(false);

  Caption(client, "OriginalCaption", "Original", 20, 5, 65, 15);
  Caption(client, "ResultCaption", "Image with effect applied", 345, 5, 120, 15);
  timeLabel_ = Caption(client, "TimeLabel", "Time", 580, 5, 60, 15);
  valueLabel_ = Caption(client, "ValueLabel", "0", 645, 335, 35, 20, Qt::AlignCenter);

  QRect used;
  for (const QObject* child : client->children())
    if (const auto* control = qobject_cast<const QWidget*>(child)) used |= control->geometry();
  client->setMinimumSize(used.right() + 1, used.bottom() + 1);
  scroll->setWidget(client);

  effectStatus_ = new QLabel(this);
  effectStatus_->setObjectName("EffectStatus");
  statusBar()->setObjectName("StatusBar");
  statusBar()->addPermanentWidget(effectStatus_);
}

void MainWindow::DescribeControls() {
  Describe(originalView_, "Original", "The picture every effect starts from");
  Describe(resultView_, "Image with effect applied",
           "The picture with the chosen effect; with the color picker on, a click takes the "
           "color under the cursor");
  Describe(slider_, "Effect parameter", "Sets the chosen effect's value and runs the effect");
  Describe(valueLabel_, "Parameter value", "The value the effect receives from the slider");
  Describe(timeLabel_, "Effect time", "How long the last effect run took");
  Describe(pickerButton_, "Color picker",
           "While pressed, a click on the picture with the effect takes its color");
  Describe(redField_, "Red", "Red part of the color, 0 to 255");
  Describe(greenField_, "Green", "Green part of the color, 0 to 255");
  Describe(blueField_, "Blue", "Blue part of the color, 0 to 255");
  Describe(colorSwatch_, "Color", "The color the color effects use");
  Describe(asciiBox_, "Ascii art", "The text the Ascii effect makes");
}

void MainWindow::RegisterHandlers() {
  gadgets_.Register(slider_, [this] { return RunCurrentEffect(); });
  gadgets_.Register(applyEffect_, [this] { return RunCurrentEffect(); });
  gadgets_.Register(apply_, [this] { return ApplyColorFields(); });
  gadgets_.Register(pickerButton_, [this] { return TogglePicker(); });
  gadgets_.Register(copyImage_, [this] { return CopyResultToOriginal(); });

  auto dispatchLater = [this](const void* control) {
    Post(control, [this, control] { gadgets_.Dispatch(control); });
  };
  connect(slider_, &QSlider::valueChanged, this, [this, dispatchLater] {
    sliderChanged_ = true;
    dispatchLater(slider_);
  });
  // Every use of the slider runs the effect, also one that leaves the
  // position as it was: taking the handle and letting it go where it was, a
  // step or page against either end. That is how the same setting is run
  // again, after "Copy Image" or on an effect just chosen.
  connect(slider_, &QSlider::actionTriggered, this, [this, dispatchLater](int action) {
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
    // The new position is already set, the value follows after the signal.
    if (slider_->sliderPosition() == slider_->value()) dispatchLater(slider_);
  });
  slider_->installEventFilter(this);
  connect(slider_, &QSlider::sliderReleased, this, [this, dispatchLater] {
    if (!sliderChanged_) dispatchLater(slider_);
  });
  for (QPushButton* button : {applyEffect_, apply_, copyImage_})
    connect(button, &QPushButton::clicked, this,
            [button, dispatchLater] { dispatchLater(button); });
  // The picker switches at once, also during a run, so that the button and
  // the picker never disagree.
  connect(pickerButton_, &QToolButton::toggled, this, [this] { gadgets_.Dispatch(pickerButton_); });
  connect(resultView_, &PictureView::clicked, this, &MainWindow::PickColorAt);
}

bool MainWindow::OpenAtStart(const std::string& path) {
  std::optional<Picture> picture = shell_.files.load(path);
  if (!picture) return false;
  shell_.originalImage = std::move(picture);
  shell_.resultImage = shell_.originalImage;
  shell_.origin = {path, nullptr};
  shell_.copiedSteps.clear();
  shell_.shownStep.reset();
  ShowOriginal();
  resultView_->Show(shell_.resultImage);
  return true;
}

void MainWindow::OpenDropped(const std::string& path) {
  auto ask = std::move(ask_);
  ask_ = [&path](RequesterKind) { return path; };
  HandleMenu(kOpenItemId);
  ask_ = std::move(ask);
}

namespace {

// The first local file of a drag, or an empty text.
std::string DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return QFile::encodeName(url.toLocalFile()).toStdString();
  return {};
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::string path = DraggedFile(event->mimeData());
  if (path.empty()) return;
  event->acceptProposedAction();
  Post(this, [this, path] { OpenDropped(path); });
}

void MainWindow::Post(const void* source, std::function<void()> action) {
  if (!running_) {
    action();
    return;
  }
  // Slider moves piling up during a run make one run after it, at the
  // position the slider has by then.
  if (source == slider_ && !deferred_.empty() && deferred_.back().source == slider_) return;
  deferred_.push_back({source, std::move(action)});
}

void MainWindow::ReplayDeferred() {
  if (replaying_) return;
  replaying_ = true;
  while (!deferred_.empty() && !closePending_) {
    Deferred next = std::move(deferred_.front());
    deferred_.pop_front();
    next.action();
  }
  replaying_ = false;
  if (closePending_) {
    deferred_.clear();
    closePending_ = false;
    close();
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A press on the slider starts a new use of it. Seen before the slider
  // handles it, since a click may move the handle before it is taken.
  const QEvent::Type type = event->type();
  if (watched == gallery_ && (type == QEvent::Show || type == QEvent::Hide)) UpdateActions();
  // The thumbnails cover the gallery: a window's shortcut pressed there
  // reaches the window as it would anywhere else in it.
  if (watched == slider_ &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
    sliderChanged_ = false;
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (running_) {
    closePending_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::HandleMenu(int id) {
  if (id == kExitItemId) {
    shell_.currentEffectId = id;
    close();
    return;
  }
  // Undo and redo leave the chosen effect, so that the next run applies it
  // to the picture brought back.
  if (id == kUndoCommandId) return Undo();
  if (id == kRedoCommandId) return Redo();
  if (id == kSecondPictureCommandId) return ChooseSecondPicture();
  if (id == kGalleryCommandId) return ToggleGallery();
  if (id == kSaveFullSizeCommandId) {
    SaveFullSize();
    return;
  }
  if (id == kSaveRecipeCommandId) return SaveRecipe();
  if (id == kCopyCommandId) return CopyToClipboard();
  if (id == kPasteCommandId) return PasteFromClipboard();
  // The File commands leave the chosen effect: it runs on the picture
  // opened.
  if (id == kOpenItemId) return OpenPicture();
  if (id == kSaveItemId) return SaveResult();
  shell_.ChooseMenuItem(id);
  ShowSlider();
  UpdateActions();
  if (IsEffectId(id)) AskForSecondIfNeeded();
}

void MainWindow::OpenPicture() {
  if (shell_.OpenPicture()) {
    ShowOriginal();
    RunCurrentEffect();
  }
  UpdateActions();
}

std::optional<SaveChoice> MainWindow::AskSave(SaveKind kind) {
  if (askSave_) return askSave_(kind);
  if (ask_) {
    const std::string path = ask_(RequesterKind::Save);
    if (path.empty()) return std::nullopt;
    return SaveChoice{path, std::nullopt, 0};
  }
  if (kind == SaveKind::Recipe) {
    const std::string path = AskRecipePath(this);
    if (path.empty()) return std::nullopt;
    return SaveChoice{path, std::nullopt, 0};
  }
  return AskSaveChoice(this, kind == SaveKind::FullSize ? "SAVE FULL SIZE" : "SELECT IMAGE");
}

std::optional<SaveTarget> MainWindow::TargetOf(const SaveChoice& choice) {
  std::string why;
  std::optional<SaveTarget> target = ResolveSaveChoice(choice, &why);
  if (!target) Tell(FailureText("save", choice.path, why));
  return target;
}

namespace {

void SaidSaved(QStatusBar* bar, const std::string& path) {
  bar->showMessage("Saved " + QDir::toNativeSeparators(QFile::decodeName(path.c_str())));
}

}  // namespace

void MainWindow::SaveResult() {
  const std::optional<SaveChoice> choice = AskSave(SaveKind::Result);
  if (!choice || !shell_.resultImage) return;
  const std::optional<SaveTarget> target = TargetOf(*choice);
  if (!target) return;
  EncodeOptions options;
  options.quality = choice->quality;
  std::string why;
  if (!SavePictureFile(target->path, *shell_.resultImage, &why, target->format, options)) {
    Tell(FailureText("save", target->path, why));
    return;
  }
  SaidSaved(statusBar(), target->path);
}

void MainWindow::SaveRecipe() {
  std::string why;
  const std::optional<std::string> text = RecipeText(shell_.CurrentRecipe(), &why);
  if (!text) {
    Tell(QString("Cannot write the steps as a recipe: %1.").arg(QString::fromStdString(why)));
    return;
  }
  const std::optional<SaveChoice> choice = AskSave(SaveKind::Recipe);
  if (!choice) return;
  QSaveFile file(QFile::decodeName(choice->path.c_str()));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text->data(), static_cast<qint64>(text->size())) !=
          static_cast<qint64>(text->size()) ||
      !file.commit()) {
    Tell(FailureText("save", choice->path, file.errorString().toStdString()));
    return;
  }
  SaidSaved(statusBar(), choice->path);
}

void MainWindow::CancelFullSize() {
  if (fullSizeCancel_) fullSizeCancel_();
}

namespace {

// One "Save Full Size...", shared by the GUI thread and the thread doing
// the work, which may outlive the command when it is cancelled in the
// middle of reading a file.
struct FullSizeJob {
  enum Phase { Working, Writing, Cancelled };
  Recipe recipe;
  Shell::Origin origin;
  SaveTarget target;
  int quality = 0;
  MainWindow::Decoder decode;
  std::atomic<bool> cancel{false};
  std::atomic<int> phase{Working};
  std::atomic<int> permille{0};
  std::atomic<int> stage{0};  // 0 reading, 1 .. steps, steps + 1 writing
  std::atomic<bool> finished{false};
  // Read by the GUI thread once finished is set.
  std::string why;
  bool ok = false;

  void Run() {
    std::optional<LoadedPicture> loaded;
    if (!origin.path.empty() && decode) {
      if (std::optional<Picture> picture = decode(origin.path, &why))
        loaded = LoadedPicture{std::move(*picture), {}, {}};
    } else if (!origin.path.empty()) {
      loaded = LoadPicture(origin.path, LoadOptions{}, &why);
    } else {
      loaded = LoadedPicture{*origin.picture, {}, {}};
    }
    if (!loaded) return;
    permille = 100;
    const std::int64_t steps = static_cast<std::int64_t>(recipe.steps.size());
    ReplayOptions options;
    options.cancel = &cancel;
    options.readSecond = [](const std::string& path, std::string* reason) {
      return LoadPictureFile(path, reason);
    };
    options.progress = [this, steps](std::size_t step) -> ProgressHook {
      stage = static_cast<int>(step) + 1;
      return [this, steps, step](std::int64_t done, std::int64_t total) {
        if (total > 0)
          permille = 100 + static_cast<int>(800 * (static_cast<std::int64_t>(step) * total + done) /
                                            (steps * total));
      };
    };
    Picture scratch;
    if (ReplayRecipe(recipe, loaded->picture, scratch, options, &why) != ReplayStatus::Done) return;
    // Past this point a Cancel comes too late: the file is written.
    int working = Working;
    if (!phase.compare_exchange_strong(working, Writing)) return;
    stage = static_cast<int>(steps) + 1;
    permille = 900;
    EncodeOptions encoding;
    encoding.quality = quality;
    encoding.metadata = &loaded->metadata;
    ok = SavePictureFile(target.path, loaded->picture, &why, target.format, encoding);
  }
};

}  // namespace

bool MainWindow::SaveFullSize() {
  if (running_ || fullSizeCancel_) return false;
  auto job = std::make_shared<FullSizeJob>();
  job->recipe = shell_.CurrentRecipe();
  const std::optional<SaveChoice> choice = AskSave(SaveKind::FullSize);
  if (!choice) return false;
  const std::optional<SaveTarget> target = TargetOf(*choice);
  if (!target) return false;
  job->target = *target;
  job->quality = choice->quality;
  job->origin = shell_.origin;
  job->decode = decode_;
  if (job->origin.path.empty() && !job->origin.picture) {
    Tell("Cannot save at full size: the left picture has no file to start from.");
    return false;
  }

  // The work runs off the GUI thread, which shows its progress and takes a
  // Cancel: the effects stop within a band of rows, and a file still being
  // read is left to the worker, whose result is dropped.
  QProgressDialog progress("Reading the picture...", "Cancel", 0, 1000, this);
  progress.setObjectName("FullSizeProgress");
  progress.setWindowTitle("Save Full Size");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  QEventLoop loop;
  bool cancelled = false;
  auto cancel = [&] {
    job->cancel = true;
    int working = FullSizeJob::Working;
    if (job->phase.compare_exchange_strong(working, FullSizeJob::Cancelled)) {
      cancelled = true;
      loop.quit();
    }
  };
  connect(&progress, &QProgressDialog::canceled, this, cancel);
  fullSizeCancel_ = [cancel] { cancel(); };
  const std::size_t steps = job->recipe.steps.size();
  QTimer poll;
  poll.setInterval(15);
  connect(&poll, &QTimer::timeout, this, [&] {
    if (job->finished) {
      loop.quit();
      return;
    }
    const int at = job->stage.load();
    if (at == 0) {
      progress.setLabelText("Reading the picture...");
    } else if (static_cast<std::size_t>(at) <= steps) {
      progress.setLabelText(
          QString("Step %1 of %2: %3")
              .arg(at)
              .arg(steps)
              .arg(job->recipe.steps[static_cast<std::size_t>(at - 1)].row->label));
    } else {
      progress.setLabelText("Writing the file...");
    }
    progress.setValue(job->permille.load());
  });
  {
    const BusyCursor busy;
    if (!fullSizePool_) fullSizePool_ = std::make_unique<GalleryPool>();
    // The job makes its own pictures at the file's size: no scratch.
    fullSizePool_->Start(1, 0, 0, [job](int, Picture&) {
      job->Run();
      job->finished = true;
    });
    poll.start();
    progress.show();
    if (!job->finished) loop.exec();
    poll.stop();
  }
  fullSizeCancel_ = nullptr;
  progress.close();
  if (cancelled) {
    statusBar()->showMessage("Save Full Size cancelled");
    return false;
  }
  if (!job->ok) {
    Tell(FailureText("save", job->target.path, job->why));
    return false;
  }
  SaidSaved(statusBar(), job->target.path);
  return true;
}

void MainWindow::CopyToClipboard() {
  if (!shell_.resultImage || shell_.resultImage->pixels.Empty()) return;
  QGuiApplication::clipboard()->setImage(ImageFromPicture(*shell_.resultImage));
  statusBar()->showMessage("Copied the picture with the effect");
}

void MainWindow::PasteFromClipboard() {
  const QImage image = QGuiApplication::clipboard()->image();
  if (image.isNull()) {
    statusBar()->showMessage("The clipboard holds no picture");
    return;
  }
  auto full = std::make_shared<Picture>(PictureFromQImage(image));
  std::optional<Picture> shown(*full);
  ScaleTo300(shown);
  shell_.ReplaceOriginal(std::move(*shown), Shell::Origin{{}, std::move(full)});
  ShowOriginal();
  RunCurrentEffect();
  UpdateActions();
}

void MainWindow::AskForSecondIfNeeded() {
  const EffectRow* row = FindEffect(shell_.currentEffectId);
  if (!row || row->kind != RunKind::Blend || shell_.blendImage) return;
  if (shell_.ChooseSecondPicture()) {
    UpdateGallery();
  } else {
    WaitsForSecondPicture();
  }
}

bool MainWindow::WaitsForSecondPicture() {
  const EffectRow* row = FindEffect(shell_.currentEffectId);
  if (!row || row->kind != RunKind::Blend || shell_.blendImage) return false;
  statusBar()->showMessage(
      QString("%1 needs a second picture: choose one with Image > Choose Second Picture...")
          .arg(row->label));
  return true;
}

void MainWindow::Tell(const QString& text) {
  if (tell_) return tell_(text);
  QMessageBox box(QMessageBox::Warning, "rasterfx", text, QMessageBox::Ok, this);
  box.setObjectName("FailureMessage");
  box.exec();
}

void MainWindow::Undo() {
  if (shell_.UndoOriginal()) {
    ShowOriginal();
    ShowResult();
  }
  UpdateActions();
}

void MainWindow::Redo() {
  if (shell_.RedoOriginal()) {
    ShowOriginal();
    ShowResult();
  }
  UpdateActions();
}

void MainWindow::ChooseSecondPicture() {
  if (!shell_.ChooseSecondPicture()) return;
  UpdateGallery();
  // A blend effect under way shows the new picture at once.
  const EffectRow* row = FindEffect(shell_.currentEffectId);
  if (row && row->kind == RunKind::Blend) RunCurrentEffect();
}

namespace {

constexpr const char* kGalleryAreaKey = "gallery/area";

}  // namespace

void MainWindow::ToggleGallery() {
  if (!gallery_) {
    // A dock of the window, beside or below the views: it never lies over
    // them, and the window's shortcuts work in it.
    galleryDock_ = new QDockWidget("Effect Gallery", this);
    galleryDock_->setObjectName("GalleryDock");
    galleryDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    gallery_ = new EffectGallery(galleryDock_);
    galleryDock_->setWidget(gallery_);
    connect(gallery_, &EffectGallery::chosen, this,
            [this](int id) { Post(gallery_, [this, id] { ChooseFromGallery(id); }); });
    connect(gallery_, &EffectGallery::closeRequested, this, [this] {
      galleryDock_->hide();
      slider_->setFocus();
    });
    connect(galleryDock_, &QDockWidget::dockLocationChanged, this, [](Qt::DockWidgetArea area) {
      QSettings("rasterfx", "rasterfx").setValue(kGalleryAreaKey, static_cast<int>(area));
    });
    connect(galleryDock_, &QDockWidget::visibilityChanged, this, [this] { UpdateActions(); });
    const int remembered =
        QSettings("rasterfx", "rasterfx").value(kGalleryAreaKey, Qt::RightDockWidgetArea).toInt();
    const auto area = static_cast<Qt::DockWidgetArea>(remembered);
    const bool known = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea ||
                       area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
    addDockWidget(known ? area : Qt::RightDockWidgetArea, galleryDock_);
    galleryDock_->hide();
    gallery_->installEventFilter(this);
  }
  const bool show = galleryDock_->isHidden();
  if (show) {
    if (const QScreen* screen = this->screen()) PlaceGallery(screen->availableGeometry());
  }
  galleryDock_->setVisible(show);
  if (show) {
    UpdateGallery();
    gallery_->setFocus();
  }
  UpdateActions();
}

void MainWindow::PlaceGallery(const QRect& room) {
  // The window grows by the dock where the screen has room; otherwise it
  // takes the screen and the dock the room the views and the slider leave
  // (two thumbnails to a row at least; the colour column is then reached by
  // scrolling).
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const Qt::DockWidgetArea area = dockWidgetArea(galleryDock_);
  const bool beside = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
  const int fewest = gallery_->WidthFor(2);
  const int most = gallery_->WidthFor(6);
  // The views and the slider: 20 + 300 + 25 + 300, and a margin.
  constexpr int kViewsWidth = 660;
  constexpr int kViewsHeight = 360;
  QRect place = geometry();
  if (beside) {
    const int client = std::max(kClientSize.width(),
                                width() - (galleryDock_->isVisible() ? galleryDock_->width() : 0));
    const int free = room.width() - frameWidth - client;
    int dock = std::clamp(free, fewest, most);
    const int wanted = std::min(client + dock, room.width() - frameWidth);
    if (client + dock > wanted) dock = std::max(fewest, wanted - kViewsWidth);
    place.setWidth(wanted);
    place.moveLeft(std::clamp(
        place.left(), room.left() + frame.left(),
        std::max(room.left() + frame.left(), room.right() + 1 - frame.right() - wanted)));
    resizeDocks({galleryDock_}, {dock}, Qt::Horizontal);
  } else {
    const int wanted =
        std::min(room.height() - frameHeight, height() + 2 * EffectGallery::kThumbnailSize);
    place.setHeight(wanted);
    place.moveTop(std::clamp(
        place.top(), room.top() + frame.top(),
        std::max(room.top() + frame.top(), room.bottom() + 1 - frame.bottom() - wanted)));
    resizeDocks({galleryDock_},
                {std::max(EffectGallery::kThumbnailSize + 40, wanted - kViewsHeight - 80)},
                Qt::Vertical);
  }
  setGeometry(place);
}

void MainWindow::ChooseFromGallery(int id) {
  HandleMenu(id);
  const EffectRow* row = FindEffect(id);
  if (!row) return;
  if (row->HasSlider()) {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(GalleryPosition(*row));
  }
  RunCurrentEffect();
}

int MainWindow::RunCurrentEffect() {
  shell_.SetSliderPosition(slider_->value());
  // A blend waits for its second picture: the slider does nothing until
  // one is chosen.
  if (WaitsForSecondPicture()) {
    ShowEffectStatus();
    return 0;
  }
  const bool hadSecond = shell_.blendImage.has_value();
  running_ = true;
  if (runner_) {
    runner_();
  } else {
    shell_.RunCurrentEffect();
  }
  running_ = false;
  ShowRun();
  if (shell_.blendImage.has_value() != hadSecond) UpdateGallery();
  ReplayDeferred();
  return 0;
}

int MainWindow::ApplyColorFields() {
  const PackedColor color =
      shell_.ApplyColorFields(redField_->text().toStdString(), greenField_->text().toStdString(),
                              blueField_->text().toStdString());
  ShowSwatch(color);
  UpdateGallery();
  return 0;
}

int MainWindow::TogglePicker() {
  shell_.TogglePicker();
  const bool on = shell_.pickerMode == 1;
  const QSignalBlocker quiet(pickerButton_);
  pickerButton_->setChecked(on);
  pickerButton_->setIcon(on ? pickerDown_ : pickerUp_);
  return 0;
}

int MainWindow::CopyResultToOriginal() {
  // A copy that changes nothing leaves no step to undo.
  if (shell_.originalImage != shell_.resultImage || shell_.shownStep) shell_.KeepOriginalForUndo();
  shell_.CopyResultToOriginal();
  ShowOriginal();
  UpdateActions();
  return 0;
}

void MainWindow::PickColorAt(QPoint at) {
  if (shell_.pickerMode != 1) return;
  if (!shell_.PickResultColor(at.x(), at.y())) {
    // No result pixel there: the colour shown is the view's own.
    const QColor shown = resultView_->palette().color(resultView_->backgroundRole());
    shell_.workingColor = PackColor(shown.red(), shown.green(), shown.blue());
  }
  const PackedColor color = shell_.workingColor;
  ShowSwatch(color);
  redField_->setText(QString::number(RedOf(color)));
  greenField_->setText(QString::number(GreenOf(color)));
  blueField_->setText(QString::number(BlueOf(color)));
  UpdateGallery();
}

void MainWindow::ShowResult() { resultView_->Show(shell_.resultImage); }

void MainWindow::ShowRun() {
  ShowResult();
  valueLabel_->setText(QString::fromStdString(shell_.valueLabel));
  timeLabel_->setText(QString::fromStdString(shell_.timeLabel));
  if (shell_.asciiText != shownAscii_) {
    shownAscii_ = shell_.asciiText;
    // Lines end in CR LF; the box takes each of the two as a line break.
    QString text =
        QString::fromLatin1(shownAscii_.data(), static_cast<qsizetype>(shownAscii_.size()));
    text.remove('\r');
    asciiBox_->setPlainText(text);
  }
  ShowEffectStatus();
}

void MainWindow::ShowSlider() {
  const QSignalBlocker quiet(slider_);
  slider_->setMaximum(shell_.slider.maximum);
  slider_->setValue(shell_.slider.position);
  slider_->setEnabled(shell_.slider.enabled);
  applyEffect_->setEnabled(shell_.applyEnabled);
  ShowEffectStatus();
}

void MainWindow::ShowOriginal() {
  originalView_->Show(shell_.originalImage);
  UpdateGallery();
}

void MainWindow::UpdateGallery() {
  if (gallery_ && gallery_->isVisible())
    gallery_->SetSource(shell_.originalImage, shell_.blendImage, shell_.workingColor);
}

void MainWindow::ShowEffectStatus() {
  const EffectRow* row = FindEffect(shell_.currentEffectId);
  QString text = row ? row->label : "";
  if (row && std::strcmp(row->label, "Blend Modes") == 0) {
    const int mode = shell_.slider.position;
    text += QString(": %1 %2").arg(mode).arg(BlendModeName(mode));
  }
  effectStatus_->setText(text);
  valueLabel_->setAccessibleName("Parameter value " + valueLabel_->text());
  timeLabel_->setAccessibleName(timeLabel_->text() == "Time"
                                    ? QString("Effect time")
                                    : QString("Effect time %1 ms").arg(shell_.lastElapsed));
}

void MainWindow::UpdateActions() {
  undoItem_->setEnabled(shell_.CanUndo());
  redoItem_->setEnabled(shell_.CanRedo());
  for (QAction* item : effectItems_)
    item->setChecked(item->data().toInt() == shell_.currentEffectId);
  galleryItem_->setChecked(galleryDock_ && !galleryDock_->isHidden());
}

void MainWindow::ShowSwatch(PackedColor color) {
  QPalette palette = colorSwatch_->palette();
  palette.setColor(QPalette::Base, ToColor(color));
  colorSwatch_->setPalette(palette);
}

}  // namespace rfx
