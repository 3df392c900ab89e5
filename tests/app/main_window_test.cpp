/*
 * Tests a MainWindow built from a MainWindowSetup whose dialogs are scripted, whose program folder
 * and settings path lie in a fresh temporary folder, and whose work area comes from a rectangle
 * the test controls. Some tests only construct the window and check the widget tree by object
 * name: captions, tabs, ranges, initial values and geometry. Others show it, so the show handler
 * loads the [output] section of the settings file, fills the controls, creates the output folder
 * and places the window. Closing writes those settings back. ScriptedDialogs answers queued
 * questions and colour choices and records every dialog shown, and the tests assert on that
 * record.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <memory>

#include "app/color_swatch.h"
#include "app/scripted_dialogs.h"
#include "temp_folder.h"
#include "toolkit/errors.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// Expected text for the window title, for applicationTitle(), and for the title of every error
// dialog the window shows.
const QString kTitle = QStringLiteral("Velumbra ver:2.64");

// Fields are initialised in declaration order, so programFolder and settingsPath are derived from
// folder only after it exists. Reordering the fields would break this.
class MainWindowTest : public ::testing::Test {
 protected:
  // Only constructs the window. The show handler (settings load, title, placement) has not run
  // yet, so tests that inspect the designed state use this instead of open().
  std::unique_ptr<MainWindow> create() {
    MainWindowSetup setup;
    setup.dialogs = &dialogs;
    setup.programFolder = programFolder;
    setup.settingsPath = settingsPath;
    // The lambda reads workArea on every call rather than copying it. A test that changes workArea
    // later therefore changes what the next placeOnWorkArea() sees.
    setup.workArea = [this] { return workArea; };
    return std::make_unique<MainWindow>(std::move(setup));
  }
  // Shows the window and lets its placement tick run.
  std::unique_ptr<MainWindow> open() {
    auto window = create();
    window->show();
    // 30 ms of event processing is enough for the deferred placement to have fired before the
    // caller asserts.
    QTest::qWait(30);
    return window;
  }
  template <class T>
  static T* child(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Always prepends the "[output]" header, so entries are bare key=value lines of that section.
  // The config folder is created first so the file can be written into it.
  void writeSettings(const std::string& entries) {
    fs::create_directories(fs::path(settingsPath).parent_path());
    writeText(settingsPath, "[output]\n" + entries);
  }

  TempFolder folder;
  std::string programFolder = folder.file("program/");
  std::string settingsPath = folder.file("config/Velumbra.ini");
  // A 1920x1040 work area. The placement test expects the height to stop at the window's 722
  // maximum rather than reach 1040.
  QRect workArea{0, 0, 1920, 1040};
  ScriptedDialogs dialogs;
};

// Buttons of every kind and labels expose text(). Anything else yields a marker that matches no
// expected caption, so a control of the wrong type fails the caption comparison instead of passing
// silently.
QString captionOf(const QObject* control) {
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
    return button->text();
  }
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  return QStringLiteral("<no caption>");
}

// The first table checks captions, including the empty ones of lbl2 and Label19. The second list
// checks only that the names exist. The third checks the auto-raise style of the flat buttons.
TEST_F(MainWindowTest, ControlsCarryTheirNamesAndCaptions) {
  const auto window = create();
  const std::pair<const char*, const char*> captions[] = {
      {"btn3", "关于"},
      {"btn4", "退出"},
      {"SpeedButton5", "选择文件"},
      {"SpeedButton6", "选择文件夹"},
      {"SpeedButton7", "删除选择"},
      {"SpeedButton8", "清空列表"},
      {"SpeedButton10", "批量处理"},
      {"SpeedButton9", "单独处理"},
      {"Label2", "输出目录:"},
      {"b_output", "..."},
      {"Label1", "分辨模糊参数:"},
      {"CheckBox2", "效果加强"},
      {"CheckBox3", "中值滤波"},
      {"Label10", "颜色处理:"},
      {"Label11", "图像显示颜色选择:"},
      {"Label9", "二值化阀值"},
      {"Label4", "图像颜色采样坐标:x"},
      {"Label5", "像素  y"},
      {"Label8", "像素"},
      {"SpeedButton11", "打开输出目录"},
      {"SpeedButton13", "删除选择"},
      {"SpeedButton14", "清空列表"},
      {"ckb_image_Stretch", "自适应大小"},
      {"ck_tm", "透明"},
      {"SpeedButton12", "用[画图]打开图片"},
      {"SpeedButton17", "bmp2gif"},
      {"RadioButton1", "所有目标文件"},
      {"RadioButton2", "所选目标文件"},
      {"CheckBox1", "透明"},
      {"btn5", "bmp2png"},
      {"chk1", "透明"},
      {"rb1", "所有目标文件"},
      {"rb2", "所选目标文件"},
      {"SpeedButton18", "保存旋转后图像"},
      {"lbl2", ""},
      {"Label19", ""},
  };
  for (const auto& [name, caption] : captions) {
    const QObject* control = child<QObject>(*window, name);
    // child() already reported a missing name. Skipping it here lets the loop go on and report
    // every other missing control in one run.
    if (control) {
      EXPECT_EQ(captionOf(control), QString::fromUtf8(caption)) << name;
    }
  }
  for (const char* name : {"NkBackgroundPanel1",
                           "RzPanel2",
                           "img1",
                           "ListBox1",
                           "ListBox2",
                           "e_dir",
                           "e_mhd",
                           "cb_color",
                           "Panel7",
                           "Label3",
                           "cb_2",
                           "e_x",
                           "e_y",
                           "e_xzjd",
                           "ScrollBox1",
                           "Image3",
                           "Image6",
                           "Panel1",
                           "ProgressBar1",
                           "mmo1",
                           "Timer1"}) {
    // The result is discarded; the EXPECT inside child() is the whole check.
    child<QObject>(*window, name);
  }
  // The flat buttons are tool buttons that rise only under the mouse.
  for (const char* name :
       {"btn3", "SpeedButton5", "b_output", "SpeedButton18"}) {
    if (auto* button = child<QToolButton>(*window, name)) {
      EXPECT_TRUE(button->autoRaise()) << name;
    }
  }
}

// Both tab widgets are designed with index 1 active. The show handler later switches PageControl1
// to 0, and placement switches PageControl2 to 0, as other tests check.
TEST_F(MainWindowTest, PagesAreInOrderWithTheDesignedOnesActive) {
  const auto window = create();
  struct Pages {
    const char* control;
    std::vector<std::pair<const char*, const char*>> tabs;  // name, caption
    int active;
  };
  for (const Pages& pages :
       {Pages{"PageControl1",
              {{"TabSheet1", "透明处理"}, {"TabSheet2", "使用说明"}},
              1},
        Pages{"PageControl2",
              {{"TabSheet3", "bmp2gif"},
               {"ts1", "bmp2png"},
               {"TabSheet4", "图像旋转"},
               {"ts_cleanup", "自动处理"}},
              1}}) {
    auto* tabs = child<QTabWidget>(*window, pages.control);
    // ASSERT, because the loop below dereferences the tab widget.
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), int(pages.tabs.size()));
    for (int i = 0; i < tabs->count(); ++i) {
      EXPECT_EQ(tabs->widget(i)->objectName(), pages.tabs[i].first);
      EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(pages.tabs[i].second));
    }
    EXPECT_EQ(tabs->currentIndex(), pages.active) << pages.control;
  }
  // The converter controls sit on their own tabs.
  auto* gif = child<QWidget>(*window, "TabSheet3");
  auto* png = child<QWidget>(*window, "ts1");
  auto* rotate = child<QWidget>(*window, "TabSheet4");
  for (const char* name :
       {"SpeedButton17", "RadioButton1", "RadioButton2", "CheckBox1"}) {
    // isAncestorOf() holds at any depth, so a control may sit inside nested layouts or frames on
    // its tab page.
    EXPECT_TRUE(gif->isAncestorOf(child<QWidget>(*window, name))) << name;
  }
  for (const char* name : {"btn5", "chk1", "rb1", "rb2"}) {
    EXPECT_TRUE(png->isAncestorOf(child<QWidget>(*window, name))) << name;
  }
  for (const char* name : {"e_xzjd", "SpeedButton18"}) {
    EXPECT_TRUE(rotate->isAncestorOf(child<QWidget>(*window, name))) << name;
  }
  auto* cleanup = child<QWidget>(*window, "ts_cleanup");
  for (const char* name : {"chk_auto_paper", "chk_soft_edges", "chk_despeckle",
                           "e_despeckle", "chk_deskew"}) {
    EXPECT_TRUE(cleanup->isAncestorOf(child<QWidget>(*window, name))) << name;
  }
}

// The e_x and e_y ranges of 1..10000 are what the clamping in SamplePointSetting relies on. For
// example, a stored 20000 shows as 10000 and a stored 0 shows as 1.
TEST_F(MainWindowTest, ParameterControlsStartInTheirDesignedState) {
  const auto window = create();
  struct Range {
    const char* name;
    int minimum, maximum, value;
  };
  for (const Range& r :
       {Range{"e_mhd", 0, 255, 35}, Range{"e_x", 1, 10000, 5},
        Range{"e_y", 1, 10000, 5}, Range{"e_xzjd", -360, 360, 0}}) {
    auto* spin = child<QSpinBox>(*window, r.name);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), r.minimum) << r.name;
    EXPECT_EQ(spin->maximum(), r.maximum) << r.name;
    EXPECT_EQ(spin->value(), r.value) << r.name;
  }
  for (const auto& [name, ticked] : {std::pair{"CheckBox2", false},
                                     {"CheckBox3", false},
                                     {"ckb_image_Stretch", true},
                                     {"ck_tm", true},
                                     {"CheckBox1", true},
                                     {"chk1", true},
                                     {"RadioButton1", true},
                                     {"RadioButton2", false},
                                     {"rb1", true},
                                     {"rb2", false}}) {
    EXPECT_EQ(child<QAbstractButton>(*window, name)->isChecked(), ticked)
        << name;
  }
  auto* mode = child<QComboBox>(*window, "cb_color");
  EXPECT_FALSE(mode->isEditable());
  ASSERT_EQ(mode->count(), 2);
  EXPECT_EQ(mode->itemText(0),
            QStringLiteral("去除图像中采样点颜色,图像显示为--图像显示颜色"));
  EXPECT_EQ(mode->itemText(1),
            QStringLiteral("去除图像中采样点颜色,图像保持原颜色"));
  auto* threshold = child<QComboBox>(*window, "cb_2");
  EXPECT_FALSE(threshold->isEditable());
  QStringList items;
  for (int i = 0; i < threshold->count(); ++i) items << threshold->itemText(i);
  // Joining with spaces turns the ten items into one string, so order, count and text are all
  // checked by a single comparison.
  EXPECT_EQ(items.join(' '), "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0");
  EXPECT_EQ(threshold->currentText(), "0.8");
  EXPECT_TRUE(child<QLineEdit>(*window, "e_dir")->isReadOnly());
  EXPECT_EQ(child<ColorSwatch>(*window, "Label3")->cursor().shape(),
            Qt::PointingHandCursor);
  EXPECT_TRUE(child<QListWidget>(*window, "ListBox1")->count() == 0);
  EXPECT_TRUE(child<QListWidget>(*window, "ListBox2")->count() == 0);
  // The preview picture already has a pixmap before any file is processed.
  EXPECT_FALSE(child<QLabel>(*window, "Image3")->pixmap().isNull());
  auto* timer = child<QTimer>(*window, "Timer1");
  // A 1 ms timer that is still inactive after construction. The placement test expects it inactive
  // again once placement has happened.
  EXPECT_EQ(timer->interval(), 1);
  EXPECT_FALSE(timer->isActive());
}

TEST_F(MainWindowTest, WindowFrameAndFont) {
  const auto window = create();
  EXPECT_EQ(window->objectName(), "f_main");
  // The designed size before show. Placement replaces it, and the bad-colour test shows it
  // survives when the show handler stops early.
  EXPECT_EQ(window->size(), QSize(1109, 579));
  EXPECT_EQ(window->maximumHeight(), 722);
  EXPECT_EQ(window->font().families().value(0), "SimSun");
  EXPECT_EQ(window->font().pixelSize(), 13);
  EXPECT_EQ(child<QWidget>(*window, "NkBackgroundPanel1")->height(), 62);
  EXPECT_EQ(child<QWidget>(*window, "Panel1")->height(), 29);
  EXPECT_EQ(child<QWidget>(*window, "grp_parameters")->width(), 487);
  EXPECT_EQ(child<QWidget>(*window, "grp_preview")->width(), 486);
  EXPECT_EQ(child<QWidget>(*window, "PageControl2")->height(), 70);
  // Only a batch shows the progress bar; the decode picture never shows.
  window->show();
  // Qt reports a child as visible only when all its ancestors are shown, which is why the window
  // is shown before these checks.
  EXPECT_FALSE(child<QWidget>(*window, "ProgressBar1")->isVisible());
  EXPECT_FALSE(child<QWidget>(*window, "Image6")->isVisible());
  EXPECT_TRUE(child<QWidget>(*window, "Image3")->isVisible());
}

// The memo text is split on '\n' and must give exactly 11 lines. A trailing newline would add an
// empty twelfth entry and fail the size check.
TEST_F(MainWindowTest, UsageNotesAreShownLineByLine) {
  const auto window = create();
  const QStringList lines =
      child<QPlainTextEdit>(*window, "mmo1")->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], QStringLiteral("处理扫描图像透明"));
  EXPECT_EQ(lines[1], QStringLiteral("1.第1步选择要处理的文件或目录"));
  EXPECT_EQ(lines[2],
            QStringLiteral("2.确定采样点坐标和颜色处理方式,确定图像坐标点位置，"
                           "可以使用[画图]或其他工具"));
  EXPECT_EQ(lines[3], QStringLiteral("3.设置分辨模糊参数"));
  EXPECT_EQ(lines[4],
            QStringLiteral("4.点批量处理或单独处理,就按采样点的颜色,把在分辨模"
                           "糊参数之内的颜色都设置为白色(透明色)"));
  EXPECT_EQ(lines[5],
            QStringLiteral("5.处理完毕,在目标文件列表,选择处理后文件,即可看到处"
                           "理效果.如不满意,可调整相应参数,重新生成"));
  EXPECT_EQ(lines[6], QStringLiteral("6.本软件处理后的图片为bmp格式."));
  EXPECT_EQ(
      lines[7],
      QStringLiteral(
          "7.bmp格式的图片,在word中直接使用是不支持透明的,可以使用bmp2gif/"
          "bmp2png页的工具,把bmp图片转换为透明的gif或png图片;或者在word中,"
          "设置bmp图片[衬于文字下方]也可以"));
  EXPECT_EQ(
      lines[8],
      QStringLiteral("8.如果处理后图像不正,可以用图像旋转页,对图像进行矫正"));
  EXPECT_EQ(lines[9], QStringLiteral(
                          "9.如果要把图像转换为指定颜色,可以调整二值化阀值,值越"
                          "大,图像越深.如果二值化阀值太小，可能会把不需要透明的"
                          "颜色透明掉"));
  EXPECT_EQ(
      lines[10],
      QStringLiteral("10.图像处理过程中，可能需要对处理后图像再进行处理，才"
                     "能达到满意效果"));
}

TEST_F(MainWindowTest, FirstStartWithoutSettingsFile) {
  auto window = create();
  // The labels are filled before show so the test can prove that the show handler clears them.
  child<QLabel>(*window, "lbl2")->setText("old");
  child<QLabel>(*window, "Label19")->setText("old");
  window->show();
  EXPECT_EQ(window->windowTitle(), kTitle);
  EXPECT_EQ(window->applicationTitle(), kTitle);
  // The show handler moves PageControl1 from its designed tab 1 to tab 0.
  EXPECT_EQ(child<QTabWidget>(*window, "PageControl1")->currentIndex(), 0);
  EXPECT_TRUE(child<QLabel>(*window, "lbl2")->text().isEmpty());
  EXPECT_TRUE(child<QLabel>(*window, "Label19")->text().isEmpty());
  const QString notice = child<QLabel>(*window, "Panel1")->text();
  EXPECT_TRUE(notice.endsWith("2017-10-26")) << notice.toStdString();
  // The notice in Panel1 must stay on one line.
  EXPECT_FALSE(notice.contains('\n'));

  // With no settings file, the folder defaults to the program folder plus "output/", and the check
  // below shows that show also creates it on disk.
  EXPECT_EQ(child<QLineEdit>(*window, "e_dir")->text().toStdString(),
            programFolder + "output/");
  EXPECT_TRUE(fs::is_directory(programFolder + "output"));
  EXPECT_EQ(child<QSpinBox>(*window, "e_mhd")->value(), 35);
  EXPECT_EQ(child<QComboBox>(*window, "cb_color")->currentIndex(), 0);
  EXPECT_EQ(child<ColorSwatch>(*window, "Label3")->color(), 0x0000FFu);
  EXPECT_EQ(child<QSpinBox>(*window, "e_x")->value(), 5);
  EXPECT_EQ(child<QSpinBox>(*window, "e_y")->value(), 5);
  // A clean first start shows no dialog at all.
  EXPECT_TRUE(dialogs.shown.empty());

  // The first close creates the file, keys in their order.
  window->close();
  // The exact file content fixes the key order as dir, mhd, cb_color, color, x, y. The swatch
  // colour 0x0000FF is written as its decimal value, 255.
  EXPECT_EQ(readText(settingsPath), "[output]\ndir=" + programFolder +
                                        "output/\nmhd=35\ncb_color=0\n"
                                        "color=255\nx=5\ny=5\n");
}

// Placement is deferred until after show, so the loop polls every 5 ms for up to 5 s until the
// window reaches the work area's origin.
TEST_F(MainWindowTest, PlacementCoversTheWorkAreaUpToTheHeightLimit) {
  const auto window = create();
  window->move(300, 200);
  window->show();
  QElapsedTimer clock;
  clock.start();
  while (window->pos() != QPoint(0, 0) && clock.elapsed() < 5000) {
    QTest::qWait(5);
  }
  EXPECT_EQ(window->pos(), QPoint(0, 0));
  // The width follows the 1920 work area, but the height stops at maximumHeight 722 even though
  // the work area is 1040 high.
  EXPECT_EQ(window->size(), QSize(1920, 722));
  // Placement also moves PageControl2 from its designed tab 1 to tab 0.
  EXPECT_EQ(child<QTabWidget>(*window, "PageControl2")->currentIndex(), 0);
  EXPECT_FALSE(child<QTimer>(*window, "Timer1")->isActive());

  // A 1024x600 work area is below the 722 height limit, so the window takes exactly that size. A
  // direct call acts without waiting.
  workArea = QRect(0, 0, 1024, 600);
  window->placeOnWorkArea();
  EXPECT_EQ(window->pos(), QPoint(0, 0));
  EXPECT_EQ(window->size(), QSize(1024, 600));
}

// The same stored text is written for both the x and the y key.
struct SampleCase {
  const char* stored;  // nullptr: no "x" key
  int shown;
};

class SamplePointSetting : public MainWindowTest,
                           public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SamplePointSetting, LoadsTheProfileWayAndClamps) {
  const SampleCase& c = GetParam();
  // With no text, only the section header is written, so both keys are absent.
  writeSettings(
      c.stored ? "x=" + std::string(c.stored) + "\ny=" + c.stored + "\n" : "");
  const auto window = open();
  EXPECT_EQ(child<QSpinBox>(*window, "e_x")->value(), c.shown);
  EXPECT_EQ(child<QSpinBox>(*window, "e_y")->value(), c.shown);
}

// Traced cases: "0x10" reads as hex 16; "abc" and "" fall back to the default 5; "20000" clamps to
// the maximum 10000; "0" and "-7" clamp to the minimum 1; the spaces around "  321  " are ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, SamplePointSetting,
    ::testing::Values(SampleCase{nullptr, 5}, SampleCase{"0x10", 16},
                      SampleCase{"abc", 5}, SampleCase{"20000", 10000},
                      SampleCase{"0", 1}, SampleCase{"-7", 1},
                      SampleCase{"  321  ", 321}, SampleCase{"", 5}));

TEST_F(MainWindowTest, StoredSettingsAreShownAsTheyAre) {
  const std::string missing = folder.file("not/there/");
  writeSettings("dir=" + missing +
                "\nmhd=80\ncb_color=1\ncolor=0xFF0000\nx=12\ny=34\n");
  const auto window = open();
  EXPECT_EQ(child<QLineEdit>(*window, "e_dir")->text().toStdString(), missing);
  // A stored folder is shown as it is and is not created, and neither is the default output
  // folder.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(programFolder + "output"));
  EXPECT_EQ(child<QSpinBox>(*window, "e_mhd")->value(), 80);
  EXPECT_EQ(child<QComboBox>(*window, "cb_color")->currentIndex(), 1);
  EXPECT_EQ(child<ColorSwatch>(*window, "Label3")->color(), 0xFF0000u);
  // The stored integer holds red in its low byte and blue in its high byte. So 0xFF0000 paints the
  // swatch pure blue.
  EXPECT_EQ(
      child<ColorSwatch>(*window, "Label3")->palette().color(QPalette::Window),
      QColor(0, 0, 255));
  EXPECT_EQ(child<QSpinBox>(*window, "e_x")->value(), 12);
  EXPECT_EQ(child<QSpinBox>(*window, "e_y")->value(), 34);
}

// A fuzziness of 300 clamps to 255 and -4 clamps to 0, while the unparsable "lots" falls back to
// 35. A cb_color of 2 or -1 leaves no item selected (index -1), while the unparsable "x" falls
// back to item 0.
TEST_F(MainWindowTest, OutOfRangeFuzzinessAndModeSettings) {
  struct Case {
    const char* entries;
    int fuzziness;
    int mode;
  };
  for (const Case& c : {Case{"mhd=300\ncb_color=2\n", 255, -1},
                        Case{"mhd=-4\ncb_color=-1\n", 0, -1},
                        Case{"mhd=lots\ncb_color=x\n", 35, 0}}) {
    // Each case overwrites the settings file and opens a new window. The previous window is
    // destroyed at the end of its iteration.
    writeSettings(c.entries);
    const auto window = open();
    EXPECT_EQ(child<QSpinBox>(*window, "e_mhd")->value(), c.fuzziness)
        << c.entries;
    EXPECT_EQ(child<QComboBox>(*window, "cb_color")->currentIndex(), c.mode)
        << c.entries;
  }
}

TEST_F(MainWindowTest, ABadColourStopsTheShowHandlerThere) {
  // "red" is not an integer. The show handler reports it and stops at the colour key, so later
  // keys such as x are never applied.
  writeSettings("mhd=44\ncolor=red\nx=9\ny=9\n");
  auto window = open();
  // The extra wait gives any pending placement time to run. The unchanged 1109x579 size below
  // therefore shows that placement was skipped.
  QTest::qWait(30);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, Kind::Error);
  EXPECT_EQ(dialogs.shown[0].title, kTitle);
  EXPECT_EQ(dialogs.shown[0].text, "'red' is not a valid integer value");
  // Done before the colour:
  EXPECT_EQ(window->windowTitle(), kTitle);
  EXPECT_EQ(child<QSpinBox>(*window, "e_mhd")->value(), 44);
  // Not done:
  EXPECT_EQ(child<QSpinBox>(*window, "e_x")->value(), 5);
  EXPECT_TRUE(child<QLineEdit>(*window, "e_dir")->text().isEmpty());
  EXPECT_FALSE(fs::exists(programFolder + "output"));
  EXPECT_EQ(window->size(), QSize(1109, 579));
  EXPECT_EQ(child<QTabWidget>(*window, "PageControl2")->currentIndex(), 1);

  // The window goes on, and closing stores a valid colour again.
  window->close();
  const std::string stored = readText(settingsPath);
  EXPECT_NE(stored.find("color=255\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("x=5\n"), std::string::npos) << stored;
}

TEST_F(MainWindowTest, ExitButtonAndTitleBarCloseStoreTheSameValues) {
  auto runAndClose = [&](bool exitButton) {
    // Each run starts without a file, and each queues one colour answer because clicking Label3
    // consumes exactly one.
    fs::remove(settingsPath);
    dialogs.colorAnswers.push_back(QColor(0, 128, 255));
    auto window = open();
    child<QSpinBox>(*window, "e_mhd")->setValue(77);
    child<QComboBox>(*window, "cb_color")->setCurrentIndex(1);
    QTest::mouseClick(child<QWidget>(*window, "Label3"), Qt::LeftButton);
    child<QSpinBox>(*window, "e_x")->setValue(123);
    child<QSpinBox>(*window, "e_y")->setValue(4567);
    if (exitButton) {
      QTest::mouseClick(child<QWidget>(*window, "btn4"), Qt::LeftButton);
    } else {
      window->windowHandle()->close();  // what the title-bar button does
    }
    EXPECT_FALSE(window->isVisible());
    return readText(settingsPath);
  };
  const std::string byButton = runAndClose(true);
  const std::string byTitleBar = runAndClose(false);
  EXPECT_EQ(byButton, byTitleBar);
  // QColor(0, 128, 255) is stored as 16744448, which is 0xFF8000: red 0 in the low byte, green
  // 0x80, blue 0xFF in the high byte.
  EXPECT_EQ(byButton, "[output]\ndir=" + programFolder +
                          "output/\nmhd=77\ncb_color=1\ncolor=16744448\n"
                          "x=123\ny=4567\n");
}

TEST_F(MainWindowTest, ThresholdAndOptionsAreNotKept) {
  {
    auto window = open();
    child<QComboBox>(*window, "cb_2")->setCurrentIndex(2);
    child<QCheckBox>(*window, "CheckBox2")->setChecked(true);
    child<QCheckBox>(*window, "CheckBox3")->setChecked(true);
    window->close();
  }
  const auto window = open();
  EXPECT_EQ(child<QComboBox>(*window, "cb_2")->currentText(), "0.8");
  EXPECT_FALSE(child<QCheckBox>(*window, "CheckBox2")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(*window, "CheckBox3")->isChecked());
}

TEST_F(MainWindowTest, SwatchClickChoosesTheDisplayColour) {
  const auto window = open();
  auto* swatch = child<ColorSwatch>(*window, "Label3");
  // The second answer, nullopt, stands for a cancelled dialog; a cancel leaves the colour
  // unchanged.
  dialogs.colorAnswers = {QColor(0, 0, 255), std::nullopt};
  QTest::mouseClick(swatch, Qt::LeftButton);
  EXPECT_EQ(swatch->color(), 0xFF0000u);  // blue: the high byte of the three
  QTest::mouseClick(swatch, Qt::LeftButton);  // cancelled
  EXPECT_EQ(swatch->color(), 0xFF0000u);
  // all() filters the recorded dialogs by kind.
  const auto asked = dialogs.all(Kind::ChooseColor);
  ASSERT_EQ(asked.size(), 2u);
  // The first preset is the default 0x0000FF, shown as pure red.
  EXPECT_EQ(asked[0].color, QColor(255, 0, 0));  // preset: the current colour
  EXPECT_EQ(asked[1].color, QColor(0, 0, 255));
}

TEST_F(MainWindowTest, AboutButtonShowsTheAboutBox) {
  const auto window = open();
  QTest::mouseClick(child<QWidget>(*window, "btn3"), Qt::LeftButton);
  EXPECT_EQ(dialogs.all(Kind::About).size(), 1u);
  // The about box does not close or hide the main window.
  EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, AFailedSettingsWriteIsReportedAndTheWindowCloses) {
  // The configuration "folder" is a file: nothing can be written there.
  writeText(folder.file("config"), "");
  // The path now lies below a plain file. The window reads settingsPath only when it is created,
  // so this assignment must come before open().
  settingsPath = folder.file("config/Velumbra.ini");
  auto window = open();
  window->close();
  const auto errors = dialogs.all(Kind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, kTitle);
  // The message names the full path that failed, and the window still closes.
  EXPECT_EQ(errors[0].text.toStdString(), "Unable to write to " + settingsPath);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, HandlerErrorsAreShownWithTheApplicationTitle) {
  const auto window = open();
  // guarded() runs a callable and shows a thrown Error's text in an error dialog titled kTitle.
  window->guarded([] { throw Error("Gdiplus Error: OutOfMemory"); });
  // A callable that returns normally shows nothing, so exactly one dialog is recorded.
  window->guarded([] {});
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, Kind::Error);
  EXPECT_EQ(dialogs.shown[0].title, kTitle);
  EXPECT_EQ(dialogs.shown[0].text, "Gdiplus Error: OutOfMemory");
}

}  // namespace
}  // namespace velumbra::app
