// SPDX-License-Identifier: MIT
// The window on Qt's offscreen platform: controls, menus, handlers, files
// and the deferral of events during a run.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QValidator>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "catalogue/catalogue.h"
#include "catalogue/recipe.h"
#include "catalogue/step.h"
#include "core/scale.h"
#include "files/load_picture.h"
#include "files/qt_image.h"
#include "files/save_format.h"
#include "files/save_picture.h"
#include "test_util.h"
#include "window/gadgets.h"
#include "window/gallery.h"
#include "window/main_window.h"
#include "window/requester.h"

// Fontconfig, which Qt uses to find fonts, keeps a few blocks until the
// process ends; they are not the program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Qt's own entry for key presses from the window system, which passes them
// through the shortcut map as a real key press would.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false,
                                    ushort count = 1);

namespace rfx {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QApplication::instance()) return;
    // Offscreen, three screens: a 1024 x 768 one, a 1024 x 768 one at twice
    // the scale, and the primary one of 1280 x 800, which holds the window at
    // its own place (the last screen listed becomes the primary one).
    static QTemporaryDir scratch;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
      const QString config = scratch.filePath("screens.json");
      QFile out(config);
      if (out.open(QIODevice::WriteOnly)) {
        out.write(R"({"screens": [
          {"name": "Small", "x": 1280, "y": 0, "width": 1024, "height": 768, "dpr": 1},
          {"name": "Doubled", "x": 2304, "y": 0, "width": 512, "height": 384, "dpr": 2},
          {"name": "Wide", "x": 0, "y": 0, "width": 1280, "height": 800, "dpr": 1}]})");
        out.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
      }
    }
    // The requester's remembered folder goes to a scratch place, never to
    // the user's settings.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, scratch.filePath("settings"));
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->SetRequester([this](RequesterKind kind) {
      asked_.push_back(kind);
      return answers_.empty() ? std::string() : answers_.front();
    });
    window_->SetMessenger([this](const QString& text) { told_.push_back(text.toStdString()); });
  }

  // Presses and releases a key on the shown, active window.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* handle = window_->windowHandle();
    qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers);
    qt_handleKeyEvent(handle, QEvent::KeyRelease, key, modifiers);
    QApplication::processEvents();
  }

  void ShowActive() {
    window_->show();
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    QApplication::processEvents();
  }

  // Writes a file that is not a picture.
  std::string Junk(const char* name) {
    const QString path = dir_.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a picture");
    return path.toStdString();
  }

  template <class Widget = QWidget>
  Widget* Control(const char* name) {
    Widget* widget = window_->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  QAction* MenuItem(int id) {
    for (QAction* title : window_->menuBar()->actions())
      for (QAction* item : title->menu()->actions())
        if (!item->isSeparator() && item->data().toInt() == id) return item;
    ADD_FAILURE() << "no menu item " << id;
    return nullptr;
  }

  void Choose(int id) { MenuItem(id)->trigger(); }

  void ClickView(const char* name, QPoint at) {
    QWidget* view = Control(name);
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
  }

  std::string Text(const char* name) {
    QWidget* widget = Control(name);
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* field = qobject_cast<QLineEdit*>(widget)) return field->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    return {};
  }

  static bool StartsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
  }

  // The picture a view shows, as the shell's picture type (none when empty).
  std::optional<Picture> Shown(const char* name) {
    const QPixmap pixmap = Control<QLabel>(name)->pixmap();
    if (pixmap.isNull()) return std::nullopt;
    const QImage image = pixmap.toImage();
    Picture picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb rgb = image.pixel(x, y);
        std::uint8_t* at = picture.pixels.At(x, image.height() - 1 - y);
        at[0] = static_cast<std::uint8_t>(qBlue(rgb));
        at[1] = static_cast<std::uint8_t>(qGreen(rgb));
        at[2] = static_cast<std::uint8_t>(qRed(rgb));
      }
    return picture;
  }

  // Presses the mouse on the slider's handle and lets it go there, doing
  // whatever between (a drag) while it is held.
  static void ClickHandle(QSlider* slider, const std::function<void()>& held = {}) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.subControls = QStyle::SC_All;
    const QPoint at =
        slider->style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
            .center();
    QMouseEvent press(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    ASSERT_TRUE(slider->isSliderDown());
    if (held) held();
    QMouseEvent release(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
  }

  Shell& shell() { return window_->shell(); }

  // Writes a flat 300 x 300 BMP and gives its path.
  std::string FlatFile(const char* name, test::Bgr color) {
    const std::string path = dir_.filePath(name).toStdString();
    EXPECT_TRUE(SaveBmpFile(path, test::FlatPicture(300, 300, color)));
    return path;
  }

  // Lets the gallery's thumbnails arrive until none is missing (a minute at
  // most: a bound for a hung test, not a measure of speed).
  bool WaitForGallery() {
    EffectGallery* gallery = window_->Gallery();
    for (int i = 0; i < 6000 && gallery->Pending() > 0; ++i) {
      QApplication::processEvents();
      if (gallery->Pending() > 0) QThread::msleep(10);
    }
    return gallery->Pending() == 0;
  }

  static QScreen* ScreenNamed(const char* name) {
    for (QScreen* screen : QGuiApplication::screens())
      if (screen->name() == name) return screen;
    ADD_FAILURE() << "no screen " << name;
    return QGuiApplication::primaryScreen();
  }

  static inline QApplication* app_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::vector<RequesterKind> asked_;
  std::vector<std::string> answers_;  // the requester's answer: front, or cancel
  std::vector<std::string> told_;     // the failures told to the user
  QTemporaryDir dir_;
};

TEST_F(WindowTest, ControlsInCreationOrder) {
  struct Expected {
    const char* name;
    QRect geometry;
    const char* text;  // nullptr: no text to check
  };
  const Expected table[] = {
      {"OriginalView", {20, 25, 300, 300}, nullptr},
      {"ResultView", {345, 25, 300, 300}, nullptr},
      {"ParameterSlider", {20, 325, 620, 30}, nullptr},
      {"AsciiBox", {20, 365, 660, 165}, nullptr},
      {"ApplyEffect", {670, 25, 95, 30}, "Apply Effect"},
      {"RedCaption", {665, 80, 25, 20}, "R"},
      {"GreenCaption", {665, 105, 25, 20}, "G"},
      {"BlueCaption", {665, 130, 25, 20}, "B"},
      {"RedField", {700, 80, 50, 20}, "255"},
      {"GreenField", {700, 105, 50, 20}, "255"},
      {"BlueField", {700, 130, 50, 20}, "255"},
      {"Apply", {665, 155, 85, 20}, "Apply"},
      {"ColorCaption", {665, 190, 50, 15}, "Color"},
      {"ColorSwatch", {665, 210, 75, 25}, ""},
      {"PickerButton", {665, 250, 35, 35}, nullptr},
      {"CopyImage", {665, 295, 80, 25}, "Copy Image"},
      {"OriginalCaption", {20, 5, 65, 15}, "Original"},
      {"ResultCaption", {345, 5, 120, 15}, "Image with effect applied"},
      {"TimeLabel", {580, 5, 60, 15}, "Time"},
      {"ValueLabel", {645, 335, 35, 20}, "0"},
  };
  std::vector<QWidget*> controls;
  for (QObject* child : Control("Client")->children())
    if (auto* widget = qobject_cast<QWidget*>(child)) controls.push_back(widget);
  ASSERT_EQ(controls.size(), std::size(table));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const Expected& want = table[i];
    EXPECT_EQ(controls[i]->objectName(), want.name) << i;
    EXPECT_EQ(controls[i]->geometry(), want.geometry) << want.name;
    if (want.text) {
      EXPECT_EQ(Text(want.name), want.text) << want.name;
    }
  }

  EXPECT_EQ(window_->windowTitle(), "Window_0");
  // The screen holds the window at its own place; the status bar adds its
  // height under the 780 x 553 client area.
  EXPECT_EQ(window_->pos(), QPoint(432, 97));
  EXPECT_EQ(window_->size(), QSize(780, 553 + window_->statusBar()->sizeHint().height()));
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

  auto* slider = Control<QSlider>("ParameterSlider");
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 100);
  EXPECT_EQ(slider->value(), 50);
  EXPECT_NE(slider->tickPosition(), QSlider::NoTicks);
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_TRUE(Control("ApplyEffect")->isEnabled());

  for (const char* name : {"RedField", "GreenField", "BlueField"}) {
    const QValidator* digits = Control<QLineEdit>(name)->validator();
    ASSERT_NE(digits, nullptr);
    QString typed = "12a";
    int at = 0;
    EXPECT_EQ(digits->validate(typed, at), QValidator::Invalid);
    // One channel each: 0 to 255 and nothing above.
    for (const char* fits : {"", "0", "7", "42", "007", "199", "249", "255"}) {
      typed = fits;
      EXPECT_EQ(digits->validate(typed, at), QValidator::Acceptable) << fits;
    }
    for (const char* over : {"256", "300", "999", "2550", "4096"}) {
      typed = over;
      EXPECT_EQ(digits->validate(typed, at), QValidator::Invalid) << over;
    }
  }
  EXPECT_TRUE(Control<QLineEdit>("ColorSwatch")->isReadOnly());

  auto* ascii = Control<QPlainTextEdit>("AsciiBox");
  EXPECT_TRUE(ascii->isReadOnly());
  EXPECT_EQ(ascii->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(ascii->toPlainText().isEmpty());
  EXPECT_EQ(ascii->font().pointSize(), 8);
  EXPECT_TRUE(ascii->font().bold());
  EXPECT_TRUE(QFontInfo(ascii->font()).fixedPitch())
      << QFontInfo(ascii->font()).family().toStdString();

  auto* picker = Control<QToolButton>("PickerButton");
  EXPECT_TRUE(picker->isCheckable());
  EXPECT_FALSE(picker->isChecked());

  // Both views show the start-up picture, which is a 300 x 300 photograph.
  ASSERT_TRUE(shell().originalImage);
  EXPECT_EQ(shell().originalImage->Width(), 300);
  EXPECT_EQ(shell().originalImage->Height(), 300);
  EXPECT_EQ(Shown("OriginalView"), shell().originalImage);
  EXPECT_EQ(Shown("ResultView"), shell().originalImage);
}

TEST_F(WindowTest, MenusFollowTheCatalogue) {
  const QList<QAction*> titles = window_->menuBar()->actions();
  ASSERT_EQ(static_cast<std::size_t>(titles.size()), MenuTitles().size() + 2);
  EXPECT_EQ(titles[titles.size() - 2]->text(), "&Edit");  // after "Image", outside the catalogue
  EXPECT_EQ(titles.back()->text(), "&View");
  std::vector<int> ids;
  std::vector<int> commands;  // the window's own, in menu order
  for (int m = 0; m < titles.size(); ++m) {
    const bool catalogue = m < static_cast<int>(MenuTitles().size());
    // The bar shows the title without the Alt key's marker.
    if (catalogue) {
      EXPECT_EQ(titles[m]->text().remove('&'), MenuTitles()[m]);
    }
    for (QAction* item : titles[m]->menu()->actions()) {
      if (item->isSeparator()) {
        // Under "Save AS..", and under the flips of "Image".
        EXPECT_TRUE(ids == (std::vector<int>{1, 2}) || ids.size() == 79u) << ids.size();
        continue;
      }
      const int id = item->data().toInt();
      if (!catalogue || id >= 1000) {
        commands.push_back(id);
        continue;
      }
      ids.push_back(id);
      if (const EffectRow* row = FindEffect(id)) {
        EXPECT_EQ(item->text(), row->label);
        EXPECT_EQ(titles[m]->text().remove('&'), row->menu);
      }
    }
  }
  ASSERT_EQ(ids.size(), 79u);
  for (int i = 0; i < 79; ++i) EXPECT_EQ(ids[i], i + 1);
  EXPECT_EQ(commands, (std::vector<int>{kSaveFullSizeCommandId, kSaveRecipeCommandId,
                                        kSecondPictureCommandId, kUndoCommandId, kRedoCommandId,
                                        kCopyCommandId, kPasteCommandId, kGalleryCommandId}));
  // The window's commands meet neither an effect nor another item.
  for (const int id : commands) {
    EXPECT_FALSE(IsEffectId(id)) << id;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
    EXPECT_EQ(std::count(commands.begin(), commands.end(), id), 1) << id;
  }
  struct Item {
    int id;
    const char* shown;
    const char* keys;
  };
  for (const Item& item :
       {Item{1, "Open...", "Ctrl+O"}, Item{2, "Save AS..", "Ctrl+S"}, Item{3, "Exit", "Ctrl+Q"},
        Item{kUndoCommandId, "Undo", "Ctrl+Z"}, Item{kRedoCommandId, "Redo", "Ctrl+Shift+Z"},
        Item{kSecondPictureCommandId, "Choose Second Picture...", ""},
        Item{kGalleryCommandId, "Effect Gallery", "Ctrl+G"}}) {
    EXPECT_EQ(MenuItem(item.id)->text().remove('&'), item.shown);
    EXPECT_EQ(MenuItem(item.id)->shortcut().toString(), item.keys);
  }
  EXPECT_TRUE(titles[10]->menu()->actions().contains(MenuItem(kSecondPictureCommandId)));
}

TEST_F(WindowTest, ChoosingAnEffectPreparesTheSliderWithoutRunning) {
  auto* slider = Control<QSlider>("ParameterSlider");
  Choose(4);  // Brightness
  EXPECT_EQ(slider->maximum(), 510);
  EXPECT_EQ(slider->value(), 50);
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_FALSE(Control("ApplyEffect")->isEnabled());
  EXPECT_EQ(Text("TimeLabel"), "Time");

  slider->setValue(200);
  Choose(58);  // Blend Modes limits the position, runs nothing, asks for its picture
  EXPECT_EQ(slider->maximum(), 24);
  EXPECT_EQ(slider->value(), 24);
  EXPECT_EQ(shell().slider.position, 24);
  EXPECT_EQ(asked_, std::vector<RequesterKind>{RequesterKind::Second});

  Choose(18);  // Blur has no slider
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_TRUE(Control("ApplyEffect")->isEnabled());
  EXPECT_EQ(shell().currentEffectId, 18);
}

TEST_F(WindowTest, SliderMoveRunsTheEffectAndWritesTheLabels) {
  const Picture original = *shell().originalImage;
  Choose(4);
  Control<QSlider>("ParameterSlider")->setValue(255 + 100);
  EXPECT_EQ(Text("ValueLabel"), "100");
  EXPECT_TRUE(StartsWith(Text("TimeLabel"), "Time: "));
  EXPECT_EQ(Text("TimeLabel").substr(Text("TimeLabel").size() - 6), " ms   ");
  ASSERT_TRUE(shell().resultImage);
  const test::Bgr before = test::PixelAt(original, 7, 9);
  const test::Bgr after = test::PixelAt(*shell().resultImage, 7, 9);
  EXPECT_EQ(after, (test::Bgr{std::min(before.b + 100, 255), std::min(before.g + 100, 255),
                              std::min(before.r + 100, 255)}));
  EXPECT_EQ(Shown("ResultView"), shell().resultImage);
  EXPECT_EQ(Shown("OriginalView"), original);
}

TEST_F(WindowTest, SliderUseThatKeepsThePositionRunsOnce) {
  auto* slider = Control<QSlider>("ParameterSlider");
  int runs = 0;
  window_->SetRunner([&] {
    ++runs;
    shell().RunCurrentEffect();
  });
  auto press = [&](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(slider, &event);
  };
  const Picture start = *shell().originalImage;
  Choose(4);  // Brightness at 50, that is -205
  EXPECT_EQ(runs, 0);

  // Taking the handle and letting it go where it was runs the effect.
  ClickHandle(slider);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Text("ValueLabel"), "-205");

  // A drag runs on each change, and its release adds no run.
  ClickHandle(slider, [&] { slider->setValue(255 + 10); });
  EXPECT_EQ(runs, 2);

  // "Copy Image", then the same setting once more: the effect stacks.
  static_cast<QPushButton*>(Control("CopyImage"))->click();
  ClickHandle(slider);
  EXPECT_EQ(runs, 3);
  const test::Bgr was = test::PixelAt(start, 150, 150);
  EXPECT_EQ(
      test::PixelAt(*shell().resultImage, 150, 150),
      (test::Bgr{std::min(was.b + 20, 255), std::min(was.g + 20, 255), std::min(was.r + 20, 255)}));

  // Keys: a step that moves runs once, steps against an end still run.
  press(Qt::Key_Right);
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(slider->value(), 255 + 11);
  press(Qt::Key_End);
  press(Qt::Key_End);
  press(Qt::Key_Right);
  EXPECT_EQ(runs, 7);
  EXPECT_EQ(slider->value(), 510);
  EXPECT_EQ(shell().slider.position, 510);

  Choose(58);  // a menu choice moves the slider without a run
  EXPECT_EQ(slider->value(), 24);
  EXPECT_EQ(runs, 7);
}

TEST_F(WindowTest, ApplyEffectRunsASliderlessItem) {
  const Picture original = *shell().originalImage;
  Choose(77);  // Flip Horizontal
  static_cast<QPushButton*>(Control("ApplyEffect"))->click();
  ASSERT_TRUE(shell().resultImage);
  EXPECT_EQ(test::PixelAt(*shell().resultImage, 0, 5), test::PixelAt(original, 299, 5));
  EXPECT_EQ(Text("ValueLabel"), "0");  // not written for an item without a slider
  EXPECT_TRUE(StartsWith(Text("TimeLabel"), "Time: "));
  EXPECT_EQ(Shown("ResultView"), shell().resultImage);
}

TEST_F(WindowTest, ApplyTakesTheColourFromTheFields) {
  struct Case {
    const char *red, *green, *blue;
    PackedColor color;
  };
  const Case cases[] = {
      {"255", "0", "0", 255},
      {"300", "0", "0", 300},  // carries: red 44, green 1
      {"", "7", "", 7 * 256},
      {"0", "0", "255", 255u << 16},
  };
  for (const Case& c : cases) {
    Control<QLineEdit>("RedField")->setText(c.red);
    Control<QLineEdit>("GreenField")->setText(c.green);
    Control<QLineEdit>("BlueField")->setText(c.blue);
    static_cast<QPushButton*>(Control("Apply"))->click();
    EXPECT_EQ(shell().workingColor, c.color) << c.red << "," << c.green << "," << c.blue;
    EXPECT_EQ(Control("ColorSwatch")->palette().color(QPalette::Base),
              QColor(RedOf(c.color), GreenOf(c.color), BlueOf(c.color)));
  }
  EXPECT_EQ(Text("TimeLabel"), "Time");  // no effect ran
}

TEST_F(WindowTest, PickerReadsTheResultUnderAClick) {
  auto* picker = Control<QToolButton>("PickerButton");
  const qint64 released = picker->icon().cacheKey();
  Choose(4);
  Control<QSlider>("ParameterSlider")->setValue(300);
  const Picture result = *shell().resultImage;

  ClickView("ResultView", {10, 20});  // picker off: nothing
  EXPECT_EQ(shell().workingColor, 0u);
  EXPECT_EQ(Text("RedField"), "255");

  picker->click();
  EXPECT_EQ(shell().pickerMode, 1);
  EXPECT_TRUE(picker->isChecked());
  EXPECT_NE(picker->icon().cacheKey(), released);

  ClickView("OriginalView", {10, 20});  // outside the result view
  EXPECT_EQ(shell().workingColor, 0u);

  const std::string timeBefore = Text("TimeLabel");
  ClickView("ResultView", {10, 20});
  const test::Bgr want = test::PixelAt(result, 10, 20);
  EXPECT_EQ(shell().workingColor, PackColor(want.r, want.g, want.b));
  EXPECT_EQ(Text("RedField"), std::to_string(want.r));
  EXPECT_EQ(Text("GreenField"), std::to_string(want.g));
  EXPECT_EQ(Text("BlueField"), std::to_string(want.b));
  EXPECT_EQ(Control("ColorSwatch")->palette().color(QPalette::Base),
            QColor(want.r, want.g, want.b));
  EXPECT_EQ(shell().resultImage, result);  // no effect ran
  EXPECT_EQ(Text("TimeLabel"), timeBefore);

  picker->click();
  EXPECT_EQ(shell().pickerMode, 0);
  EXPECT_FALSE(picker->isChecked());
  EXPECT_EQ(picker->icon().cacheKey(), released);
}

TEST_F(WindowTest, CopyImageStacksEffects) {
  const Picture start = *shell().originalImage;
  Choose(4);
  auto* slider = Control<QSlider>("ParameterSlider");
  slider->setValue(255 + 10);
  auto* copy = static_cast<QPushButton*>(Control("CopyImage"));
  copy->click();
  copy->click();
  EXPECT_EQ(shell().originalImage, shell().resultImage);
  EXPECT_EQ(Shown("OriginalView"), shell().resultImage);
  EXPECT_EQ(Shown("ResultView"), shell().resultImage);
  EXPECT_EQ(Text("ValueLabel"), "10");

  slider->setValue(255 + 11);  // runs on the copied picture: +10 then +11
  const test::Bgr was = test::PixelAt(start, 150, 150);
  EXPECT_EQ(
      test::PixelAt(*shell().resultImage, 150, 150),
      (test::Bgr{std::min(was.b + 21, 255), std::min(was.g + 21, 255), std::min(was.r + 21, 255)}));
}

TEST_F(WindowTest, SaveWritesTheResultAsBmpToTheExactPath) {
  answers_ = {dir_.filePath("result").toStdString()};  // no extension added
  Choose(2);
  ASSERT_EQ(asked_, std::vector<RequesterKind>{RequesterKind::Save});
  EXPECT_EQ(shell().currentEffectId, 0);  // a File command leaves the chosen effect
  QFile file(dir_.filePath("result"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), 270054);
  EXPECT_TRUE(bytes.startsWith("BM"));
  const auto& pixels = shell().resultImage->pixels.bytes;
  EXPECT_EQ(std::memcmp(bytes.constData() + 54, pixels.data(), pixels.size()), 0);

  // A name with an extension of ours is written in its format.
  const std::pair<const char*, QByteArray> named[] = {
      {"photo.png", "\x89PNG"},
      {"photo.PNG", "\x89PNG"},
      {"photo.jpg", "\xFF\xD8\xFF"},
      {"photo.webp", "RIFF"},
  };
  for (const auto& [name, signature] : named) {
    answers_ = {dir_.filePath(name).toStdString()};
    Choose(2);
    QFile written(dir_.filePath(name));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << name;
    EXPECT_TRUE(written.read(8).startsWith(signature)) << name;
  }
  std::optional<Picture> png = LoadPictureFile(dir_.filePath("photo.png").toStdString());
  EXPECT_EQ(png, shell().resultImage);

  answers_.clear();  // cancelled: nothing written
  Choose(2);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 5);
  EXPECT_TRUE(told_.empty());

  // A folder that cannot be written (here a file stands in its place, which
  // holds for root too): nothing is written, and the user is told.
  const std::string target = Junk("not-a-folder") + "/out.bmp";
  answers_ = {target};
  Choose(2);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_TRUE(StartsWith(told_[0], "Cannot save \"" + target + "\": ")) << told_[0];
}

TEST_F(WindowTest, OpenReplacesTheLeftPictureAndAFailureKeepsIt) {
  const Picture start = *shell().originalImage;
  Choose(4);
  Control<QSlider>("ParameterSlider")->setValue(400);
  const Picture result = *shell().resultImage;

  answers_.clear();  // cancelled: nothing changes
  Choose(1);
  EXPECT_EQ(shell().originalImage, start);
  EXPECT_EQ(Shown("OriginalView"), start);

  // A text file named .png, and a name that does not exist: the picture
  // stays and the user is told the file and the reason.
  const std::string junk = Junk("junk.png");
  const std::string missing = dir_.filePath("typo.png").toStdString();
  for (const std::string& bad : {junk, missing}) {
    answers_ = {bad};
    told_.clear();
    Choose(1);
    EXPECT_EQ(shell().originalImage, start);
    EXPECT_EQ(Shown("OriginalView"), start);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_TRUE(StartsWith(told_[0], "Cannot open \"" + bad + "\": ")) << told_[0];
  }
  EXPECT_NE(told_[0].find("no such file"), std::string::npos) << told_[0];
  EXPECT_EQ(Shown("ResultView"), result);              // a failed open changes nothing
  Control<QSlider>("ParameterSlider")->setValue(401);  // the effect stays chosen
  EXPECT_NE(Shown("ResultView"), start);

  const std::string wide = dir_.filePath("wide.bmp").toStdString();
  ASSERT_TRUE(SaveBmpFile(wide, test::FlatPicture(600, 150, {10, 20, 30})));
  answers_ = {wide};
  Choose(1);
  ASSERT_TRUE(shell().originalImage);
  EXPECT_EQ(shell().originalImage->Width(), 300);
  EXPECT_EQ(shell().originalImage->Height(), 300);
  EXPECT_EQ(test::PixelAt(*shell().originalImage, 299, 299), (test::Bgr{10, 20, 30}));
  EXPECT_EQ(Shown("OriginalView"), shell().originalImage);
  // The chosen effect runs on the picture opened at once: the result never
  // shows (nor saves, nor copies) the picture before.
  EXPECT_EQ(shell().currentEffectId, 4);
  EXPECT_EQ(Shown("ResultView"), test::FlatPicture(300, 300, {156, 166, 176}));  // +146
  EXPECT_EQ(shell().resultImage, Shown("ResultView"));
  EXPECT_EQ((std::vector<RequesterKind>(4, RequesterKind::Open)), asked_);
}

TEST_F(WindowTest, OpenAtStartShowsTheFileOnBothSides) {
  const Picture builtIn = *shell().originalImage;
  EXPECT_FALSE(window_->OpenAtStart(Junk("junk.bmp")));
  EXPECT_EQ(Shown("OriginalView"), builtIn);
  EXPECT_EQ(Shown("ResultView"), builtIn);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_TRUE(StartsWith(told_[0], "Cannot open \"" + dir_.filePath("junk.bmp").toStdString()));

  const std::string path = dir_.filePath("start.bmp").toStdString();
  ASSERT_TRUE(SaveBmpFile(path, test::FlatPicture(30, 30, {1, 2, 3})));
  EXPECT_TRUE(window_->OpenAtStart(path));
  const Picture opened = test::FlatPicture(300, 300, {1, 2, 3});
  EXPECT_EQ(shell().originalImage, opened);
  EXPECT_EQ(Shown("OriginalView"), opened);
  EXPECT_EQ(Shown("ResultView"), opened);
  EXPECT_EQ(shell().currentEffectId, 0);  // as at start, with nothing to undo
  EXPECT_FALSE(MenuItem(kUndoCommandId)->isEnabled());
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(told_.size(), 1u);
}

TEST_F(WindowTest, BlendPictureIsAskedForOnce) {
  auto* slider = Control<QSlider>("ParameterSlider");
  const Picture before = *shell().resultImage;
  Choose(57);  // AlphaBlend: asked at once; cancelled, the slider does nothing
  EXPECT_EQ(asked_, std::vector<RequesterKind>{RequesterKind::Second});
  slider->setValue(60);
  slider->setValue(61);
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_FALSE(shell().blendImage);
  EXPECT_EQ(shell().resultImage, before);
  EXPECT_EQ(shell().currentEffectId, 57);
  EXPECT_TRUE(window_->statusBar()->currentMessage().contains("needs a second picture"));

  const std::string second = dir_.filePath("second.bmp").toStdString();
  ASSERT_TRUE(SaveBmpFile(second, test::FlatPicture(30, 20, {5, 6, 7})));
  answers_ = {second};
  Choose(58);  // asked again, now chosen
  slider->setValue(3);
  Choose(59);
  slider->setValue(4);
  EXPECT_EQ(asked_, std::vector<RequesterKind>(2, RequesterKind::Second));
  ASSERT_TRUE(shell().blendImage);
  EXPECT_EQ(shell().blendImage->Width(), 300);  // scaled like an opened picture
  EXPECT_EQ(Text("ValueLabel"), "4");
}

TEST_F(WindowTest, AsciiRunFillsTheTextBox) {
  const Picture original = *shell().originalImage;
  Choose(66);
  static_cast<QPushButton*>(Control("ApplyEffect"))->click();
  EXPECT_EQ(shell().resultImage, original);
  QString text = QString::fromStdString(shell().asciiText);
  text.remove('\r');
  EXPECT_EQ(Control<QPlainTextEdit>("AsciiBox")->toPlainText(), text);
}

TEST_F(WindowTest, EventsDuringARunWaitUntilItEnds) {
  auto* slider = Control<QSlider>("ParameterSlider");
  auto* picker = Control<QToolButton>("PickerButton");
  picker->click();
  window_->show();
  int runs = 0;
  bool checked = false;
  window_->SetRunner([&] {
    ++runs;
    if (runs > 1) return shell().RunCurrentEffect();
    const Picture original = *shell().originalImage;
    // Queued events stand in for what a user does while the effect works.
    bool through = false;
    QMetaObject::invokeMethod(
        slider, [&] { slider->setValue(70); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        slider, [&] { slider->setValue(71); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window_.get(), [&] { static_cast<QPushButton*>(Control("CopyImage"))->click(); },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window_.get(), [&] { MenuItem(4)->trigger(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window_.get(),
        [&] {
          ClickView("ResultView", {1, 1});
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window_.get(), [&] { window_->close(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window_.get(), [&] { through = true; }, Qt::QueuedConnection);
    for (int i = 0; i < 200 && !through; ++i) {
      shell().runSettings.drainMessages();
      QThread::msleep(2);
    }
    EXPECT_TRUE(through) << "the drain hook let no events through";
    EXPECT_EQ(runs, 1);  // nothing nested
    EXPECT_EQ(shell().currentEffectId, 0);
    EXPECT_EQ(shell().originalImage, original);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_NE(shell().workingColor, 0u) << "the picker keeps working";
    checked = true;
    shell().RunCurrentEffect();
  });
  static_cast<QPushButton*>(Control("ApplyEffect"))->click();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(window_->Running());
  // After the run the window closes at once: the waiting events are dropped.
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(runs, 1);

  // Without a close, the waiting events run in order after the run, the
  // slider moves as one run at the latest position.
  window_->show();
  runs = 0;
  window_->SetRunner([&] {
    if (++runs == 1) {
      QMetaObject::invokeMethod(
          slider, [&] { slider->setValue(70); }, Qt::QueuedConnection);
      QMetaObject::invokeMethod(
          slider, [&] { slider->setValue(71); }, Qt::QueuedConnection);
      QMetaObject::invokeMethod(
          window_.get(), [&] { static_cast<QPushButton*>(Control("CopyImage"))->click(); },
          Qt::QueuedConnection);
      QMetaObject::invokeMethod(
          window_.get(), [&] { MenuItem(18)->trigger(); }, Qt::QueuedConnection);
      for (int i = 0; i < 20; ++i) {
        shell().runSettings.drainMessages();
        QThread::msleep(11);
      }
      EXPECT_EQ(shell().currentEffectId, 0);
    }
    shell().RunCurrentEffect();
  });
  static_cast<QPushButton*>(Control("ApplyEffect"))->click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(shell().slider.position, 71);
  EXPECT_EQ(shell().currentEffectId, 18);
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, ExitClosesTheWindow) {
  window_->show();
  Choose(3);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(shell().currentEffectId, 3);
}

TEST_F(WindowTest, RequesterDialog) {
  const std::vector<FilterEntry> open = SplitFilter(kOpenFilter);
  ASSERT_EQ(open.size(), 15u);
  EXPECT_EQ(open[0], (FilterEntry{"All supported formats",
                                  "*.bmp;*.ico;*.cur;*.gif;*.jpg;*.jpeg;*.wmf;*.emf;*.png;*.tiff;"
                                  "*.tga;*.tif;*.webp;*.heic;*.heif;*.avif;*.jxl"}));
  EXPECT_EQ(open[1], (FilterEntry{"TGA image (*.tga)", "*.tga"}));
  EXPECT_EQ(open[2], (FilterEntry{"TIFF image (*.tif;*.tiff)", "*.tif;*.tiff"}));
  EXPECT_EQ(SelectImageDialog(window_.get(), RequesterKind::Second).windowTitle(),
            "SELECT SECOND PICTURE");
  EXPECT_EQ(open[7], (FilterEntry{"JPEG image (*.jpg;*.jpeg)", "*.jpg;*.jpeg"}));
  EXPECT_EQ(open[10], (FilterEntry{"Enhanced Metafile (*.emf)", "*.emf"}));
  EXPECT_EQ(open[12], (FilterEntry{"HEIF image (*.heic;*.heif)", "*.heic;*.heif"}));
  // Saving: every format written by its name, all of them (BMP first) in the
  // first entry, then each one alone.
  const std::vector<FilterEntry> save = SplitFilter(kSaveFilter);
  ASSERT_EQ(save.size(), 8u);
  EXPECT_EQ(save[0].description, "All supported formats ");
  EXPECT_TRUE(StartsWith(save[0].patterns, "*.bmp;")) << save[0].patterns;
  EXPECT_EQ(save[1], (FilterEntry{"BMP image (*.bmp)", "*.bmp"}));
  EXPECT_EQ(save[2], (FilterEntry{"PNG image (*.png)", "*.png"}));
  EXPECT_EQ(save[3], (FilterEntry{"JPEG image (*.jpg;*.jpeg)", "*.jpg;*.jpeg"}));
  for (const FileFormat format :
       {FileFormat::Bmp, FileFormat::Png, FileFormat::Jpeg, FileFormat::Tiff, FileFormat::Webp,
        FileFormat::Avif, FileFormat::Jxl}) {
    const std::string pattern = std::string("*.") + FileFormatExtension(format);
    EXPECT_NE((";" + save[0].patterns + ";").find(";" + pattern + ";"), std::string::npos)
        << pattern;
    EXPECT_EQ(std::count_if(save.begin() + 1, save.end(),
                            [&](const FilterEntry& entry) {
                              return (";" + entry.patterns + ";").find(";" + pattern + ";") !=
                                     std::string::npos;
                            }),
              1)
        << pattern;
  }

  for (const RequesterKind kind : {RequesterKind::Open, RequesterKind::Save}) {
    SelectImageDialog dialog(window_.get(), kind);
    EXPECT_EQ(dialog.windowTitle(), "SELECT IMAGE");
    EXPECT_EQ(dialog.findChild<QWidget*>("Quality") != nullptr, kind == RequesterKind::Save);
    EXPECT_EQ(dialog.nameFilters().size(), kind == RequesterKind::Open ? 15 : 8);
    // The dialog names the selected entry by its description alone.
    EXPECT_EQ(dialog.selectedNameFilter().toStdString(), "All supported formats");
    EXPECT_EQ(dialog.acceptMode(),
              kind == RequesterKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
  }

  // A file in a missing folder is taken as typed, so that saving it fails
  // and says why (SavingAndOpeningAreSaid); a new file in a folder that
  // exists is taken, and its folder is where the next requester opens.
  for (const char* typed : {"no-such-folder/x.bmp", "new.bmp"}) {
    SelectImageDialog dialog(window_.get(), RequesterKind::Save);
    dialog.setDirectory(dir_.path());
    dialog.selectFile(dir_.filePath(typed));
    QMetaObject::invokeMethod(&dialog, "accept");
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << typed;
    EXPECT_EQ(dialog.ChosenPath(), dir_.filePath(typed).toStdString());
  }
  EXPECT_EQ(LastFolder(), dir_.path());
  for (const RequesterKind kind : {RequesterKind::Open, RequesterKind::Save})
    EXPECT_EQ(SelectImageDialog(window_.get(), kind).directory().absolutePath(), dir_.path());

  // An existing file is replaced only when the user says so.
  const QString existing = QString::fromStdString(Junk("old.bmp"));
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    SelectImageDialog save(window_.get(), RequesterKind::Save);
    save.setDirectory(dir_.path());
    save.selectFile(existing);
    QString question;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      question = box->text();
      box->button(answer)->click();
    });
    QMetaObject::invokeMethod(&save, "accept");
    EXPECT_TRUE(question.contains("old.bmp")) << question.toStdString();
    EXPECT_EQ(save.result() == QDialog::Accepted, answer == QMessageBox::Yes);
  }
}

TEST_F(WindowTest, UndoAndRedoTheLeftPicture) {
  QAction* undo = MenuItem(kUndoCommandId);
  QAction* redo = MenuItem(kRedoCommandId);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  const Picture start = *shell().originalImage;
  Choose(4);
  Control<QSlider>("ParameterSlider")->setValue(255 + 10);
  const Picture brighter = *shell().resultImage;
  auto* copy = static_cast<QPushButton*>(Control("CopyImage"));
  copy->click();
  copy->click();  // changes nothing: no second step
  const std::string path = dir_.filePath("flat.bmp").toStdString();
  ASSERT_TRUE(SaveBmpFile(path, test::FlatPicture(300, 300, {4, 5, 6})));
  answers_ = {path};
  Choose(1);
  answers_ = {Junk("junk.png")};  // a failed open leaves no step
  Choose(1);
  Choose(4);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());

  undo->trigger();
  EXPECT_EQ(shell().originalImage, brighter);
  EXPECT_EQ(Shown("OriginalView"), brighter);
  EXPECT_EQ(shell().currentEffectId, 4);  // the chosen effect stays
  EXPECT_TRUE(MenuItem(4)->isChecked());
  undo->trigger();
  EXPECT_EQ(shell().originalImage, start);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  undo->trigger();  // nothing left: no change
  EXPECT_EQ(Shown("OriginalView"), start);
  redo->trigger();
  redo->trigger();
  EXPECT_EQ(shell().originalImage, test::FlatPicture(300, 300, {4, 5, 6}));
  EXPECT_FALSE(redo->isEnabled());
  undo->trigger();
  Control<QSlider>("ParameterSlider")->setValue(255 + 20);
  copy->click();  // a new step forgets what could be redone
  EXPECT_FALSE(redo->isEnabled());

  // The history is bounded: the oldest steps go.
  for (int i = 0; i < 40; ++i) {
    Control<QSlider>("ParameterSlider")->setValue(255 + 1 + i % 2);
    copy->click();
  }
  int steps = 0;
  while (undo->isEnabled()) {
    undo->trigger();
    ++steps;
  }
  EXPECT_EQ(steps, static_cast<int>(Shell::kHistorySteps));
}

TEST_F(WindowTest, KeyboardShortcutsAndMnemonics) {
  ShowActive();
  ASSERT_TRUE(window_->isActiveWindow());
  Key(Qt::Key_O, Qt::ControlModifier);
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(asked_, (std::vector<RequesterKind>{RequesterKind::Open, RequesterKind::Save}));

  Choose(4);
  Control<QSlider>("ParameterSlider")->setValue(300);
  static_cast<QPushButton*>(Control("CopyImage"))->click();
  const Picture copied = *shell().originalImage;
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NE(shell().originalImage, copied);
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(shell().originalImage, copied);

  // Alt+F opens "File"; Alt+E "Edit".
  Key(Qt::Key_F, Qt::AltModifier);
  QAction* title = window_->menuBar()->actions().front();
  EXPECT_TRUE(title->menu()->isVisible());
  title->menu()->close();
  Key(Qt::Key_E, Qt::AltModifier);
  QMenu* edit = window_->menuBar()->actions()[window_->menuBar()->actions().size() - 2]->menu();
  EXPECT_TRUE(edit->isVisible());
  edit->close();

  // Ctrl+G shows the effect gallery and hides it again.
  Key(Qt::Key_G, Qt::ControlModifier);
  ASSERT_NE(window_->Gallery(), nullptr);
  EXPECT_TRUE(window_->Gallery()->isVisible());
  EXPECT_TRUE(MenuItem(kGalleryCommandId)->isChecked());
  ShowActive();
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_FALSE(window_->Gallery()->isVisible());
  EXPECT_FALSE(MenuItem(kGalleryCommandId)->isChecked());

  Key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(WindowTest, ADroppedFileOpensLikeOpen) {
  const std::string path = dir_.filePath("dropped.bmp").toStdString();
  ASSERT_TRUE(SaveBmpFile(path, test::FlatPicture(40, 40, {7, 8, 9})));
  auto drop = [&](const std::string& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &dropped);
  };
  const Picture start = *shell().originalImage;
  Choose(4);
  drop(path);
  EXPECT_EQ(shell().originalImage, test::FlatPicture(300, 300, {7, 8, 9}));
  EXPECT_EQ(Shown("OriginalView"), shell().originalImage);
  EXPECT_EQ(shell().currentEffectId, 4);                                   // and runs on it
  EXPECT_EQ(shell().resultImage, test::FlatPicture(300, 300, {0, 0, 0}));  // Brightness -205
  EXPECT_TRUE(asked_.empty());
  drop(Junk("junk.png"));
  EXPECT_EQ(told_.size(), 1u);
  EXPECT_EQ(shell().originalImage, test::FlatPicture(300, 300, {7, 8, 9}));
  MenuItem(kUndoCommandId)->trigger();
  EXPECT_EQ(shell().originalImage, start);

  QMimeData text;
  text.setText("no file");
  QDragEnterEvent enter({100, 100}, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QApplication::sendEvent(window_.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(WindowTest, TheChosenEffectIsCheckedAndControlsExplainThemselves) {
  auto checked = [&] {
    std::vector<int> ids;
    for (int id = 4; id <= 79; ++id)
      if (MenuItem(id)->isChecked()) ids.push_back(id);
    return ids;
  };
  EXPECT_EQ(checked(), std::vector<int>{});
  Choose(4);
  Choose(60);
  EXPECT_EQ(checked(), std::vector<int>{60});
  Choose(60);  // chosen again: still checked
  EXPECT_EQ(checked(), std::vector<int>{60});
  Choose(2);  // "Save AS.." leaves the effect chosen
  EXPECT_EQ(checked(), std::vector<int>{60});
  EXPECT_FALSE(MenuItem(1)->isCheckable());

  EXPECT_EQ(window_->windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_RGB32),
            QImage(":/pictures/rasterfx.png").convertToFormat(QImage::Format_RGB32));
  for (const char* name :
       {"PickerButton", "RedField", "GreenField", "BlueField", "Apply", "ColorSwatch", "CopyImage"})
    EXPECT_FALSE(Control(name)->toolTip().isEmpty()) << name;
}

TEST_F(WindowTest, AFailureIsToldInAMessageBox) {
  window_->SetMessenger(nullptr);
  const std::string junk = Junk("junk.png");
  answers_ = {junk};
  QString shown, title;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text();
    title = box->windowTitle();
    box->accept();
  });
  Choose(1);
  EXPECT_TRUE(shown.startsWith("Cannot open \"" + QString::fromStdString(junk) + "\": "))
      << shown.toStdString();
  EXPECT_EQ(title, "rasterfx");
}

TEST(FitWindow, KeepsItsPlaceWhereTheScreenHoldsItAndFitsOtherwise) {
  const QRect wanted(432, 97, 780, 573);
  const QSize minimum(320, 240);
  struct Case {
    const char* screen;
    QRect available;
    QMargins frame;
    QRect place;
  };
  const Case cases[] = {
      {"1280 x 800", {0, 0, 1280, 800}, {}, wanted},
      {"1280 x 800, framed", {0, 0, 1280, 800}, {1, 30, 1, 1}, wanted},
      {"1024 x 768", {0, 0, 1024, 768}, {}, {244, 97, 780, 573}},
      {"1024 x 768, framed", {0, 0, 1024, 768}, {2, 30, 2, 2}, {240, 97, 780, 573}},
      {"1024 x 768, panel", {0, 0, 1024, 720}, {0, 30, 0, 0}, {244, 97, 780, 573}},
      {"1024 x 600", {0, 0, 1024, 600}, {1, 20, 1, 1}, {242, 6, 780, 573}},
      {"1024 x 768 at twice the scale", {0, 0, 512, 384}, {}, {0, 0, 512, 384}},
      {"the same, framed", {0, 0, 512, 384}, {1, 20, 1, 1}, {0, 0, 510, 363}},
      {"below the minimum", {0, 0, 300, 200}, {}, {0, 0, 320, 240}},
      {"a second screen", {1280, 0, 1024, 768}, {}, {1280, 97, 780, 573}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitWindow(wanted, c.frame, c.available, minimum), c.place) << c.screen;
}

TEST_F(WindowTest, TheWindowFitsEveryScreenAndEveryControlStaysReachable) {
  auto* scroll = Control<QScrollArea>("ClientScroll");
  for (const char* name : {"Small", "Doubled", "Wide"}) {
    QScreen* screen = ScreenNamed(name);
    // Put on the screen, with its frame known, as a window the user moved.
    window_->show();
    window_->move(screen->geometry().topLeft());
    QApplication::processEvents();
    ASSERT_EQ(window_->screen(), screen);
    window_->FitToScreen();
    QApplication::processEvents();
    const QRect room = screen->availableGeometry();
    EXPECT_TRUE(room.contains(window_->frameGeometry())) << name;
    EXPECT_GE(window_->width(), window_->minimumWidth());
    // The controls keep their places: what the window cannot show is
    // reached through the scroll bars.
    const QWidget* client = Control("Client");
    EXPECT_GE(client->width(), 765) << name;
    EXPECT_GE(client->height(), 530) << name;
    EXPECT_GE(scroll->horizontalScrollBar()->maximum() + scroll->viewport()->width(), 765);
    EXPECT_GE(scroll->verticalScrollBar()->maximum() + scroll->viewport()->height(), 530);
    window_->hide();
  }
  // The window's own place where the screen holds it.
  EXPECT_EQ(window_->pos(), QPoint(432, 97));
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
  // Its minimum fits even a 1024 x 768 screen at twice the scale.
  EXPECT_LE(window_->minimumWidth(), 512);
  EXPECT_LE(window_->minimumHeight(), 384);
}

TEST_F(WindowTest, PicturesStayCrispAtTwiceTheScale) {
  Choose(77);
  static_cast<QPushButton*>(Control("ApplyEffect"))->click();
  for (const char* name : {"OriginalView", "ResultView"}) {
    const std::optional<Picture> picture =
        std::string(name) == "OriginalView" ? shell().originalImage : shell().resultImage;
    const QImage source = ImageFromPicture(*picture).convertToFormat(QImage::Format_RGB32);
    QImage drawn(600, 600, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::magenta);
    Control(name)->render(&drawn);
    int blurred = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 600; ++x) blurred += drawn.pixel(x, y) != source.pixel(x / 2, y / 2);
    EXPECT_EQ(blurred, 0) << name;
  }
}

TEST_F(WindowTest, SavingAndOpeningAreSaid) {
  QStatusBar* status = window_->statusBar();
  // A folder that does not exist: told like every other failure.
  const std::string missing = dir_.filePath("no-such-folder/out.png").toStdString();
  answers_ = {missing};
  Choose(2);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_TRUE(StartsWith(told_[0], "Cannot save \"" + missing + "\": ")) << told_[0];
  EXPECT_EQ(status->currentMessage(), "");

  const std::string path = dir_.filePath("out.png").toStdString();
  answers_ = {path};
  Choose(2);
  EXPECT_EQ(status->currentMessage(), "Saved " + QString::fromStdString(path));
  EXPECT_EQ(told_.size(), 1u);

  // The cursor is busy while a file is decoded, and back before a failure
  // is told.
  std::vector<bool> busy;
  window_->SetDecoder([&](const std::string& file, std::string* why) {
    const QCursor* cursor = QApplication::overrideCursor();
    busy.push_back(cursor && cursor->shape() == Qt::WaitCursor);
    return LoadPictureFile(file, why);
  });
  bool toldWhileBusy = false;
  window_->SetMessenger([&](const QString&) { toldWhileBusy |= !!QApplication::overrideCursor(); });
  answers_ = {path};
  Choose(1);
  answers_ = {Junk("junk.png")};
  Choose(1);
  EXPECT_EQ(busy, (std::vector<bool>{true, true}));
  EXPECT_FALSE(toldWhileBusy);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The chosen effect's name; for "Blend Modes" the mode's beside its number.
  EXPECT_EQ(Text("EffectStatus"), "");
  Choose(4);
  EXPECT_EQ(Text("EffectStatus"), "Brightness");
  answers_.clear();
  Choose(58);
  EXPECT_EQ(Text("EffectStatus"), "Blend Modes: 24 Xor");
  Control<QSlider>("ParameterSlider")->setValue(5);
  EXPECT_EQ(Text("EffectStatus"), "Blend Modes: 5 Lighten");
  Control<QSlider>("ParameterSlider")->setValue(0);
  EXPECT_EQ(Text("EffectStatus"), "Blend Modes: 0 Identity");
  Choose(1);  // a File command leaves the chosen effect
  EXPECT_EQ(Text("EffectStatus"), "Blend Modes: 0 Identity");
}

TEST_F(WindowTest, TheSecondPictureIsReplacedAndACancelledDragStopsAsking) {
  auto* slider = Control<QSlider>("ParameterSlider");
  const test::Bgr firstColor{10, 20, 30}, secondColor{200, 100, 50};
  const std::string first = FlatFile("first.bmp", firstColor);
  const std::string second = FlatFile("second.bmp", secondColor);
  answers_ = {first};
  Choose(57);  // AlphaBlend: at 255 it shows the second picture
  slider->setValue(255);
  EXPECT_EQ(shell().resultImage, test::FlatPicture(300, 300, firstColor));

  answers_ = {second};
  Choose(kSecondPictureCommandId);
  EXPECT_EQ(asked_, std::vector<RequesterKind>(2, RequesterKind::Second));
  EXPECT_EQ(shell().blendImage, test::FlatPicture(300, 300, secondColor));
  EXPECT_EQ(shell().currentEffectId, 57);  // the effect stays, and shows the new picture
  EXPECT_EQ(shell().resultImage, test::FlatPicture(300, 300, secondColor));
  answers_ = {Junk("junk.png")};  // a bad file, or a cancel, keeps it
  Choose(kSecondPictureCommandId);
  answers_.clear();
  Choose(kSecondPictureCommandId);
  EXPECT_EQ(shell().blendImage, test::FlatPicture(300, 300, secondColor));

  // Without a second picture a drag never asks: the blend waits, and says
  // so, until one is chosen.
  shell().blendImage.reset();
  asked_.clear();
  answers_.clear();
  ClickHandle(slider, [&] {
    slider->setValue(100);
    slider->setValue(101);
  });
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(window_->statusBar()->currentMessage().contains("needs a second picture"));
  Choose(57);  // choosing the effect again asks
  EXPECT_EQ(asked_, std::vector<RequesterKind>{RequesterKind::Second});
}

TEST_F(WindowTest, ControlsHaveAccessibleNamesAndDescriptions) {
  const std::pair<const char*, const char*> named[] = {
      {"OriginalView", "Original"},
      {"ResultView", "Image with effect applied"},
      {"ParameterSlider", "Effect parameter"},
      {"ValueLabel", "Parameter value 0"},
      {"TimeLabel", "Effect time"},
      {"PickerButton", "Color picker"},
      {"RedField", "Red"},
      {"GreenField", "Green"},
      {"BlueField", "Blue"},
      {"ColorSwatch", "Color"},
  };
  auto accessible = [](QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(text).toStdString() : std::string("(none)");
  };
  for (const auto& [control, name] : named) {
    EXPECT_EQ(accessible(Control(control), QAccessible::Name), name) << control;
    EXPECT_FALSE(accessible(Control(control), QAccessible::Description).empty()) << control;
  }
  // The labels' names carry what they show.
  Choose(4);
  Control<QSlider>("ParameterSlider")->setValue(300);
  EXPECT_EQ(accessible(Control("ValueLabel"), QAccessible::Name), "Parameter value 45");
  EXPECT_EQ(accessible(Control("TimeLabel"), QAccessible::Name),
            "Effect time " + std::to_string(shell().lastElapsed) + " ms");

  // Every button without a text, the gallery's thumbnails included, has a
  // name and a description.
  Choose(kGalleryCommandId);
  const QList<QAbstractButton*> buttons = window_->findChildren<QAbstractButton*>();
  int thumbnails = 0;
  for (QAbstractButton* button : buttons) {
    thumbnails += button->objectName().startsWith("Thumbnail ");
    if (!button->text().isEmpty() && !button->objectName().startsWith("Thumbnail ")) continue;
    EXPECT_FALSE(accessible(button, QAccessible::Name).empty())
        << button->objectName().toStdString();
    EXPECT_FALSE(accessible(button, QAccessible::Description).empty())
        << button->objectName().toStdString();
  }
  EXPECT_EQ(thumbnails, 76);
  EXPECT_EQ(accessible(window_->Gallery()->Thumbnail(47), QAccessible::Name), "Waves");
}

TEST_F(WindowTest, TheGalleryShowsEveryEffectOnTheLeftPicture) {
  window_->show();  // the gallery is a dock of the window
  Choose(kGalleryCommandId);
  EffectGallery* gallery = window_->Gallery();
  ASSERT_NE(gallery, nullptr);
  EXPECT_TRUE(gallery->isVisible());
  EXPECT_TRUE(MenuItem(kGalleryCommandId)->isChecked());
  // Grouped under the titles of the effect menus, in menu order.
  for (const char* title : MenuTitles()) {
    const bool effects = std::string(title) != "File";
    EXPECT_EQ(gallery->findChild<QLabel*>(QString("Group ") + title) != nullptr, effects) << title;
  }
  ASSERT_TRUE(WaitForGallery());

  // The blends wait for a second picture; every other thumbnail is the
  // picture its click shows, made the same way: the effect at its middle
  // position on the left picture, the random ones with the gallery's seed.
  shell().runSettings.seed = kGallerySeed;
  const QImage placeholder = gallery->ThumbnailImage(57);
  const int size = placeholder.width();
  ASSERT_GT(size, 0);
  auto* slider = Control<QSlider>("ParameterSlider");
  const Picture left = *shell().originalImage;
  for (const EffectRow& row : EffectCatalogue()) {
    const QImage shown = gallery->ThumbnailImage(row.id);
    ASSERT_EQ(shown.size(), QSize(size, size)) << row.label;
    if (row.takes & kTakesSecondPicture) {
      EXPECT_EQ(shown, placeholder) << row.label;
      continue;
    }
    EXPECT_NE(shown, placeholder) << row.label;
    gallery->Thumbnail(row.id)->click();
    EXPECT_EQ(shell().currentEffectId, row.id);
    EXPECT_TRUE(MenuItem(row.id)->isChecked());
    if (row.HasSlider()) {
      EXPECT_EQ(slider->value(), row.sliderMax / 2) << row.label;
    }
    if (row.kind == RunKind::Ascii) {
      // The text, drawn dark on white: both show.
      const QImage grey = shown.convertToFormat(QImage::Format_Grayscale8);
      int dark = 0, light = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) (qGray(grey.pixel(x, y)) < 128 ? dark : light)++;
      EXPECT_GT(dark, 0);
      EXPECT_GT(light, 0);
      EXPECT_FALSE(shell().asciiText.empty());
      continue;
    }
    EXPECT_EQ(shown, ImageFromPicture(ScaleArea(*shell().resultImage, size, size))) << row.label;
    EXPECT_EQ(shell().originalImage, left);
  }

  // A new left picture, and another before the first is done: the
  // thumbnails still under way are dropped, and a slider move meanwhile runs
  // at once, waiting for none of them.
  const test::Bgr firstColor{10, 20, 30}, secondColor{40, 50, 60};
  answers_ = {FlatFile("first.bmp", firstColor)};
  Choose(1);
  answers_ = {FlatFile("second.bmp", secondColor)};
  Choose(1);
  EXPECT_EQ(gallery->Pending(), 73);
  Choose(77);
  static_cast<QPushButton*>(Control("ApplyEffect"))->click();
  EXPECT_EQ(shell().resultImage, test::FlatPicture(300, 300, secondColor));
  EXPECT_EQ(gallery->Pending(), 73);
  ASSERT_TRUE(WaitForGallery());
  for (const int flip : {77, 78, 79})
    EXPECT_EQ(gallery->ThumbnailImage(flip),
              ImageFromPicture(test::FlatPicture(size, size, secondColor)));

  // A second picture fills the blends' thumbnails: "AlphaBlend" at 127.
  answers_ = {FlatFile("blend.bmp", {250, 250, 250})};
  Choose(kSecondPictureCommandId);
  ASSERT_TRUE(WaitForGallery());
  const auto mix = [](int s, int t) { return (t * 127 + 128 * s) >> 8; };
  EXPECT_EQ(gallery->ThumbnailImage(57),
            ImageFromPicture(test::FlatPicture(
                size, size,
                {mix(secondColor.b, 250), mix(secondColor.g, 250), mix(secondColor.r, 250)})));
  gallery->Thumbnail(57)->click();
  EXPECT_EQ(slider->value(), 127);
  EXPECT_EQ(asked_.size(), 3u);  // the picture is there: no requester

  // Closing the gallery unchecks its item.
  window_->GalleryDock()->close();
  EXPECT_FALSE(MenuItem(kGalleryCommandId)->isChecked());
}

TEST(GadgetCallbackList, FirstEntryOfAControlWins) {
  int a = 0, b = 0, second = 0;
  GadgetCallbackList list;
  list.Register(&a, [&] { return ++a, 0; });
  list.Register(nullptr, [&] { return ++second, 0; });  // a control that does not exist
  list.Register(&a, [&] { return ++second, 0; });
  list.Register(&b, [&] { return ++b, 0; });
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(list.Dispatch(&a));
  EXPECT_TRUE(list.Dispatch(&b));
  EXPECT_FALSE(list.Dispatch(&second));  // no entry: nothing happens
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace rfx

namespace rfx {
namespace {

TEST(ResolveSaveChoice, TheFilterGivesTheFormatOfANameWithoutOne) {
  struct Case {
    const char* typed;
    std::optional<FileFormat> filter;
    std::optional<SaveTarget> written;
  };
  const Case cases[] = {
      {"/d/noext", FileFormat::Png, SaveTarget{"/d/noext.png", FileFormat::Png}},
      {"/d/noext", std::nullopt, SaveTarget{"/d/noext", FileFormat::Bmp}},
      {"/d/a.JPG", FileFormat::Png, SaveTarget{"/d/a.JPG", FileFormat::Jpeg}},
      {"/d/holiday.2024", FileFormat::Webp, SaveTarget{"/d/holiday.2024.webp", FileFormat::Webp}},
      {"/d/r.heic", FileFormat::Png, std::nullopt},
      {"/d/r.gif", std::nullopt, std::nullopt},
      {"/d/r.ppm", FileFormat::Bmp, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(ResolveSaveChoice({c.typed, c.filter, 0}, &why), c.written) << c.typed;
    if (!c.written) {
      EXPECT_NE(why.find("does not write"), std::string::npos) << why;
      EXPECT_NE(why.find("PNG (.png)"), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace rfx

namespace rfx {
namespace {

TEST_F(WindowTest, SaveWritesTheChosenFormatAndQuality) {
  std::vector<SaveKind> kinds;
  SaveChoice choice;
  window_->SetSaveRequester([&](SaveKind kind) -> std::optional<SaveChoice> {
    kinds.push_back(kind);
    return choice;
  });
  auto signature = [&](const QString& name) {
    QFile file(dir_.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.read(4) : QByteArray();
  };
  choice = {dir_.filePath("noext").toStdString(), FileFormat::Png, 0};
  Choose(2);
  EXPECT_EQ(signature("noext.png"), "\x89PNG");
  EXPECT_FALSE(QFile::exists(dir_.filePath("noext")));
  EXPECT_EQ(window_->statusBar()->currentMessage(), "Saved " + dir_.filePath("noext.png"));

  for (const char* name : {"r.heic", "r.gif"}) {
    told_.clear();
    choice = {dir_.filePath(name).toStdString(), std::nullopt, 0};
    Choose(2);
    EXPECT_FALSE(QFile::exists(dir_.filePath(name))) << name;
    ASSERT_EQ(told_.size(), 1u) << name;
    EXPECT_NE(told_[0].find("does not write"), std::string::npos) << told_[0];
  }

  // The quality asked for is the one written.
  qint64 sizes[2] = {};
  for (const int quality : {20, 95}) {
    const QString name = QString("q%1.jpg").arg(quality);
    choice = {dir_.filePath(name).toStdString(), FileFormat::Jpeg, quality};
    Choose(2);
    sizes[quality == 95] = QFileInfo(dir_.filePath(name)).size();
  }
  EXPECT_GT(sizes[0], 0);
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_EQ(kinds, std::vector<SaveKind>(5, SaveKind::Result));

  // The save dialog asks for the quality of the formats that take one, and
  // keeps it.
  RememberQuality(FileFormat::Webp, 42);
  SelectImageDialog dialog(window_.get(), RequesterKind::Save);
  QSpinBox* quality = dialog.Quality();
  ASSERT_NE(quality, nullptr);
  EXPECT_FALSE(quality->isEnabled());                // all formats, no name: BMP
  dialog.selectNameFilter(dialog.nameFilters()[5]);  // WebP
  emit dialog.filterSelected(dialog.nameFilters()[5]);
  EXPECT_TRUE(quality->isEnabled());
  EXPECT_EQ(quality->value(), 42);
  EXPECT_EQ(dialog.Choice().filter, FileFormat::Webp);
  EXPECT_EQ(RememberedQuality(FileFormat::Jpeg), 90);
}

TEST_F(WindowTest, StepsReplayAtFullSizeAndAsARecipe) {
  // A 600 x 400 photograph: the window works on 300 x 300.
  const std::string photo = dir_.filePath("photo.bmp").toStdString();
  const Picture full = test::RandomPicture(600, 400, 11);
  ASSERT_TRUE(SaveBmpFile(photo, full));
  answers_ = {photo};
  Choose(1);
  auto* slider = Control<QSlider>("ParameterSlider");
  auto* copy = static_cast<QPushButton*>(Control("CopyImage"));
  Choose(FindEffectByLabel("Brightness")->id);
  slider->setValue(300);
  copy->click();
  Choose(FindEffectByLabel("Noise")->id);
  slider->setValue(400);
  copy->click();
  Choose(FindEffectByLabel("Twirl")->id);
  slider->setValue(100);  // shown, not copied: saved too
  const Recipe recipe = shell().CurrentRecipe();
  ASSERT_EQ(recipe.steps.size(), 3u);

  // The recipe file, replayed on the 300 x 300 picture, is the result shown.
  std::optional<SaveChoice> choice =
      SaveChoice{dir_.filePath("steps.recipe").toStdString(), std::nullopt, 0};
  std::vector<SaveKind> kinds;
  window_->SetSaveRequester([&](SaveKind kind) {
    kinds.push_back(kind);
    return choice;
  });
  Choose(kSaveRecipeCommandId);
  std::string why;
  const std::optional<Recipe> read = LoadRecipe(choice->path, &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(*read, recipe);
  std::optional<Picture> preview = LoadPictureFile(photo);
  ScaleTo300(preview);
  Picture scratch;
  ASSERT_EQ(ReplayRecipe(*read, *preview, scratch, {}), ReplayStatus::Done);
  EXPECT_EQ(preview, shell().resultImage);

  // "Save Full Size..." replays them on the file at its own size.
  choice = SaveChoice{dir_.filePath("full").toStdString(), FileFormat::Png, 0};
  EXPECT_TRUE(window_->SaveFullSize());
  const std::optional<Picture> saved = LoadPictureFile(dir_.filePath("full.png").toStdString());
  ASSERT_TRUE(saved);
  Picture expected = full;
  ASSERT_EQ(ReplayRecipe(recipe, expected, scratch, {}), ReplayStatus::Done);
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(kinds, (std::vector<SaveKind>{SaveKind::Recipe, SaveKind::FullSize}));
  EXPECT_TRUE(told_.empty());

  // Cancelled from its progress dialog: nothing is written.
  choice = SaveChoice{dir_.filePath("cancelled.png").toStdString(), std::nullopt, 0};
  QTimer::singleShot(0, [this] { window_->CancelFullSize(); });
  EXPECT_FALSE(window_->SaveFullSize());
  EXPECT_FALSE(QFile::exists(dir_.filePath("cancelled.png")));
  EXPECT_FALSE(window_->SavingFullSize());
}

TEST_F(WindowTest, GalleryKeysClipboardAndTab) {
  ShowActive();
  Key(Qt::Key_G, Qt::ControlModifier);
  EffectGallery* gallery = window_->Gallery();
  ASSERT_NE(gallery, nullptr);
  QDockWidget* dock = window_->GalleryDock();
  EXPECT_TRUE(dock->isVisible());
  // Inside the window: the views and the slider are not covered.
  for (const char* name : {"OriginalView", "ResultView", "ParameterSlider"}) {
    QWidget* control = Control(name);
    EXPECT_FALSE(dock->geometry().intersects(
        QRect(control->mapTo(window_.get(), QPoint(0, 0)), control->size())))
        << name;
  }

  // Enter chooses the thumbnail with the focus.
  QToolButton* relief = gallery->Thumbnail(FindEffectByLabel("Relief")->id);
  relief->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(relief, &enter);
  EXPECT_EQ(shell().currentEffectId, FindEffectByLabel("Relief")->id);
  // The window's shortcuts work there.
  static_cast<QPushButton*>(Control("CopyImage"))->click();
  relief->setFocus();
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(MenuItem(kUndoCommandId)->isEnabled());
  // Escape closes it.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(relief, &escape);
  EXPECT_FALSE(dock->isVisible());
  EXPECT_FALSE(MenuItem(kGalleryCommandId)->isChecked());

  // Ctrl+C copies the result; Ctrl+V opens a picture from the clipboard.
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->image(), ImageFromPicture(*shell().resultImage));
  QGuiApplication::clipboard()->setImage(ImageFromPicture(test::FlatPicture(30, 30, {1, 2, 3})));
  const Picture before = *shell().originalImage;
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(shell().originalImage, test::FlatPicture(300, 300, {1, 2, 3}));
  ASSERT_TRUE(shell().origin.picture);
  EXPECT_EQ(shell().origin.picture->Width(), 30);
  MenuItem(kUndoCommandId)->trigger();
  EXPECT_EQ(shell().originalImage, before);

  // Tab goes past the fields that only show.
  EXPECT_EQ(Control("ColorSwatch")->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(Control("AsciiBox")->focusPolicy() & Qt::TabFocus);
}

}  // namespace
}  // namespace rfx
