// "批量处理" and "单独处理" in the window: their checks and messages in
// order, the files they write, the target list, the progress bar, failures
// part-way, and the same bytes as the command line's per-file step.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/color_swatch.h"
#include "app/file_lists.h"
#include "engine/source_processing.h"
#include "imaging/metafile_fixtures.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/temp_dir.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;
using Texts = std::vector<std::string>;

class Processing : public WindowTest {
 protected:
  // Writes each named source under `folder` as a scan of the given size.
  QStringList makeSources(std::initializer_list<const char*> names,
                          int width = 40, int height = 30) {
    QStringList paths;
    for (const char* name : names) {
      const std::string path = folder.file(name);
      // Creates the parent folders so nested names such as "one/a.jpg" can be written.
      fs::create_directories(fs::path(path).parent_path());
      // Every source, whatever its extension, is written from scanImage; tests overwrite single
      // files afterwards to make them broken or a different size.
      writeImage(scanImage(width, height), path);
      paths << QString::fromStdString(path);
    }
    return paths;
  }
  void runBatch() {
    // The batch asks a question before it starts, so a yes answer is queued first; without it,
    // nothing would be processed.
    dialogs.questionAnswers.push_back(true);
    click("SpeedButton10");
  }
  void runSingle(int row) {
    // The single run works on the selected source row.
    selectRow(sources(), row);
    click("SpeedButton9");
  }
  QProgressBar& progress() { return *child<QProgressBar>("ProgressBar1"); }
};

// A TransparencyHost that ignores notices and sample-point changes, so processSourceFile can run
// outside the window to produce reference bytes.
class NoHost : public TransparencyHost {
 public:
  void notice(const std::string&) override {}
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
};

TEST_F(Processing, BatchChecksComeInTheirOrder) {
  // With no sources, the empty-input notice comes before any other check.
  click("SpeedButton10");
  EXPECT_EQ(shownTexts(), Texts({"notice:输入文件为空!"}));

  addSources(makeSources({"a.bmp"}));
  appendUnique(targets(), "/kept.bmp");
  // Because "blocker" is a file, the folder below it cannot be created, so the batch reports a
  // missing folder instead of making it.
  writeText(folder.file("blocker"), "a file where a folder should be");
  setOutputFolder(folder.file("blocker/out/"));
  dialogs.shown.clear();
  click("SpeedButton10");
  EXPECT_EQ(shownTexts(), Texts({"notice:输出路径不存在!"}));

  // Declined: nothing changes.
  setOutputFolder(output);
  dialogs.shown.clear();
  dialogs.questionAnswers.push_back(false);
  click("SpeedButton10");
  EXPECT_EQ(shownTexts(), Texts({"question:开始批量处理?"}));
  // A declined batch keeps the old target list and writes nothing.
  EXPECT_EQ(texts(targets()), QStringList("/kept.bmp"));
  EXPECT_FALSE(fs::exists(output + "a.bmp"));
}

TEST_F(Processing, BatchWritesEverySourceAndListsItsTargetsInOrder) {
  // A missing output folder that can be made is made silently.
  const std::string made = folder.file("new/deeper/");
  setOutputFolder(made);
  // Only the last extension is replaced, so "x.tar.jpg" becomes "x.tar.bmp". A name with no
  // extension, such as "photo", gets ".bmp" appended.
  addSources(makeSources({"x.tar.jpg", "photo", "c.gif", "d.png"}));
  const Bitmap last = scanImage(23, 17);
  // d.png is rewritten at 23x17 so the last decoded picture's width identifies the last source
  // processed.
  writeImage(last, folder.file("d.png"));
  // This entry is absent from the result below because a batch starts the target list afresh.
  appendUnique(targets(), "/old.bmp");

  // Events are handled while the batch runs: this fires before it ends.
  bool barShownDuringRun = false;
  QTimer::singleShot(0, &window(), [&] {
    // The zero-delay shot fires while the batch processes events. It sees the bar visible with a
    // maximum of 4, one step per source.
    barShownDuringRun = progress().isVisible() && progress().maximum() == 4;
  });
  runBatch();
  EXPECT_TRUE(barShownDuringRun);
  EXPECT_FALSE(progress().isVisible());
  // Afterwards the bar is hidden, but its value stays at 4.
  EXPECT_EQ(progress().value(), 4);
  EXPECT_EQ(shownTexts(),
            Texts({"question:开始批量处理?"}));  // no notice at the end

  const QString out = QString::fromStdString(made);
  EXPECT_EQ(texts(targets()), QStringList({out + "x.tar.bmp", out + "photo.bmp",
                                           out + "c.bmp", out + "d.bmp"}));
  for (const char* name : {"x.tar.bmp", "photo.bmp", "c.bmp", "d.bmp"}) {
    const Bitmap written = readBmpFile(made + name);
    // Every target is a 24-bit BMP, whatever the format of its source.
    EXPECT_EQ(written.pixelFormat(), PixelFormat::pf24bit) << name;
  }
  // The decode holder keeps the last source; the preview was not touched.
  ASSERT_NE(window().lastDecodedPicture(), nullptr);
  EXPECT_EQ(window().lastDecodedPicture()->width(), 23);
  EXPECT_TRUE(child<QLabel>("lbl2")->text().isEmpty());
}

TEST_F(Processing, TwoSourcesOfOneBaseNameWriteOneTarget) {
  const QStringList paths = makeSources({"one/a.jpg", "two/a.png"});
  writeImage(scanImage(50, 10), paths[1].toStdString());
  addSources(paths);
  runBatch();
  EXPECT_EQ(texts(targets()),
            QStringList(QString::fromStdString(output + "a.bmp")));
  // Both sources map to output/a.bmp. The later source, 50 pixels wide, overwrites the earlier
  // one, and the target is listed once.
  EXPECT_EQ(readBmpFile(output + "a.bmp").width(), 50);  // the later one
}

TEST_F(Processing, ABrokenSourceEndsTheBatchAtThatFile) {
  addSources(makeSources({"a.png", "b.png", "c.png"}));
  writeText(folder.file("b.png"), "this is no PNG");
  runBatch();
  const auto errors = dialogs.all(Kind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(
      errors[0].text.contains(QString::fromStdString(folder.file("b.png"))))
      << errors[0].text.toStdString();
  EXPECT_EQ(dialogs.shown.back().kind, Kind::Error);
  // a.png was written before the failure; c.png is never attempted, and the bar is hidden again.
  EXPECT_EQ(texts(targets()),
            QStringList(QString::fromStdString(output + "a.bmp")));
  EXPECT_TRUE(fs::exists(output + "a.bmp"));
  EXPECT_FALSE(fs::exists(output + "c.bmp"));
  EXPECT_FALSE(progress().isVisible());
}

TEST_F(Processing, ASourceInTheOutputFolderIsNeverOverwritten) {
  // "s.bmp" in the output folder would be its own output; a hard link
  // under another name is the same file too.
  const std::string inOutput = output + "s.bmp";
  writeImage(scanImage(40, 30), inOutput);
  const std::string linked = folder.file("t.bmp");
  writeImage(scanImage(40, 30), linked);
  // output/t.bmp is the same file on disk as the source under another name, so only a
  // file-identity comparison, not a path comparison, can catch it.
  fs::create_hard_link(linked, output + "t.bmp");
  addSources({QString::fromStdString(inOutput), QString::fromStdString(linked)});
  const std::vector<std::string> sourcesInRows = {inOutput, linked};
  for (int row = 0; row < 2; ++row) {
    const std::string& source = sourcesInRows[static_cast<size_t>(row)];
    const auto before = testutil::readBytes(source);
    dialogs.shown.clear();
    runSingle(row);
    const auto errors = dialogs.all(Kind::Error);
    ASSERT_EQ(errors.size(), 1u) << source;
    EXPECT_TRUE(errors[0].text.contains("overwrite its own source"))
        << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains(QString::fromStdString(source)));
    // The source bytes are unchanged and no target is listed.
    EXPECT_EQ(testutil::readBytes(source), before) << source;
    EXPECT_EQ(targets().count(), 0);
  }
}

TEST_F(Processing, AnErrorNamesTheSourceEvenWhenItsOwnTextDoesNot) {
  const std::string drawing = folder.file("drawing.xyz");
  writeText(drawing, "x");
  addSources({QString::fromStdString(drawing)});
  runBatch();
  // The decoder's message is followed by a newline and the source path.
  EXPECT_EQ(shownTexts().back(),
            "error:Unknown picture file extension (.xyz)\n" + drawing);
}

TEST_F(Processing, SingleRunChecksAndItsClosingNotice) {
  setOutputFolder(folder.file("blocker/out/"));
  writeText(folder.file("blocker"), "");
  click("SpeedButton9");  // the folder comes first, even with no sources
  setOutputFolder(output);
  click("SpeedButton9");
  // The second click fails on the empty source list; the folder check has already passed.
  EXPECT_EQ(shownTexts(),
            Texts({"notice:输出路径不存在!", "notice:请选择输入文件!"}));

  addSources(makeSources({"a.bmp", "b.png"}));
  writeText(folder.file("b.png"), "broken");
  appendUnique(targets(), "/kept.bmp");
  dialogs.shown.clear();
  runSingle(1);
  ASSERT_EQ(shownTexts().size(), 2u);
  EXPECT_EQ(shownTexts()[0], "notice:处理完毕");  // before the error
  EXPECT_EQ(dialogs.shown[1].kind, Kind::Error);

  dialogs.shown.clear();
  // A successful single run appends its target to the existing list, keeping /kept.bmp, unlike a
  // batch.
  runSingle(0);
  EXPECT_EQ(shownTexts(), Texts({"notice:处理完毕"}));
  EXPECT_EQ(
      texts(targets()),
      QStringList({"/kept.bmp", QString::fromStdString(output + "a.bmp")}));
  // The source selection is kept and no target is selected. The progress bar is never touched.
  EXPECT_EQ(selectedRow(sources()), 0);
  EXPECT_EQ(selectedRow(targets()), -1);
  EXPECT_EQ(progress().value(), -1);  // never started
}

TEST_F(Processing, ABatchAfterASingleRunStartsTheTargetsAfresh) {
  addSources(makeSources({"a.bmp", "b.bmp", "c.bmp"}));
  runSingle(1);
  EXPECT_EQ(texts(targets()),
            QStringList(QString::fromStdString(output + "b.bmp")));
  // The batch replaces the target added by the single run with all three targets in source order.
  runBatch();
  const QString out = QString::fromStdString(output);
  EXPECT_EQ(texts(targets()),
            QStringList({out + "a.bmp", out + "b.bmp", out + "c.bmp"}));
}

TEST_F(Processing, AReplacedSamplePointCarriesToTheNextFile) {
  // 4 x 4 sources, sample point (5, 5): the first file replaces it.
  addSources(makeSources({"a.bmp", "b.bmp"}, 4, 4));
  runBatch();
  // (5, 5) lies outside the 4x4 first file, so the X and Y notices appear once each. The second
  // file raises none because the replaced point already fits.
  EXPECT_EQ(shownTexts(), Texts({"question:开始批量处理?",
                                 std::string("notice:") + kSampleXOutOfRange,
                                 std::string("notice:") + kSampleYOutOfRange}));
  const int x = child<QSpinBox>("e_x")->value();
  const int y = child<QSpinBox>("e_y")->value();
  // For a 4x4 image, the replaced coordinates lie within 1..3; the exact values are not fixed by
  // this test.
  EXPECT_TRUE(x >= 1 && x <= 3 && y >= 1 && y <= 3) << x << "," << y;

  // The second file was keyed at the replaced point.
  TransparencyParams params;
  params.sampleX = x;
  params.sampleY = y;
  params.fuzziness = 35;
  // Fuzziness 35 and the default swatch 0x0000FF, which is rgb(255, 0, 0), are what the window
  // used.
  params.displayColor = rgb(255, 0, 0);
  NoHost host;
  const std::string expected = folder.file("expected/");
  fs::create_directories(expected);
  processSourceFile(folder.file("b.bmp"), expected, params, host);
  // processSourceFile writes expected/b.bmp, which must match the window's output byte for byte.
  EXPECT_EQ(readText(output + "b.bmp"), readText(expected + "b.bmp"));
}

TEST_F(Processing, AFolderTextWithoutClosingSlashStillNamesTheFolder) {
  const std::string bare = folder.file("bare");
  fs::remove(folder.file("config/Velumbra.ini"));
  writeText(folder.file("config/Velumbra.ini"), "[output]\ndir=" + bare + "\n");
  addSources(makeSources({"a.jpg"}));
  runBatch();
  // The folder text has no closing slash, yet the file is written inside that folder rather than
  // next to it under a joined name.
  EXPECT_TRUE(fs::exists(bare + "/a.bmp"));
  EXPECT_FALSE(fs::exists(bare + "a.bmp"));
  EXPECT_EQ(texts(targets()),
            QStringList(QString::fromStdString(bare + "/a.bmp")));
}

// One set of window control values, and the TransparencyParams expected to reproduce them outside
// the window.
struct ParamCase {
  const char* name;
  bool strengthen, median;
  int x, y, fuzziness, mode;
  const char* threshold;
  Color colour;
  const char* source = "scan.png";  // a metafile when it ends in ".emf"
};

class WindowAndCommandLine : public Processing,
                             public ::testing::WithParamInterface<ParamCase> {};

TEST_P(WindowAndCommandLine, WriteTheSameBytes) {
  const ParamCase& c = GetParam();
  const std::string source = c.source;
  // The base is the text before the first dot, so "scan.png" gives "scan" and "logo.emf" gives
  // "logo".
  const std::string base = source.substr(0, source.find('.'));
  if (source.ends_with(".emf")) {
    // A metafile of the same 61x37 size, so both source kinds go through the same comparison.
    testutil::writeBytes(folder.file(source), testutil::logoEmf(61, 37));
    addSources({QString::fromStdString(folder.file(source))});
  } else {
    addSources(makeSources({c.source}, 61, 37));
  }
  child<QCheckBox>("CheckBox2")->setChecked(c.strengthen);
  child<QCheckBox>("CheckBox3")->setChecked(c.median);
  child<QSpinBox>("e_x")->setValue(c.x);
  child<QSpinBox>("e_y")->setValue(c.y);
  child<QSpinBox>("e_mhd")->setValue(c.fuzziness);
  child<QComboBox>("cb_color")->setCurrentIndex(c.mode);
  child<QComboBox>("cb_2")->setCurrentText(c.threshold);
  child<ColorSwatch>("Label3")->setColor(c.colour);
  runBatch();
  // If the window failed, there would be no output to compare.
  ASSERT_TRUE(dialogs.all(Kind::Error).empty());

  TransparencyParams params;
  // CheckBox2 maps to reduceTo16Bit, CheckBox3 to median, and the text of cb_2 to threshold.
  params.reduceTo16Bit = c.strengthen;
  params.median = c.median;
  params.sampleX = c.x;
  params.sampleY = c.y;
  params.fuzziness = c.fuzziness;
  params.colorMode = c.mode;
  params.threshold = c.threshold;
  params.displayColor = c.colour;
  NoHost host;
  const std::string cli = folder.file("cli/");
  fs::create_directories(cli);
  processSourceFile(folder.file(source), cli, params, host);
  const std::string window = readText(output + base + ".bmp");
  // Ensures the window wrote something, so two empty reads cannot pass as equal.
  EXPECT_FALSE(window.empty());
  EXPECT_EQ(window, readText(cli + base + ".bmp"));
}

// The last argument turns each case's name into its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Parameters, WindowAndCommandLine,
    ::testing::Values(
        ParamCase{"Defaults", false, false, 5, 5, 35, 0, "0.8", 0x0000FF},
        ParamCase{"KeepColours", false, false, 2, 3, 10, 1, "0.8", 0x0000FF},
        ParamCase{"Filters", true, true, 10, 1, 60, 0, "0.3", 0xFF8000},
        ParamCase{"NoFuzziness", false, true, 1, 1, 0, 0, "1.0", 0x000000},
        ParamCase{"Metafile", false, false, 5, 5, 35, 0, "0.8", 0x0000FF,
                  "logo.emf"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velumbra::app
