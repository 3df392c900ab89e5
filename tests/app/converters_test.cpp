// The converter tabs "bmp2gif" and "bmp2png" over the target list, and the
// rotation tab with its live preview and its save button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/file_lists.h"
#include "export/bmp_conversion.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/picture.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;
using Texts = std::vector<std::string>;

struct Converter {
  const char* name;
  const char* button;
  const char* allTargets;      // radio button "所有目标文件"
  const char* selectedTarget;  // radio button "所选目标文件"
  const char* transparent;     // check box "透明"
  std::string (*pathFor)(const std::string&);
  std::string (*convert)(const std::string&, bool);
};

const Converter kGif{"Gif",          "SpeedButton17", "RadioButton1",
                     "RadioButton2", "CheckBox1",     gifPathFor,
                     convertBmpToGif};
const Converter kPng{"Png",  "btn5",     "rb1",          "rb2",
                     "chk1", pngPathFor,
                     [](const std::string& path, bool transparent) {
                       return convertBmpToPng(path, transparent);
                     }};

class Converters : public WindowTest,
                   public ::testing::WithParamInterface<Converter> {
 protected:
  // Three processed-looking BMP targets in the output folder.
  std::vector<std::string> makeTargets() {
    std::vector<std::string> paths;
    for (const char* name : {"one.bmp", "two.bmp", "three.bmp"}) {
      Bitmap image = scanImage(20, 12);
      image.setPixel(0, 11, kWhite);
      paths.push_back(output + name);
      writeBmpFile(image, paths.back());
      appendUnique(targets(), QString::fromStdString(paths.back()));
    }
    return paths;
  }
  // What the converter itself writes for `bmp`, made from a copy elsewhere.
  std::string expectedBytes(const std::string& bmp, bool transparent) {
    const std::string copy =
        folder.file("expected/") + fs::path(bmp).filename().string();
    fs::create_directories(folder.file("expected"));
    fs::copy_file(bmp, copy, fs::copy_options::overwrite_existing);
    return readText(GetParam().convert(copy, transparent));
  }
  void run() { click(GetParam().button); }
  QProgressBar& progress() { return *child<QProgressBar>("ProgressBar1"); }
  bool converted(const std::string& bmp) {
    return fs::exists(GetParam().pathFor(bmp));
  }
};

TEST_P(Converters, AnEmptyTargetListOnlySaysSo) {
  run();
  EXPECT_EQ(shownTexts(), Texts({"notice:目标文件为空"}));
  EXPECT_EQ(progress().value(), -1);
}

TEST_P(Converters, AllTargetsAreConvertedWithTheBarShowing) {
  const auto paths = makeTargets();
  bool barShown = false;
  QTimer::singleShot(0, &window(), [&] { barShown = progress().isVisible(); });
  run();
  EXPECT_TRUE(barShown);
  EXPECT_FALSE(progress().isVisible());
  EXPECT_EQ(progress().maximum(), 3);
  EXPECT_EQ(shownTexts(), Texts({"notice:转换完毕"}));
  for (const std::string& bmp : paths) {
    EXPECT_EQ(readText(GetParam().pathFor(bmp)), expectedBytes(bmp, true))
        << bmp;
  }
}

TEST_P(Converters, TheTransparentBoxDecides) {
  const auto paths = makeTargets();
  child<QAbstractButton>(GetParam().transparent)->setChecked(false);
  run();
  EXPECT_EQ(readText(GetParam().pathFor(paths[0])),
            expectedBytes(paths[0], false));
  EXPECT_NE(expectedBytes(paths[0], false), expectedBytes(paths[0], true));
}

TEST_P(Converters, TheSelectedModeConvertsOneTargetWithTheBarHidden) {
  const auto paths = makeTargets();
  child<QAbstractButton>(GetParam().selectedTarget)->setChecked(true);
  bool barShown = false;
  QTimer::singleShot(0, &window(), [&] { barShown = progress().isVisible(); });
  run();  // nothing selected: the first
  EXPECT_EQ(selectedRow(targets()), 0);
  EXPECT_TRUE(converted(paths[0]));
  EXPECT_FALSE(converted(paths[1]));
  EXPECT_FALSE(converted(paths[2]));

  fs::remove(GetParam().pathFor(paths[0]));
  selectRow(targets(), 2);
  run();
  EXPECT_FALSE(converted(paths[0]));
  EXPECT_TRUE(converted(paths[2]));
  EXPECT_FALSE(barShown);
  EXPECT_EQ(progress().value(), 3);  // counted through every target
  EXPECT_EQ(shownTexts(), Texts({"notice:转换完毕", "notice:转换完毕"}));
}

TEST_P(Converters, AMissingOutputFolderStopsBeforeAnyFile) {
  const auto paths = makeTargets();
  setOutputFolder(folder.file("gone/"));
  run();
  const auto shown = shownTexts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("error:", 0), 0u);
  EXPECT_NE(shown[0].find(folder.file("gone/")), std::string::npos) << shown[0];
  for (const std::string& bmp : paths) EXPECT_FALSE(converted(bmp));
  EXPECT_EQ(progress().value(), -1);
}

TEST_P(Converters, AFailingTargetEndsTheRunAfterTheNotice) {
  const auto paths = makeTargets();
  writeText(paths[1], "BM but not really");
  run();
  const auto shown = shownTexts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "notice:转换完毕");
  EXPECT_NE(shown[1].find("two.bmp"), std::string::npos) << shown[1];
  EXPECT_TRUE(converted(paths[0]));
  EXPECT_FALSE(converted(paths[1]));
  EXPECT_FALSE(converted(paths[2]));
  EXPECT_FALSE(progress().isVisible());
}

INSTANTIATE_TEST_SUITE_P(Tabs, Converters, ::testing::Values(kGif, kPng),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

class Rotation : public WindowTest {
 protected:
  std::string addTarget(const Bitmap& image, const char* name = "t.bmp") {
    const std::string path = output + name;
    writeBmpFile(image, path);
    appendUnique(targets(), QString::fromStdString(path));
    return path;
  }
  QSpinBox& angle() { return *child<QSpinBox>("e_xzjd"); }
  QSize previewSize() {
    return {window().previewPicture().width(),
            window().previewPicture().height()};
  }
};

TEST_F(Rotation, ThePreviewFollowsTheAngle) {
  const std::string path = addTarget(scanImage(100, 50));
  const std::string before = readText(path);
  struct Case {
    int degrees;
    QSize size;
  };
  for (const Case& c :
       {Case{90, {49, 99}}, Case{180, {99, 49}}, Case{360, {99, 49}},
        Case{-360, {99, 49}}, Case{30, {110, 92}}, Case{-30, {110, 92}},
        Case{0, {100, 50}}}) {
    angle().setValue(c.degrees);
    EXPECT_EQ(previewSize(), c.size) << c.degrees;
    EXPECT_EQ(child<QLabel>("Image3")->pixmap().size(), c.size) << c.degrees;
  }
  EXPECT_EQ(selectedRow(targets()), 0);  // none was selected: the first
  EXPECT_EQ(readText(path), before);     // the target itself never changes
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Rotation, TypingALoneSignWaitsForDigits) {
  addTarget(scanImage(100, 50));
  angle().setValue(90);
  QLineEdit* field = angle().findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  field->selectAll();
  QTest::keyClicks(field, "-");
  EXPECT_EQ(previewSize(), QSize(49, 99));
  QTest::keyClicks(field, "30");
  EXPECT_EQ(previewSize(), QSize(110, 92));
  EXPECT_TRUE(dialogs.shown.empty());
}

// The range holds for the arrows and when the field loses the focus; typed
// whole numbers of up to 4 characters turn the picture as typed.
TEST_F(Rotation, TypedAnglesBeyondTheRangeTurnAsTyped) {
  const Bitmap target = scanImage(100, 50);
  addTarget(target);
  auto turnedSize = [&target](double degrees) {
    Bitmap source = target, turned;
    rotateBitmap(source, turned, degrees);
    return QSize(turned.width(), turned.height());
  };
  QLineEdit* field = angle().findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  struct Typed {
    const char* keys;
    const char* text;  // the field's text afterwards
    double degrees;    // the turn shown afterwards
  };
  for (const Typed& typed :
       {Typed{"999", "999", 999}, Typed{"-720", "-720", -720},
        Typed{"+400", "+400", 400}, Typed{"-7200", "-720", -720},
        Typed{"12a", "12", 12}, Typed{"30", "30", 30}}) {
    field->selectAll();
    QTest::keyClicks(field, typed.keys);
    EXPECT_EQ(field->text(), typed.text) << typed.keys;
    EXPECT_EQ(previewSize(), turnedSize(typed.degrees)) << typed.keys;
  }

  // A change of the text that leaves the clamped value where it was still
  // turns the picture: "400" to "490".
  field->selectAll();
  QTest::keyClicks(field, "400");
  ASSERT_EQ(previewSize(), turnedSize(400));
  EXPECT_EQ(angle().value(), 360);  // the arrows go on from the range's end
  field->setSelection(1, 1);
  QTest::keyClicks(field, "9");
  EXPECT_EQ(field->text(), "490");
  EXPECT_EQ(previewSize(), turnedSize(490));
  ASSERT_NE(turnedSize(490), turnedSize(400));

  // Leaving the field puts the nearest value of the range into it.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&angle(), &out);
  EXPECT_EQ(field->text(), "360");
  EXPECT_EQ(previewSize(), turnedSize(360));
  // The arrows stay within the range.
  angle().setValue(355);
  for (int step = 0; step < 10; ++step) angle().stepUp();
  EXPECT_EQ(angle().value(), 360);
  angle().setValue(-355);
  for (int step = 0; step < 10; ++step) angle().stepDown();
  EXPECT_EQ(angle().value(), -360);
  EXPECT_TRUE(dialogs.shown.empty());
}

// The angle is a decimal number as typed; the settings file's reader, which
// also takes "0x10", is not the one to read it.
TEST_F(Rotation, OnlyDecimalTextTurnsThePicture) {
  window().previewRotation(QStringLiteral("0x10"));
  EXPECT_TRUE(dialogs.shown.empty());
  window().previewRotation(QStringLiteral("+16"));
  EXPECT_EQ(shownTexts(), Texts({"notice:目标文件为空"}));
}

TEST_F(Rotation, NoTargetsMissingTargetsAndTinyTargets) {
  angle().setValue(10);
  EXPECT_EQ(shownTexts(), Texts({"notice:目标文件为空"}));

  const std::string gone = addTarget(scanImage(8, 8), "gone.bmp");
  fs::remove(gone);
  angle().setValue(20);
  ASSERT_EQ(dialogs.all(Kind::Error).size(), 1u);
  EXPECT_TRUE(dialogs.all(Kind::Error)[0].text.contains("gone.bmp"));

  // A 1 x 1 picture turned leaves nothing to show.
  removeAll(targets());
  addTarget(Bitmap(1, 1, PixelFormat::pf24bit), "dot.bmp");
  angle().setValue(45);
  EXPECT_EQ(previewSize(), QSize(0, 0));
  EXPECT_TRUE(child<QLabel>("Image3")->pixmap().isNull());
  EXPECT_EQ(dialogs.all(Kind::Error).size(), 1u);
}

TEST_F(Rotation, SavingWritesThePreviewAsA24BitBmp) {
  // Before anything was shown: the start-up picture.
  dialogs.saveAnswers = {QString::fromStdString(folder.file("start.bmp")),
                         std::nullopt};
  click("SpeedButton18");
  const Bitmap start = readBmpFile(folder.file("start.bmp"));
  EXPECT_EQ(start.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(QSize(start.width(), start.height()), previewSize());
  click("SpeedButton18");  // cancelled: nothing written, nothing shown
  const auto asked = dialogs.all(Kind::SaveFile);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "*.bmp|*.bmp");
  EXPECT_EQ(asked[0].defaultSuffix, "bmp");

  Bitmap target = scanImage(100, 50);
  addTarget(target);
  angle().setValue(30);
  dialogs.saveAnswers = {QString::fromStdString(folder.file("turned.bmp"))};
  click("SpeedButton18");
  Bitmap expected;
  rotateBitmap(target, expected, 30.0);
  const std::string wanted = folder.file("wanted.bmp");
  writeBmpFile(expected, wanted);
  EXPECT_EQ(readText(folder.file("turned.bmp")), readText(wanted));
  EXPECT_EQ(targets().count(), 1);
  EXPECT_TRUE(dialogs.all(Kind::Error).empty());
}

// A picture the general loader put in the preview is written in the format
// the chosen name's extension names; a rotation is always a 24-bit BMP.
TEST_F(Rotation, SavingAPreviewedTargetWritesTheFormatTheNameNames) {
  const Bitmap target = scanImage(60, 40);
  addTarget(target);
  clickRow(targets(), 0);
  ASSERT_EQ(previewSize(), QSize(60, 40));
  struct Saved {
    const char* name;
    std::string magic;  // the file's first bytes
  };
  for (const Saved& saved : {Saved{"t.png", "\x89PNG"}, Saved{"t.gif", "GIF8"},
                             Saved{"t.jpg", "\xFF\xD8\xFF"},
                             Saved{"t.tif", "II*"}, Saved{"t.bmp", "BM"}}) {
    const std::string path = folder.file(saved.name);
    dialogs.saveAnswers = {QString::fromStdString(path)};
    click("SpeedButton18");
    EXPECT_EQ(readText(path).substr(0, saved.magic.size()), saved.magic)
        << saved.name;
  }
  // The PNG holds the target's pixels.
  Picture png;
  png.loadFromFile(folder.file("t.png"));
  Bitmap pixels;
  pixels.assign(*png.graphic());
  EXPECT_EQ(pixels.width(), 60);
  EXPECT_EQ(pixels.pixel(20, 15), target.pixel(20, 15));
  EXPECT_EQ(pixels.pixel(0, 0), target.pixel(0, 0));

  // After a rotation the name's extension does not matter: a 24-bit BMP.
  angle().setValue(30);
  dialogs.saveAnswers = {QString::fromStdString(folder.file("r.png"))};
  click("SpeedButton18");
  const Bitmap turned = readBmpFile(folder.file("r.png"));
  EXPECT_EQ(turned.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(QSize(turned.width(), turned.height()), previewSize());
  EXPECT_TRUE(dialogs.all(Kind::Error).empty());
}

}  // namespace
}  // namespace velumbra::app
