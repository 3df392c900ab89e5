/*
 * Tests HeaderPanel, a header that shows a banner picture and, in top-bar mode, replaces the
 * window's title bar with a strip of its own holding an icon, the title, a line, close, maximise,
 * restore and minimise buttons, and resize grips. The fixture puts a 400 x 62 panel in a 400 x 300
 * window named f_main, points it at a temporary program folder, and feeds it fixed screen areas so
 * size limits do not depend on the machine. Parts are found by object name and checked by
 * geometry, visibility and the pictures they hold. Banner and icon files written into the folder
 * test the lookup order, one-time loading and error reporting.
 */
#include "ui/header_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/errors.h"
#include "ui/flat_button.h"
#include "ui/picture_box.h"
#include "ui/tag.h"
#include "ui_fixtures.h"

namespace velumbra::ui {
namespace {

// Forty pixels less than the 1080 screen height, so a test can tell whether the work area or the
// whole screen set a limit.
constexpr int kWorkAreaHeight = 1040;

// A picture told apart by its width.
QPixmap picture(int width, int height = 4) {
  // The height defaults to 4 because only the width is compared.
  QPixmap pixmap(width, height);
  pixmap.fill(QColor(20, 60, 120));
  return pixmap;
}

class Panel : public ::testing::Test {
 protected:
  Panel() {
    // The part of this name after "_", "main", is the first banner file name looked for.
    window.setObjectName("f_main");
    window.resize(400, 300);
    panel = makePanel(&window);
  }
  // Some tests make this fixture's window the application's main window; clearing it keeps the
  // next test from seeing a destroyed window.
  ~Panel() override { setApplicationMainWindow(nullptr); }

  HeaderPanel* makePanel(QWidget* parent) {
    auto* made = new HeaderPanel(parent);
    made->setProgramFolder(folder.path() + "/");
    // The first rectangle is the whole screen and the second the work area; the maximum window
    // height checked below comes from the second.
    made->setScreenAreas([] {
      return ScreenAreas{QRect(0, 0, 1920, 1080),
                         QRect(0, 0, 1920, kWorkAreaHeight)};
    });
    made->setGeometry(0, 0, 400, 62);
    return made;
  }
  template <class T = QWidget>
  T* part(const char* name) const {
    // A missing part is reported by name, but null is still returned.
    T* found = panel->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  FlatButton* button(const char* name) const {
    return part<FlatButton>(name);
  }
  // Left edge of a shown window button, -1 for a hidden one.
  int buttonLeft(const char* name) const {
    FlatButton* found = button(name);
    // isHidden rather than isVisible, so a button's state can be read before the window is ever
    // shown.
    return found->isHidden() ? -1 : found->x();
  }
  void showWindow() {
    window.show();
    // A layout pass queued on a timer runs only once events are processed.
    QTest::qWait(10);  // the layout timer
  }
  QString file(const QString& name) const { return folder.path() + "/" + name; }

  QTemporaryDir folder;
  QWidget window;
  HeaderPanel* panel;
};

TEST_F(Panel, StartsAsAPlainHeaderWithEveryPartTagged) {
  EXPECT_TRUE(panel->picture().isNull());
  EXPECT_TRUE(panel->icon().isNull());
  EXPECT_FALSE(panel->transparent());
  EXPECT_TRUE(panel->center());
  EXPECT_TRUE(panel->stretch());
  EXPECT_FALSE(panel->topBar());
  EXPECT_EQ(panel->topBarHeight(), 32);
  EXPECT_TRUE(panel->title().isEmpty());
  EXPECT_FALSE(panel->titleCenter());
  EXPECT_TRUE(panel->displayLine());
  EXPECT_TRUE(panel->displayIcon());
  EXPECT_EQ(panel->iconHeight(), 16);
  EXPECT_EQ(panel->iconWidth(), 16);
  EXPECT_TRUE(panel->iconAutoSize());
  EXPECT_EQ(panel->fileName(), "背景");
  EXPECT_EQ(panel->iconFileName(), "图标");
  EXPECT_EQ(panel->lineColor(), panel->palette().color(QPalette::Button));
  EXPECT_EQ(panel->bevelInner(), HeaderPanel::bvLowered);
  EXPECT_EQ(panel->bevelOuter(), HeaderPanel::bvRaised);

  EXPECT_EQ(tagOf(panel), 99);
  // Every child part carries the same tag as the panel.
  for (QWidget* each : panel->findChildren<QWidget*>()) {
    EXPECT_EQ(tagOf(each), 99) << each->objectName().toStdString();
  }
  const std::vector<std::pair<const char*, const char*>> hints = {
      {"btn_close", "关闭"},
      {"btn_max", "最大化"},
      {"btn_restore", "还原"},
      {"btn_mini", "最小化"}};
  for (const auto& [name, hint] : hints) {
    EXPECT_EQ(button(name)->toolTip(), QString::fromUtf8(hint));
    // Each window button is 17 x 17 even though no glyph file is present.
    EXPECT_EQ(button(name)->size(), QSize(17, 17)) << name;
  }
}

TEST_F(Panel, WithoutTopBarTheBannerFillsThePanelAndTheWindowKeepsItsFrame) {
  panel->setPicture(picture(756, 116));
  showWindow();
  auto* background = part<PictureBox>("background");
  // The banner reaches one pixel past the panel's left and top edges and ends at its right and
  // bottom edges: 401 x 63 from (-1, -1).
  EXPECT_EQ(background->geometry(), QRect(-1, -1, 401, 63));
  EXPECT_EQ(background->picture().width(), 756);
  EXPECT_TRUE(background->stretch());
  for (const char* name :
       {"strip", "title", "icon", "line", "btn_close", "btn_max", "btn_restore",
        "btn_mini", "bottomGrip", "cornerGrip", "rightGrip"}) {
    EXPECT_FALSE(part(name)->isVisible()) << name;
  }
  // Without top-bar mode the window keeps its frame and no minimum size is imposed.
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window.minimumSize(), QSize(0, 0));
  // The window may grow to the screen's width and the work area's height.
  EXPECT_EQ(window.maximumSize(), QSize(1920, kWorkAreaHeight));
}

struct BannerCase {
  // Names of files to write into the program folder before the layout pass.
  std::vector<const char*> files;
  int expectedWidth;  // kStored: the stored picture
};
constexpr int kStored = 20;

// Lets the test framework name a failing case by its files.
std::ostream& operator<<(std::ostream& out, const BannerCase& c) {
  out << "files:";
  for (const char* file : c.files) out << " " << file;
  return out;
}

class BannerFiles : public Panel,
                    public ::testing::WithParamInterface<BannerCase> {};

TEST_P(BannerFiles, WindowNameFirstThenFileName) {
  // With these widths a case shows which file was taken: the file named after the window (main) is
  // taken before one named by fileName, .jpg before .png, and .bmp before .png. A file found
  // replaces the stored picture in picture() as well as in the background box.
  const std::map<std::string, int> widths = {
      {"main.jpg", 10}, {"main.png", 12}, {"背景.bmp", 14}, {"背景.png", 15}};
  for (const char* name : GetParam().files) {
    writePicture(file(QString::fromUtf8(name)), QSize(widths.at(name), 4));
  }
  // Set after the files are written, so the stored picture is what the lookup must override.
  panel->setPicture(picture(kStored));
  panel->updateLayout();
  EXPECT_EQ(panel->picture().width(), GetParam().expectedWidth);
  EXPECT_EQ(part<PictureBox>("background")->picture().width(),
            GetParam().expectedWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BannerFiles,
    ::testing::Values(BannerCase{{}, kStored}, BannerCase{{"main.png"}, 12},
                      BannerCase{{"main.jpg", "main.png"}, 10},
                      BannerCase{{"背景.bmp"}, 14},
                      BannerCase{{"main.png", "背景.bmp"}, 12},
                      BannerCase{{"背景.png", "背景.bmp"}, 14}));

TEST_F(Panel, ABannerFileIsTakenOnceAndStaysUntilPictureIsSet) {
  // Nothing is found yet, so nothing counts as taken and the next pass looks again.
  panel->updateLayout();  // nothing there yet: looked for again next time
  writePicture(file("main.png"), QSize(12, 4));
  panel->updateLayout();
  EXPECT_EQ(panel->picture().width(), 12);

  writePicture(file("main.jpg"), QSize(10, 4));
  panel->updateLayout();
  // main.jpg would win a fresh lookup, but the banner is taken only once, so 12 stays.
  EXPECT_EQ(panel->picture().width(), 12);

  // A picture set afterwards is not overridden by a file on later passes.
  panel->setPicture(picture(30));
  panel->updateLayout();
  EXPECT_EQ(part<PictureBox>("background")->picture().width(), 30);
}

TEST_F(Panel, NoBannerFileIsTakenBeforeThePanelHasItsWindow) {
  writePicture(file("main.png"), QSize(12, 4));
  writePicture(file("背景.bmp"), QSize(14, 4));
  // With no parent the panel has no window name to look for; even 背景.bmp, found by its default
  // file name, is not taken.
  auto* loose = new HeaderPanel;  // built first, placed later
  loose->setProgramFolder(folder.path() + "/");
  loose->setPicture(picture(kStored));
  EXPECT_EQ(loose->picture().width(), kStored);
  QWidget later;
  later.setObjectName("f_main");
  loose->setParent(&later);
  loose->updateLayout();
  // Once placed in a window named f_main, main.png is found before 背景.bmp.
  EXPECT_EQ(loose->picture().width(), 12);
}

TEST_F(Panel, ABrokenBannerFileIsReportedOnceAndTheStoredBannerStays) {
  // A valid PNG signature followed by nothing usable, so the file is found but fails to load.
  writeBytes(file("main.png"), "\x89PNG\r\n\x1a\n cut short");
  QSignalSpy failed(panel, &HeaderPanel::loadFailed);
  // The error comes through loadFailed with the file's path rather than as an exception, and the
  // stored banner stays.
  panel->setPicture(picture(kStored));  // runs a layout pass
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed[0][0].toString().contains(file("main.png")));
  EXPECT_EQ(panel->picture().width(), kStored);
  EXPECT_EQ(part<PictureBox>("background")->picture().width(), kStored);

  panel->resize(500, 62);
  showWindow();
  // The resize and show run further passes, yet the broken file is not reported again.
  EXPECT_EQ(failed.count(), 1);

  // Called directly, the pass raises the error itself.
  QWidget other;
  // Same window name as the fixture's window, so the second panel finds the same broken main.png.
  other.setObjectName("f_main");
  HeaderPanel* second = makePanel(&other);
  EXPECT_THROW(second->updateLayout(), InvalidGraphicError);
  // Only the first pass raises; the file counts as handled afterwards.
  EXPECT_NO_THROW(second->updateLayout());
}

// The about window has no banner of its own (no about or 背景 file), so it shows the main window
// panel's 30-wide picture; this needs the main window to be set.
TEST_F(Panel, AnotherWindowWithoutABannerBorrowsTheMainWindowsOne) {
  setApplicationMainWindow(&window);
  panel->setPicture(picture(30));
  QWidget about;
  about.setObjectName("f_about");
  HeaderPanel* second = makePanel(&about);
  second->updateLayout();
  EXPECT_EQ(second->picture().width(), 30);
}

struct ButtonCase {
  const char* name;
  Qt::WindowFlags flags;
  // Expected left edges of each window button in the strip.
  int close, maximize, minimize;  // left edges, -1 hidden
};

std::ostream& operator<<(std::ostream& out, const ButtonCase& c) {
  return out << c.name;
}

class WindowButtons : public Panel,
                      public ::testing::WithParamInterface<ButtonCase> {};

// From the 400-wide panel: close at 400 - 2 - 17 = 381, the next button 17 + 2 to its left at 362,
// then 343. Hidden buttons leave no gap, so without a maximise box the minimise button moves to
// 362. Without a system menu no button shows, and restore stays hidden while the window is not
// maximised.
TEST_P(WindowButtons, LaidFromTheRightTwoPixelsApart) {
  const ButtonCase& c = GetParam();
  // Customised, so that Qt adds no hints of its own. (Qt gives every
  // window with a minimise or maximise box a system menu.)
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint |
                        Qt::WindowTitleHint | c.flags);
  panel->setTopBar(true);
  // Buttons are 17 x 17 (16 x 16 picture and a pixel), in a strip of 32.
  EXPECT_EQ(buttonLeft("btn_close"), c.close);
  EXPECT_EQ(buttonLeft("btn_max"), c.maximize);
  EXPECT_EQ(buttonLeft("btn_mini"), c.minimize);
  EXPECT_EQ(buttonLeft("btn_restore"), -1);
  for (const char* name : {"btn_close", "btn_max", "btn_mini"}) {
    if (buttonLeft(name) < 0) continue;
    // Centred in the 32-pixel strip: (32 - 17) / 2 = 7.
    EXPECT_EQ(button(name)->y(), (32 - 17) / 2) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowButtons,
    ::testing::Values(
        ButtonCase{"all",
                   Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint, 381,
                   362, 343},
        ButtonCase{"no maximise box",
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint, 381,
                   -1, 362},
        ButtonCase{"close only", Qt::WindowSystemMenuHint, 381, -1, -1},
        ButtonCase{"title only", Qt::WindowTitleHint, -1, -1, -1}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test-name suffixes may only hold letters, digits and underscores, so "no maximise box"
      // becomes no_maximise_box.
      for (char& c : name) c = std::isalnum(c) ? c : '_';
      return name;
    });

TEST_F(Panel, TopBarTakesOverTheTitleBar) {
  showWindow();
  const QSize size = window.size();
  // Changing window flags hides a shown window in Qt, so the checks below that it is still visible
  // at the same size show the panel brings it back.
  panel->setTopBar(true);
  auto* strip = part("strip");
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->geometry(), QRect(0, 0, 400, 32));
  // With a banner set, the strip stops filling its own ground so the banner shows through.
  EXPECT_TRUE(strip->autoFillBackground());  // no banner: a ground of its own
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window.size(), size);
  EXPECT_EQ(window.minimumSize(), QSize(100, 80));
  // Grips are 5 pixels thick: the bottom one spans the panel at y 62 - 5 = 57, the corner sits at
  // the top right, and the right one runs from under the 32-pixel strip down to the bottom grip,
  // 57 - 32 = 25 tall.
  EXPECT_EQ(part("bottomGrip")->geometry(), QRect(0, 57, 400, 5));
  EXPECT_EQ(part("cornerGrip")->geometry(), QRect(395, 0, 5, 5));
  EXPECT_EQ(part("rightGrip")->geometry(), QRect(395, 32, 5, 25));
  for (const char* name : {"bottomGrip", "cornerGrip", "rightGrip"}) {
    EXPECT_TRUE(part(name)->isVisible()) << name;
  }

  panel->setPicture(picture(30));
  EXPECT_FALSE(strip->autoFillBackground());
}

TEST_F(Panel, MaximiseThenRestore) {
  panel->setTopBar(true);
  showWindow();
  const QRect bounds = window.geometry();

  // Maximised, the maximise button hides and restore takes its slot at 362.
  QTest::mouseClick(button("btn_max"), Qt::LeftButton);
  EXPECT_TRUE(window.isMaximized());
  EXPECT_EQ(buttonLeft("btn_max"), -1);
  EXPECT_EQ(buttonLeft("btn_restore"), 362);

  QTest::mouseClick(button("btn_restore"), Qt::LeftButton);
  EXPECT_FALSE(window.isMaximized());
  // Restore brings back the exact geometry from before maximising.
  EXPECT_EQ(window.geometry(), bounds);
  EXPECT_EQ(buttonLeft("btn_max"), 362);
  EXPECT_EQ(buttonLeft("btn_restore"), -1);
}

// A window with no maximise box cannot be resized: the grips stay hidden and the limits are pinned
// to the current 400 x 300, except the minimum width of 200 the window set itself.
TEST_F(Panel, AWindowWithoutMaximiseBoxIsHeldAtItsSize) {
  window.setWindowFlags(Qt::Window | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint);
  window.setMinimumWidth(200);  // a limit of its own stays
  panel->setTopBar(true);
  showWindow();
  for (const char* name : {"bottomGrip", "cornerGrip", "rightGrip"}) {
    EXPECT_FALSE(part(name)->isVisible()) << name;
  }
  EXPECT_EQ(window.minimumSize(), QSize(200, 300));
  EXPECT_EQ(window.maximumSize(), QSize(400, 300));

  // No double-click maximising either.
  const QPoint at = part("strip")->mapToGlobal(QPoint(100, 10));
  sendMouse(part("strip"), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  EXPECT_FALSE(window.isMaximized());
}

// Heights below zero or not below the 1040 work area are ignored; 0 and 1039 are accepted.
// Resetting to 32 before each value shows a rejected value as the 32 left in place.
TEST_F(Panel, TopBarHeightOutsideTheWorkAreaIsIgnored) {
  const std::vector<std::pair<int, int>> cases = {{-1, 32},
                                                  {kWorkAreaHeight, 32},
                                                  {kWorkAreaHeight - 1, 1039},
                                                  {0, 0},
                                                  {48, 48}};
  for (const auto& [value, expected] : cases) {
    panel->setTopBarHeight(32);
    panel->setTopBarHeight(value);
    EXPECT_EQ(panel->topBarHeight(), expected) << value;
  }
}

TEST_F(Panel, TitleAndIconPlacement) {
  window.setWindowTitle("Velumbra");
  panel->setTopBar(true);
  panel->setIcon(picture(20, 20));
  auto* title = part<QLabel>("title");
  auto* icon = part<PictureBox>("icon");
  EXPECT_EQ(title->text(), "Velumbra");  // the window's caption
  EXPECT_EQ(title->font(), panel->font());
  // The 20 x 20 icon sits 3 pixels from the left, centred in the strip: (32 - 20) / 2 = 6; the
  // title starts 2 pixels after it, at 25.
  EXPECT_EQ(icon->geometry(), QRect(3, 6, 20, 20));
  EXPECT_EQ(title->x(), 3 + 20 + 2);
  EXPECT_EQ(title->y(), (32 - title->height()) / 2);

  panel->setTitle("标题");
  panel->setTitleCenter(true);
  EXPECT_EQ(title->text(), "标题");
  const int titleLeft = (400 - title->width()) / 2;
  // Centred titles sit at (400 - width) / 2, and the icon keeps its 2-pixel gap to the title's
  // left.
  EXPECT_EQ(title->x(), titleLeft);
  EXPECT_EQ(icon->x(), titleLeft - 20 - 2);

  panel->setIconAutoSize(false);  // stretched to IconWidth x IconHeight
  // Without auto size the icon takes IconWidth x IconHeight, 16 x 16, centred at y (32 - 16) / 2 =
  // 8.
  EXPECT_EQ(icon->geometry(), QRect(titleLeft - 16 - 2, 8, 16, 16));
  EXPECT_TRUE(icon->stretch());

  panel->setDisplayIcon(false);
  // Turning the icon off moves it out of view at x -10000.
  EXPECT_EQ(icon->x(), -10000);
}

TEST_F(Panel, IconFromAFileElseTheMainWindowsIcon) {
  setApplicationMainWindow(&window);
  QPixmap windowIcon(32, 32);
  windowIcon.fill(Qt::red);
  window.setWindowIcon(QIcon(windowIcon));
  panel->setTopBar(true);
  auto* icon = part<PictureBox>("icon");
  // With no icon file, the main window's 32 x 32 icon is shown at IconWidth x IconHeight.
  EXPECT_EQ(icon->picture().size(), QSize(16, 16));  // at IconWidth x Height

  writePicture(file("图标.png"), QSize(24, 24));
  panel->setIconFileName("图标");  // looked for afresh
  EXPECT_EQ(icon->picture().size(), QSize(24, 24));
  // With auto size on the file's 24 x 24 picture keeps its size, centred at y (32 - 24) / 2 = 4.
  EXPECT_EQ(icon->geometry(), QRect(3, 4, 24, 24));
}

TEST_F(Panel, LineAlongTheBottomOfTheStrip) {
  panel->setLineColor(Qt::red);
  panel->setTopBar(true);
  showWindow();
  auto* line = part("line");
  EXPECT_TRUE(line->isVisible());
  // The line is the strip's bottom row, y 31 of 32, across the full width, its colour taken from
  // the Window role of its palette.
  EXPECT_EQ(line->geometry(), QRect(0, 31, 400, 1));
  EXPECT_EQ(line->palette().color(QPalette::Window), QColor(Qt::red));

  panel->setDisplayLine(false);
  EXPECT_FALSE(line->isVisible());
  // Turned off, the line is both hidden and moved to x -10000.
  EXPECT_EQ(line->x(), -10000);
}

TEST_F(Panel, DraggingTheStripOrTitleMovesTheWindow) {
  window.setWindowTitle("Velumbra");
  panel->setTopBar(true);
  showWindow();
  for (const char* name : {"strip", "title"}) {
    QWidget* handle = part(name);
    const QPoint from = window.pos();
    const QPoint start = handle->mapToGlobal(QPoint(2, 2));
    sendMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, start + QPoint(10, 5), Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, start + QPoint(30, 20),
              Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, start + QPoint(30, 20),
              Qt::NoButton);
    // The window moves by the total pointer offset from the press, (30, 20), not by the sum of
    // each move's delta added to it again.
    EXPECT_EQ(window.pos(), from + QPoint(30, 20)) << name;
  }
}

TEST_F(Panel, DoubleClickOnTheStripTogglesMaximised) {
  panel->setTopBar(true);
  showWindow();
  auto* strip = part("strip");
  const QPoint at = strip->mapToGlobal(QPoint(100, 10));
  sendMouse(strip, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  EXPECT_TRUE(window.isMaximized());
  // Maximised by double-click, restore appears in the maximise slot just as with the button.
  EXPECT_EQ(buttonLeft("btn_restore"), 362);
  sendMouse(strip, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  EXPECT_FALSE(window.isMaximized());
  EXPECT_EQ(buttonLeft("btn_max"), 362);
}

TEST_F(Panel, GripsResizeTheWindow) {
  panel->setTopBar(true);
  showWindow();
  struct GripCase {
    const char* name;
    QSize grown;
  };
  QSize size = window.size();
  // Each grip grows only the sides it controls by the same (40, 30) drag: the corner both, the
  // right grip the width, the bottom grip the height; the size carries over from one case to the
  // next.
  for (const GripCase& c : {GripCase{"cornerGrip", QSize(40, 30)},
                            GripCase{"rightGrip", QSize(40, 0)},
                            GripCase{"bottomGrip", QSize(0, 30)}}) {
    QWidget* grip = part(c.name);
    const QPoint start = grip->mapToGlobal(QPoint(2, 2));
    sendMouse(grip, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(grip, QEvent::MouseMove, start + QPoint(40, 30), Qt::LeftButton);
    sendMouse(grip, QEvent::MouseButtonRelease, start + QPoint(40, 30),
              Qt::NoButton);
    size += c.grown;
    EXPECT_EQ(window.size(), size) << c.name;
  }
  // Not below the least size a resizable window keeps.
  QWidget* corner = part("cornerGrip");
  const QPoint start = corner->mapToGlobal(QPoint(2, 2));
  sendMouse(corner, QEvent::MouseButtonPress, start, Qt::LeftButton);
  sendMouse(corner, QEvent::MouseMove, start - QPoint(2000, 2000),
            Qt::LeftButton);
  // Dragged 2000 pixels back, the window stops at the 100 x 80 minimum set in top-bar mode.
  EXPECT_EQ(window.size(), QSize(100, 80));
}

TEST_F(Panel, CloseAndMinimiseButtons) {
  panel->setTopBar(true);
  showWindow();
  QTest::mouseClick(button("btn_mini"), Qt::LeftButton);
  // Minimising is carried out by the window system, so events are processed before the state is
  // read.
  QTest::qWait(10);
  EXPECT_TRUE(window.isMinimized());

  window.showNormal();
  // Closing hides the window.
  QTest::mouseClick(button("btn_close"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace velumbra::ui
