// The window's live result ("实时预览"), the sample point picked with a
// click on the preview, the automatic clean-up's options and the preview's
// background.
#include "app/live_preview.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "app/color_swatch.h"
#include "app/file_lists.h"
#include "app/window_settings.h"
#include "engine/page_cleanup.h"
#include "engine/source_processing.h"
#include "toolkit/bmp_codec.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;

// Ignores notices and sample point changes, so engine functions can be called directly in tests.
class QuietHost : public TransparencyHost {
 public:
  void notice(const std::string&) override {}
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
};

// Every pixel of two bitmaps, as 32-bit values.
void expectSamePixels(const Bitmap& shown, const Bitmap& written) {
  ASSERT_EQ(shown.width(), written.width());
  ASSERT_EQ(shown.height(), written.height());
  std::vector<Pixel32> a(shown.width()), b(shown.width());
  for (int y = 0; y < shown.height(); ++y) {
    shown.readRow32(y, a.data());
    written.readRow32(y, b.data());
    for (int x = 0; x < shown.width(); ++x) {
      // Only the low 24 bits are compared, so differences in the top byte do not count.
      ASSERT_EQ(a[x] & 0xFFFFFF, b[x] & 0xFFFFFF) << x << "," << y;
    }
  }
}

TEST(LivePreviewGeometry, ScalesThePointAndTheSpecksWithTheCopy) {
  // The largest scale that fits 2000×1000 into 500×500 is min(500/2000, 500/1000) = 0.25.
  EXPECT_DOUBLE_EQ(fitScale({2000, 1000}, {500, 500}), 0.25);
  EXPECT_DOUBLE_EQ(fitScale({200, 100}, {500, 500}), 1);  // never enlarged
  // An empty box sets no limit, so the copy is full size.
  EXPECT_DOUBLE_EQ(fitScale({200, 100}, {}), 1);          // full size

  TransparencyParams params;
  params.sampleX = 1000;
  params.sampleY = 999;
  // 1000·0.25 = 250 and 999·0.25 = 249.75, which is truncated to 249.
  TransparencyParams scaled = scaledParams(params, {2000, 1000}, 0.25);
  EXPECT_EQ(scaled.sampleX, 250);
  EXPECT_EQ(scaled.sampleY, 249);
  // Outside the picture stays outside: the copy picks its random point too.
  params.sampleX = 2000;
  // x = 2000 is just past a 2000-wide picture; scaled, it must still lie past the 500-wide copy.
  EXPECT_GE(scaledParams(params, {2000, 1000}, 0.25).sampleX, 500);

  CleanupParams cleanup;
  cleanup.despeckle = 100;
  // The size follows the area: 100·0.5² = 25. At 0.01 it would be 0.01, and the result is raised
  // to 2.
  EXPECT_EQ(scaledCleanup(cleanup, 0.5).despeckle, 25);
  EXPECT_EQ(scaledCleanup(cleanup, 0.01).despeckle, 2);
  cleanup.despeckle = 0;
  // A size of 0 stays off at any scale.
  EXPECT_EQ(scaledCleanup(cleanup, 0.5).despeckle, 0);
}

TEST(LivePreviewGeometry, AShownPointFindsItsSourcePixel) {
  // Full size; a half-size copy; a turned page whose canvas grew by 10
  // pixels on each side.
  EXPECT_EQ(sourcePixelAt({37.5, 21.5}, {200, 100}, {200, 100}, 1), QPoint(37, 21));
  EXPECT_EQ(sourcePixelAt({37.5, 21.5}, {100, 50}, {200, 100}, 0.5), QPoint(75, 43));
  EXPECT_EQ(sourcePixelAt({10.5, 10.5}, {220, 120}, {200, 100}, 1), QPoint(0, 0));
}

class LivePreviewWindow : public WindowTest {
 protected:
  std::string makeSource(const char* name, int width, int height) {
    const std::string path = folder.file(name);
    writeImage(scanImage(width, height), path);
    return path;
  }
  void selectSource(const std::string& path) {
    addSources({QString::fromStdString(path)});
    // Selects the row just added, which is the last one.
    clickRow(sources(), sources().count() - 1);
  }
  void setLive(bool on) { child<QCheckBox>("ckb_live_preview")->setChecked(on); }
  void setStretched(bool on) {
    child<QCheckBox>("ckb_image_Stretch")->setChecked(on);
  }
  // Handles events until no live computation runs or waits.
  void waitForLive() {
    QElapsedTimer timer;
    timer.start();
    while (!window().livePreviewIdle() && timer.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    ASSERT_TRUE(window().livePreviewIdle());
    QCoreApplication::processEvents();
  }
  const Bitmap& shownBitmap() {
    // The cast to a reference throws if the shown picture is not a Bitmap.
    return dynamic_cast<const Bitmap&>(window().previewPicture());
  }
  QSpinBox& field(const char* name) { return *child<QSpinBox>(name); }
  QLabel& previewLabel() { return *child<QLabel>("Image3"); }
};

TEST_F(LivePreviewWindow, AClickOnThePreviewSetsTheSamplePoint) {
  struct Case {
    const char* name;
    bool stretched;
    bool live;
  };
  const Case cases[] = {{"stretched", true, false},
                        {"natural size, scrolled", false, false},
                        {"stretched live result of a scaled copy", true, true}};
  const std::string path = makeSource("page.bmp", 1600, 1200);
  const Bitmap page = readBmpFile(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setStretched(c.stretched);
    setLive(c.live);
    selectSource(path);
    waitForLive();
    QLabel& label = previewLabel();
    EXPECT_EQ(label.cursor().shape(), Qt::CrossCursor);
    QPoint at;
    QPoint expected;
    if (c.stretched) {
      at = QPoint(label.width() / 3, label.height() / 3);
      // The source is stretched to the label. For a label 600 wide, x = 200 maps to
      // int(200.5·1600/600) = 534.
      expected = QPoint(int((at.x() + 0.5) * 1600 / label.width()),
                        int((at.y() + 0.5) * 1200 / label.height()));
    } else {
      auto& pane = *child<QScrollArea>("ScrollBox1");
      // At natural size, label coordinates are source coordinates whatever the scroll; the
      // scrolling only brings the point into view.
      pane.horizontalScrollBar()->setValue(900);
      pane.verticalScrollBar()->setValue(700);
      QCoreApplication::processEvents();
      at = QPoint(1000, 800);
      expected = at;
    }
    QTest::mouseClick(&label, Qt::LeftButton, {}, at);
    waitForLive();
    // Within a scaled copy's pixel of the exact point.
    const int slack = c.live ? 1600 / label.width() + 1 : 0;
    EXPECT_NEAR(field("e_x").value(), expected.x(), slack);
    EXPECT_NEAR(field("e_y").value(), expected.y(), slack);
    auto* swatch = child<ColorSwatch>("sample_color");
    EXPECT_TRUE(swatch->isVisible());
    // The swatch shows the source's colour at the point the fields now hold.
    EXPECT_EQ(swatch->color(),
              page.pixel(field("e_x").value(), field("e_y").value()));
  }
}

TEST_F(LivePreviewWindow, TheFieldsRangeStillAppliesAndATargetIsNoSource) {
  const std::string path = makeSource("small.bmp", 40, 30);
  setStretched(false);
  selectSource(path);
  // The top-left pixel is column 0, below the field's minimum (QTest
  // cannot click at (0, 0): it reads as "the centre").
  EXPECT_TRUE(window().sampleAtPreviewPoint(QPoint(0, 0)));
  EXPECT_EQ(field("e_x").value(), 1);
  EXPECT_EQ(field("e_y").value(), 1);

  // A target in the preview is not the source: a click leaves the point.
  const std::string target = folder.file("t.bmp");
  writeImage(scanImage(40, 30), target);
  appendUnique(targets(), QString::fromStdString(target));
  clickRow(targets(), 0);
  // A target is shown now, so the click must not move the sample point.
  QTest::mouseClick(&previewLabel(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(field("e_x").value(), 1);
  EXPECT_NE(previewLabel().cursor().shape(), Qt::CrossCursor);
}

TEST_F(LivePreviewWindow, ANewerChangeSupersedesTheOneInFlight) {
  const std::string path = makeSource("page.bmp", 1200, 900);
  setStretched(false);  // full size: slow enough to be overtaken
  setLive(true);
  selectSource(path);
  waitForLive();
  std::vector<uint64_t> shown;
  // Records the generation of every live result that is actually shown.
  QObject::connect(&window(), &MainWindow::livePreviewShown,
                   [&shown](uint64_t generation) { shown.push_back(generation); });
  // Four changes in quick succession; the earlier ones must be dropped or superseded.
  for (int fuzziness : {5, 10, 15, 60}) field("e_mhd").setValue(fuzziness);
  waitForLive();
  // Only the newest change was shown, and it is the result for its values.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back(), window().livePreviewGeneration());
  QuietHost host;
  // The preview is at full size here, so the engine's result on the whole source must match pixel
  // for pixel.
  const Bitmap expected = makeTransparent(readBmpFile(path), window().parameters(), host);
  expectSamePixels(shownBitmap(), expected);
}

TEST_F(LivePreviewWindow, TheLiveResultAtFullSizeIsTheWrittenFile) {
  struct Case {
    const char* name;
    bool autoPaper;
    bool despeckle;
    int colorMode;
  };
  const Case cases[] = {{"the parts' processing", false, false, 0},
                        {"own colours, automatic paper, specks", true, true, 1}};
  const std::string path = makeSource("page.bmp", 120, 80);
  setOutputFolder(output);
  setLive(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its options and then selects the source again before comparing.
    child<QCheckBox>("chk_auto_paper")->setChecked(c.autoPaper);
    child<QCheckBox>("chk_despeckle")->setChecked(c.despeckle);
    child<QComboBox>("cb_color")->setCurrentIndex(c.colorMode);
    field("e_mhd").setValue(44);
    selectSource(path);
    waitForLive();
    const Bitmap shown = shownBitmap();
    // Writes the result into the output folder.
    click("SpeedButton9");
    waitForLive();
    // The live result must equal the written file exactly, not only look like it.
    expectSamePixels(shown, readBmpFile(output + "page.bmp"));
  }
}

TEST_F(LivePreviewWindow, SoftEdgesWriteAnRgbaPngAndShowTheAlpha) {
  const std::string path = makeSource("stamp.bmp", 60, 40);
  setOutputFolder(output);
  child<QCheckBox>("chk_soft_edges")->setChecked(true);
  setLive(true);
  selectSource(path);
  waitForLive();
  // 32 bits per pixel, so the shown picture carries the alpha.
  EXPECT_EQ(shownBitmap().pixelFormat(), PixelFormat::pf32bit);
  click("SpeedButton9");
  EXPECT_TRUE(fs::exists(output + "stamp.png"));
  EXPECT_FALSE(fs::exists(output + "stamp.bmp"));
  EXPECT_EQ(texts(targets()), QStringList(QString::fromStdString(output + "stamp.png")));
  // Colour type 6: red, green, blue and alpha.
  std::ifstream png(output + "stamp.png", std::ios::binary);
  // The PNG colour type is byte 25: an 8-byte signature, a 4-byte length, "IHDR", 4 bytes of
  // width, 4 of height and 1 of bit depth come before it.
  char header[26] = {};
  png.read(header, sizeof header);
  EXPECT_EQ(header[25], 6);
}

TEST_F(LivePreviewWindow, AutomaticPaperShowsTheValuesItChose) {
  const std::string path = makeSource("page.bmp", 200, 150);
  setOutputFolder(output);
  child<QCheckBox>("chk_auto_paper")->setChecked(true);
  // Set away from the automatic value, so the test sees the field being overwritten.
  field("e_mhd").setValue(3);
  selectSource(path);
  click("SpeedButton9");
  QuietHost host;
  CleanupParams cleanup;
  cleanup.autoPaper = true;
  // The engine's own choice on the same page, starting from default parameters.
  const PageAnalysis chosen =
      cleanPage(readBmpFile(path), TransparencyParams(), cleanup, host).analysis;
  EXPECT_EQ(field("e_mhd").value(), chosen.fuzziness);
  EXPECT_EQ(field("e_x").value(), chosen.sampleX);
  EXPECT_EQ(field("e_y").value(), chosen.sampleY);
  // The point lies on the paper, and its swatch shows the paper's colour.
  EXPECT_EQ(child<ColorSwatch>("sample_color")->color(), rgb(236, 230, 214));
}

TEST_F(LivePreviewWindow, APageFromTheDesktopShowsItsResultAtOnce) {
  const std::string first = makeSource("first.bmp", 50, 40);
  const std::string dropped = makeSource("dropped.bmp", 50, 40);
  addSources({QString::fromStdString(first)});
  setLive(true);
  // The window's own addSources, the way files arrive from the desktop, rather than the fixture's
  // helper.
  window().addSources({QString::fromStdString(dropped)});
  waitForLive();
  // The dropped page, row 1, becomes the selection.
  EXPECT_EQ(selectedRow(sources()), 1);
  QuietHost host;
  expectSamePixels(shownBitmap(),
                   makeTransparent(readBmpFile(dropped), window().parameters(), host));
  // Turned off, the preview shows the source again.
  setLive(false);
  expectSamePixels(shownBitmap(), readBmpFile(dropped));
}

TEST_F(LivePreviewWindow, TheOptionsAndTheBackgroundAreKept) {
  // The scripted answer is queued before the window exists, so it is there when the window asks
  // for a colour.
  dialogs.colorAnswers.push_back(QColor(40, 120, 200));
  window();
  auto* background = child<QComboBox>("cb_preview_background");
  background->setCurrentIndex(1);
  // Index 1 shows the checkerboard, which needs the label to fill its background.
  EXPECT_TRUE(previewLabel().autoFillBackground());  // the checkerboard
  // "颜色..." as a user picks it asks for the colour once.
  QTest::keyClick(background, Qt::Key_Down);
  EXPECT_EQ(background->currentIndex(), 2);
  EXPECT_EQ(previewLabel().palette().window().color(), QColor(40, 120, 200));
  setLive(true);
  child<QCheckBox>("chk_deskew")->setChecked(true);
  field("e_despeckle").setValue(30);
  // Closing the window writes the settings file that is read back below.
  window().close();

  const WindowSettings::Options kept =
      WindowSettings(folder.file("config/Velumbra.ini")).options();
  EXPECT_TRUE(kept.livePreview);
  EXPECT_TRUE(kept.deskew);
  // Never turned on in this test, so it must be kept as off.
  EXPECT_FALSE(kept.autoPaper);
  EXPECT_EQ(kept.despeckleSize, 30);
  EXPECT_EQ(kept.previewBackground, 2);
  EXPECT_EQ(kept.previewBackgroundColor, rgb(40, 120, 200));
}

}  // namespace
}  // namespace velumbra::app
