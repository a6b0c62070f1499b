// SPDX-License-Identifier: MIT
#include "app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <map>

#include "app/files/load_picture.h"
#include "app/files/qt_image.h"
#include "app/files/save_format.h"
#include "app/files/save_picture.h"
#include "app/model/catalogue.h"
#include "app/window/requester.h"
#include "core/clock.h"
#include "core/scale.h"

namespace rfx {

namespace {

// Every menu id the window handles before the shell sees it, or hands to the
// shell as a File item, is no effect's id, and no two are the same.
constexpr int kWindowMenuIds[] = {kOpenItemId, kSaveItemId, kExitItemId, kUndoCommandId,
                                  kRedoCommandId};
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
                                         "&Edit"};

QString Marked(const QString& title) {
  for (const char* marked : kMarkedTitles)
    if (QString(marked).remove('&') == title) return marked;
  return title;
}

// "Save AS.." writes a name whose extension names a format of ours in that
// format and every other name, one without an extension included, as BMP.
bool SaveResultFile(const std::string& path, const Picture& picture, std::string* why) {
  return SavePictureFile(path, picture, why,
                         SaveFormatOf(path, std::nullopt, SaveNaming::Window).format);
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
  // The menu bar takes its height out of the 780 x 553 client area.
  move(432, 97);
  resize(780, 553);

  shell_.files.askPath = [this](RequesterKind kind) {
    return ask_ ? ask_(kind) : AskImagePath(this, kind);
  };
  shell_.files.load = [this](const std::string& path) {
    std::string why;
    std::optional<Picture> picture = LoadPictureFile(path, &why);
    if (!picture) Tell(FailureText("open", path, why));
    ScaleTo300(picture);
    return picture;
  };
  shell_.files.save = [this](const std::string& path, const Picture& picture) {
    std::string why;
    const bool saved = SaveResultFile(path, picture, &why);
    if (!saved) Tell(FailureText("save", path, why));
    return saved;
  };
  shell_.originalImage = LoadPictureFile(":/pictures/startup.bmp");
  shell_.resultImage = shell_.originalImage;
  setWindowIcon(QIcon(":/pictures/rasterfx.png"));
  setAcceptDrops(true);

  BuildMenus();
  BuildControls();
  RegisterHandlers();
  UpdateActions();
  shell_.runSettings.drainMessages = &LetEventsThrough;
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
  file->addSeparator();
  addItem(file, "E&xit", kExitItemId, Qt::CTRL | Qt::Key_Q);
  for (const EffectRow& row : EffectCatalogue()) {
    QAction* item = addItem(menus.at(row.menu), row.label, row.id);
    item->setCheckable(true);
    effectItems_.push_back(item);
  }
  QMenu* edit = menuBar()->addMenu(Marked("Edit"));
  undoItem_ = addItem(edit, "&Undo", kUndoCommandId, Qt::CTRL | Qt::Key_Z);
  redoItem_ = addItem(edit, "&Redo", kRedoCommandId, Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
}

void MainWindow::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  setCentralWidget(client);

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
  originalView_->Show(shell_.originalImage);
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
  if (watched == slider_ &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick))
    sliderChanged_ = false;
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
  shell_.ChooseMenuItem(id);
  if (id == kOpenItemId) originalView_->Show(shell_.originalImage);
  ShowSlider();
  UpdateActions();
}

void MainWindow::Tell(const QString& text) {
  if (tell_) return tell_(text);
  QMessageBox box(QMessageBox::Warning, "rasterfx", text, QMessageBox::Ok, this);
  box.setObjectName("FailureMessage");
  box.exec();
}

void MainWindow::Undo() {
  if (shell_.UndoOriginal()) originalView_->Show(shell_.originalImage);
  UpdateActions();
}

void MainWindow::Redo() {
  if (shell_.RedoOriginal()) originalView_->Show(shell_.originalImage);
  UpdateActions();
}

int MainWindow::RunCurrentEffect() {
  shell_.SetSliderPosition(slider_->value());
  running_ = true;
  if (runner_) {
    runner_();
  } else {
    shell_.RunCurrentEffect();
  }
  running_ = false;
  ShowRun();
  ReplayDeferred();
  return 0;
}

int MainWindow::ApplyColorFields() {
  const PackedColor color =
      shell_.ApplyColorFields(redField_->text().toStdString(), greenField_->text().toStdString(),
                              blueField_->text().toStdString());
  ShowSwatch(color);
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
  if (shell_.originalImage != shell_.resultImage) shell_.KeepOriginalForUndo();
  shell_.CopyResultToOriginal();
  originalView_->Show(shell_.originalImage);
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
}

void MainWindow::ShowRun() {
  resultView_->Show(shell_.resultImage);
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
}

void MainWindow::ShowSlider() {
  const QSignalBlocker quiet(slider_);
  slider_->setMaximum(shell_.slider.maximum);
  slider_->setValue(shell_.slider.position);
  slider_->setEnabled(shell_.slider.enabled);
  applyEffect_->setEnabled(shell_.applyEnabled);
}

void MainWindow::UpdateActions() {
  undoItem_->setEnabled(shell_.CanUndo());
  redoItem_->setEnabled(shell_.CanRedo());
  for (QAction* item : effectItems_)
    item->setChecked(item->data().toInt() == shell_.currentEffectId);
}

void MainWindow::ShowSwatch(PackedColor color) {
  QPalette palette = colorSwatch_->palette();
  palette.setColor(QPalette::Base, ToColor(color));
  colorSwatch_->setPalette(palette);
}

}  // namespace rfx
