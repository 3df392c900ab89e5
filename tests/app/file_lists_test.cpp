// Sources and targets in the window: adding files and folders, the rule
// against duplicates, removing, the preview with its options, the output
// folder and the two buttons that hand things to other programs.
#include "app/file_lists.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <set>

#include "app/preview.h"
#include "toolkit/bmp_codec.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

const QString kSpecFilter = QStringLiteral(
    "All (*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tiff;*.exif)|*.gif;*.jpg;"
    "*.bmp;*.ico;*.emf;*.wmf;*.png;*.tif;*.exif|GIF Image (*.gif)|*.gif|JPEG "
    "Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
    "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|*.png|*.png|"
    "*.tiff|*.tif|*.exif|*.exif");

using FileLists = WindowTest;

// Where the folders ignore letter case (a FAT stick, say), names that
// differ only by case are one file.
TEST_F(FileLists, AddedFilesKeepTheirOrderWithoutCaseDuplicates) {
  // Collects each folder the window asks about, so the test can check that only folders holding
  // names that differ by case are probed.
  std::set<std::string> probed;
  // Replaces the setup's folderIgnoresCase with one that records its argument and always answers
  // true, so every case-only difference counts as a duplicate.
  adjustSetup = [&probed](MainWindowSetup& setup) {
    setup.folderIgnoresCase = [&probed](const std::string& folder) {
      probed.insert(folder);
      return true;
    };
  };
  // "/scans/a/X.jpg" differs from the first entry only by case, so it is dropped; in the next call
  // "/SCANS/B.PNG" collides with "/scans/b.png" the same way. The two collisions explain the
  // probed set: "/" (SCANS against scans), "/scans/" (A against a) and "/scans/A/" (x.JPG against
  // X.jpg).
  addSources({"/scans/A/x.JPG", "/scans/b.png", "/scans/a/X.jpg"});
  addSources({"/SCANS/B.PNG", "/scans/c.gif"});
  // An empty list stands for a cancelled dialog; it still counts as one shown OpenFiles dialog,
  // which makes three.
  addSources({});  // cancelled
  EXPECT_EQ(texts(sources()),
            QStringList({"/scans/A/x.JPG", "/scans/b.png", "/scans/c.gif"}));
  // The first entry is selected, without a preview (these files do not
  // exist, so a preview would have shown an error).
  EXPECT_EQ(selectedRow(sources()), 0);
  // An empty size label is how the test tells that no preview was attempted.
  EXPECT_TRUE(child<QLabel>("lbl2")->text().isEmpty());
  const auto asked = dialogs.all(Kind::OpenFiles);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].text, kSpecFilter);
  // Three shown dialogs, all of them open-file dialogs, means no error or notice was raised along
  // the way.
  EXPECT_EQ(dialogs.shown.size(), 3u);  // the dialogs only
  // Each folder holding a name that differs by case was asked.
  EXPECT_EQ(probed, std::set<std::string>({"/", "/scans/", "/scans/A/"}));
}

// On a file system that tells case apart (Linux's own), "Mark.png" and
// "mark.png" are two files: both are listed, processed into "Mark.bmp" and
// "mark.bmp", and both of those are converted.
TEST_F(FileLists, NamesThatDifferByCaseAreTwoFilesWhereTheFolderSaysSo) {
  // No adjustSetup here, so the window keeps the fixture's own folderIgnoresCase, and the test
  // expects that folder to be treated as telling case apart.
  const std::string images = folder.file("marks/");
  fs::create_directories(images);
  writeImage(scanImage(30, 20), images + "Mark.png");
  writeImage(scanImage(50, 20), images + "mark.png");
  dialogs.folderAnswers.push_back(QString::fromStdString(images));
  // SpeedButton6 adds the images of the folder chosen in the browser; both case variants must come
  // in as separate entries.
  click("SpeedButton6");
  ASSERT_EQ(sources().count(), 2);
  // Adding the exact same two paths must not grow the list, so the duplicate rule still applies to
  // identical names.
  addSources({QString::fromStdString(images + "Mark.png"),
              QString::fromStdString(images + "mark.png")});
  EXPECT_EQ(sources().count(), 2);  // the same two again: no change

  // Queues a yes for the question the batch run asks before it processes.
  dialogs.questionAnswers.push_back(true);
  click("SpeedButton10");
  // Targets are compared as a set because the test does not fix the order in which outputs are
  // listed.
  const QStringList written = texts(targets());
  EXPECT_EQ(std::set<QString>(written.begin(), written.end()),
            std::set<QString>({QString::fromStdString(output + "Mark.bmp"),
                               QString::fromStdString(output + "mark.bmp")}));
  // The widths 30 and 50 show which source produced each output, so the two outputs cannot have
  // overwritten each other.
  EXPECT_EQ(readBmpFile(output + "Mark.bmp").width(), 30);
  EXPECT_EQ(readBmpFile(output + "mark.bmp").width(), 50);

  click("SpeedButton17");  // bmp2gif, all targets
  EXPECT_TRUE(fs::exists(output + "Mark.gif"));
  EXPECT_TRUE(fs::exists(output + "mark.gif"));
  EXPECT_TRUE(dialogs.all(Kind::Error).empty());
}

// The same files where the folder ignores case: one of them, as before.
TEST_F(FileLists, NamesThatDifferByCaseAreOneFileWhereTheFolderIgnoresCase) {
  // Every folder is reported as ignoring case, so all names that differ only by case collide.
  adjustSetup = [](MainWindowSetup& setup) {
    setup.folderIgnoresCase = [](const std::string&) { return true; };
  };
  const std::string images = folder.file("marks/");
  fs::create_directories(images);
  writeImage(scanImage(30, 20), images + "Mark.png");
  // "MARK.png" does not even exist yet; it is rejected purely because its name matches "Mark.png"
  // apart from case.
  addSources({QString::fromStdString(images + "Mark.png"),
              QString::fromStdString(images + "MARK.png")});
  EXPECT_EQ(texts(sources()),
            QStringList(QString::fromStdString(images + "Mark.png")));
  // Outputs that differ by case are one target.
  removeAll(sources());
  // Processing Mark.png alone with SpeedButton9 gives the single target output + "Mark.bmp".
  addSources({QString::fromStdString(images + "Mark.png")});
  click("SpeedButton9");
  // Appended straight to the list with a predicate that ignores case; it sits in the outer folder,
  // not in marks/, so it is no duplicate and becomes row 1.
  appendUnique(sources(), QString::fromStdString(folder.file("MARK.png")),
               [](const std::string&) { return true; });
  writeImage(scanImage(40, 20), folder.file("MARK.png"));
  selectRow(sources(), 1);
  click("SpeedButton9");
  // Row 1 would produce output + "MARK.bmp", which differs from the existing target only by case,
  // so the target list stays at one entry.
  EXPECT_EQ(targets().count(), 1);
}

// Only plain files directly inside the folder with an accepted extension come in; the test expects
// "a.PNG" (extension in another case) to be accepted, while b.tiff, c.jpeg, d, e.txt, the hidden
// file, sub/f.png and the folder named folder.png are all left out.
TEST_F(FileLists, AFolderAddsItsAcceptedPlainFilesOnly) {
  const std::string images = folder.file("images");
  fs::create_directories(images + "/sub");
  for (const char* name : {"a.PNG", "b.tiff", "c.jpeg", "d", "e.txt",
                           ".hidden.png", "sub/f.png"}) {
    writeText(images + "/" + name, "x");
  }
  fs::create_directories(images + "/folder.png");  // a folder, not a file
  // c.jpeg is added through the open dialog, which does not filter by extension, so it stays
  // listed and must not be added a second time.
  addSources({QString::fromStdString(images + "/c.jpeg")});

  dialogs.folderAnswers.push_back(QString::fromStdString(images));
  click("SpeedButton6");
  const QStringList added = texts(sources());
  EXPECT_EQ(std::set<QString>(added.begin(), added.end()),
            std::set<QString>({QString::fromStdString(images + "/c.jpeg"),
                               QString::fromStdString(images + "/a.PNG")}));
  // The folder browser's title is checked verbatim.
  EXPECT_EQ(dialogs.all(Kind::ChooseFolder)[0].title, "请选择目录");

  // A folder without accepted files, and a cancelled browser: no change,
  // no message.
  const std::string none = folder.file("none");
  fs::create_directories(none);
  writeText(none + "/notes.txt", "x");
  // One answer is a folder ending in "/", the other a cancel; the two clicks below use them in
  // that order.
  dialogs.folderAnswers = {QString::fromStdString(none + "/"), std::nullopt};
  click("SpeedButton6");
  click("SpeedButton6");
  EXPECT_EQ(texts(sources()), added);
  EXPECT_TRUE(dialogs.all(Kind::Notice).empty());
  EXPECT_TRUE(dialogs.all(Kind::Error).empty());
}

// The chosen folder already ends in "/", so the added path must join folder and name without
// doubling the slash.
TEST_F(FileLists, AFolderAloneSelectsItsFirstImage) {
  const std::string images = folder.file("one/");
  fs::create_directories(images);
  writeText(images + "only.bmp", "x");
  dialogs.folderAnswers.push_back(QString::fromStdString(images));
  click("SpeedButton6");
  EXPECT_EQ(texts(sources()), QStringList(QString::fromStdString(
                                  images + "only.bmp")));  // one "/" only
  EXPECT_EQ(selectedRow(sources()), 0);
}

TEST_F(FileLists, RemoveSelectedAndClearLeaveThePreviewAlone) {
  // Pairs each list with its own remove and clear buttons, so one loop checks both lists.
  struct Case {
    const char* list;
    const char* remove;
    const char* clear;
  };
  for (const Case& c : {Case{"ListBox1", "SpeedButton7", "SpeedButton8"},
                        Case{"ListBox2", "SpeedButton13", "SpeedButton14"}}) {
    auto& list = *child<QListWidget>(c.list);
    for (const char* path : {"/a.bmp", "/b.bmp", "/c.bmp"}) {
      appendUnique(list, path);
    }
    // Both size labels are set to a marker so any preview triggered by removing or clearing would
    // show as a changed text.
    child<QLabel>("lbl2")->setText("kept");
    child<QLabel>("Label19")->setText("kept");
    click(c.remove);  // nothing selected: nothing happens
    EXPECT_EQ(list.count(), 3) << c.list;
    selectRow(list, 1);
    click(c.remove);
    EXPECT_EQ(texts(list), QStringList({"/a.bmp", "/c.bmp"})) << c.list;
    // After removing, nothing is left selected, so removing cannot move the selection onto another
    // entry and preview it.
    EXPECT_EQ(selectedRow(list), -1) << c.list;
    click(c.clear);
    EXPECT_EQ(list.count(), 0) << c.list;
    EXPECT_EQ(child<QLabel>("lbl2")->text(), "kept");
    EXPECT_EQ(child<QLabel>("Label19")->text(), "kept");
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FileLists, SelectingASourceOrATargetPreviewsItWithItsSize) {
  const std::string png = folder.file("scan.png");
  const std::string bmp = folder.file("small.bmp");
  writeImage(scanImage(600, 401), png);
  writeImage(scanImage(30, 20), bmp);
  // The small bitmap is added to both lists so a source and a target can be compared with the same
  // expected text.
  addSources({QString::fromStdString(png), QString::fromStdString(bmp)});
  appendUnique(targets(), QString::fromStdString(bmp));

  clickRow(sources(), 0);
  // The label combines width and height, here 600 and 401.
  EXPECT_EQ(child<QLabel>("lbl2")->text(), "图像尺寸:600X401像素");
  EXPECT_EQ(window().previewPicture().width(), 600);
  // The keyboard previews too.
  QTest::keyClick(&sources(), Qt::Key_Down);
  EXPECT_EQ(child<QLabel>("lbl2")->text(), "图像尺寸:30X20像素");

  clickRow(targets(), 0);
  EXPECT_EQ(child<QLabel>("Label19")->text(), "图像尺寸:30X20像素");
  // A target preview also rewrites lbl2, so both labels show the target's size.
  EXPECT_EQ(child<QLabel>("lbl2")->text(), "图像尺寸:30X20像素");

  // Clicking the selected entry again shows it again.
  clickRow(sources(), 0);
  child<QLabel>("lbl2")->clear();
  clickRow(sources(), 0);
  EXPECT_EQ(child<QLabel>("lbl2")->text(), "图像尺寸:600X401像素");
  // The one shown dialog is the open dialog from addSources, so no preview raised an error.
  EXPECT_TRUE(dialogs.shown.size() == 1u);  // the open dialog only
}

// Every gesture that selects an entry previews that entry, so that what
// "单独处理" processes is what the preview shows.
TEST_F(FileLists, EveryGestureThatSelectsPreviewsTheSelectedEntry) {
  // Widths 10, 20, 30 and 40 sit in rows 0 to 3, so width / 10 - 1 gives the row: width 30 is row
  // 2.
  const int widths[] = {10, 20, 30, 40};
  QStringList paths;
  for (int width : widths) {
    const std::string path = folder.file("w" + std::to_string(width) + ".bmp");
    writeImage(scanImage(width, 8), path);
    paths << QString::fromStdString(path);
  }
  addSources(paths);
  QListWidget& list = sources();
  auto centre = [&list](int row) {
    return list.visualItemRect(list.item(row)).center();
  };
  auto previewed = [this] { return window().previewPicture().width(); };

  struct Gesture {
    const char* name;
    std::function<void()> act;
    int width;  // of the entry selected and shown afterwards
  };
  // Each gesture starts from the selection the previous one left; for example, arrow down after
  // Home moves from row 0 to row 1, width 20.
  const Gesture gestures[] = {
      {"press on one entry, release on another",
       [&] {
         // Press on row 0, move to row 2 with the left button held, release there: the selection
         // follows the drag and must end on row 2.
         QTest::mousePress(list.viewport(), Qt::LeftButton, {}, centre(0));
         QMouseEvent drag(QEvent::MouseMove, centre(2),
                          list.viewport()->mapToGlobal(centre(2)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(list.viewport(), &drag);
         QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, centre(2));
       },
       30},
      {"End", [&] { QTest::keyClick(&list, Qt::Key_End); }, 40},
      {"Home", [&] { QTest::keyClick(&list, Qt::Key_Home); }, 10},
      {"arrow down", [&] { QTest::keyClick(&list, Qt::Key_Down); }, 20},
      {"click on the selected entry",
       [&] {
         // Showing the target (width 10) first means that clicking the already selected row 1 must
         // preview again, or the width would stay 10.
         window().previewSelectedTarget();  // shows something else first
         clickRow(list, 1);
       },
       20},
      {"click", [&] { clickRow(list, 3); }, 40},
  };
  // The target w10.bmp gives previewSelectedTarget a picture that differs from every source
  // gesture's expected width except Home's.
  appendUnique(targets(), paths[0]);
  selectRow(targets(), 0);
  for (const Gesture& gesture : gestures) {
    gesture.act();
    // ASSERT stops the loop at the first gesture that selects the wrong row, since later gestures
    // depend on it.
    ASSERT_EQ(selectedRow(list), gesture.width / 10 - 1) << gesture.name;
    EXPECT_EQ(previewed(), gesture.width) << gesture.name;
    EXPECT_EQ(child<QLabel>("lbl2")->text(), sizeText(gesture.width, 8))
        << gesture.name;
  }

  // A press on the empty area below the entries selects nothing new and
  // shows nothing new.
  window().previewSelectedTarget();
  // Four short entries do not reach the bottom of the viewport; the ASSERT makes sure the point
  // really is empty space.
  const QPoint below(5, list.viewport()->height() - 2);
  ASSERT_EQ(list.itemAt(below), nullptr);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below);
  // The preview still shows the target of width 10, so the empty-area press triggered no preview.
  EXPECT_EQ(previewed(), 10);

  // The single run processes the entry on screen.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre(3));
  // Starting from row 3, a drag that ends on row 1 must leave row 1 both selected and shown (width
  // 20).
  QTest::mousePress(list.viewport(), Qt::LeftButton, {}, centre(3));
  QMouseEvent drag(QEvent::MouseMove, centre(1),
                   list.viewport()->mapToGlobal(centre(1)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &drag);
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(previewed(), 20);
  // With the targets cleared, the one target after the single run shows which source it processed:
  // w20.bmp, not the row-3 entry.
  removeAll(targets());
  click("SpeedButton9");
  EXPECT_EQ(texts(targets()),
            QStringList{QString::fromStdString(output + "w20.bmp")});
  EXPECT_TRUE(dialogs.all(Kind::Error).empty());
}

TEST_F(FileLists, APreviewThatFailsKeepsThePictureAndTheLabel) {
  const std::string good = folder.file("good.bmp");
  const std::string broken = folder.file("broken.png");
  const std::string unknown = folder.file("drawing.xyz");
  writeImage(scanImage(40, 30), good);
  // A .png extension with text content fails while decoding, while the .xyz file fails on its
  // extension.
  writeText(broken, "not a picture at all");
  writeText(unknown, "x");
  addSources({QString::fromStdString(good), QString::fromStdString(broken),
              QString::fromStdString(unknown)});
  clickRow(sources(), 0);
  // The picture shown before the failing previews, compared at the end.
  const QImage before = child<QLabel>("Image3")->pixmap().toImage();

  clickRow(sources(), 1);
  clickRow(sources(), 2);
  const auto errors = dialogs.all(Kind::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].text.contains("broken.png"))
      << errors[0].text.toStdString();
  // The unknown extension yields this exact message, with the extension in parentheses.
  EXPECT_EQ(errors[1].text, "Unknown picture file extension (.xyz)");
  EXPECT_EQ(child<QLabel>("lbl2")->text(), "图像尺寸:40X30像素");
  EXPECT_EQ(window().previewPicture().width(), 40);
  // Neither failure replaced the picture, the label or the stored preview of the good bitmap.
  EXPECT_EQ(child<QLabel>("Image3")->pixmap().toImage(), before);
}

TEST_F(FileLists, NaturalSizeShowsTheWholePictureFromItsStart) {
  const std::string big = folder.file("big.bmp");
  // 3000 x 2000 is larger than the pane, so natural size must produce scrolling in both
  // directions.
  writeBmpFile(Bitmap(3000, 2000, PixelFormat::pf24bit), big);
  addSources({QString::fromStdString(big)});
  auto* pane = child<QScrollArea>("ScrollBox1");
  auto* image = child<QLabel>("Image3");

  child<QCheckBox>("ckb_image_Stretch")->setChecked(false);
  clickRow(sources(), 0);
  EXPECT_EQ(image->size(), QSize(3000, 2000));
  EXPECT_GT(pane->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(pane->verticalScrollBar()->maximum(), 0);
  pane->horizontalScrollBar()->setValue(500);
  pane->verticalScrollBar()->setValue(400);
  // Previewing again must return both scroll bars and the picture's position to the top left
  // corner.
  clickRow(sources(), 0);
  EXPECT_EQ(pane->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(pane->verticalScrollBar()->value(), 0);
  EXPECT_EQ(image->pos(), QPoint(0, 0));

  // Fitted: the picture fills the pane, whatever its proportions.
  child<QCheckBox>("ckb_image_Stretch")->setChecked(true);
  // The wait lets the pane apply the new fitted layout before sizes are compared.
  QTest::qWait(10);
  EXPECT_EQ(image->size(), pane->viewport()->size());
  EXPECT_TRUE(image->hasScaledContents());
}

TEST_F(FileLists, TransparencyLetsThePaneShowThroughTheCornerColour) {
  // Bottom-left pixel blue: blue is let through, white is not.
  Bitmap picture(4, 3, PixelFormat::pf24bit);
  // The bottom-left pixel fixes the key colour, blue; the top-right pixel is blue too, to show
  // that every pixel of that colour turns transparent, not only the corner.
  picture.setPixel(0, 2, rgb(0, 0, 255));
  picture.setPixel(3, 0, rgb(0, 0, 255));
  const std::string path = folder.file("keyed.bmp");
  writeBmpFile(picture, path);
  addSources({QString::fromStdString(path)});
  clickRow(sources(), 0);

  auto shown = [&] { return child<QLabel>("Image3")->pixmap().toImage(); };
  ASSERT_TRUE(child<QCheckBox>("ck_tm")->isChecked());
  EXPECT_EQ(qAlpha(shown().pixel(0, 2)), 0);
  EXPECT_EQ(qAlpha(shown().pixel(3, 0)), 0);
  // Untouched pixels stay opaque white.
  EXPECT_EQ(shown().pixel(1, 1), qRgba(255, 255, 255, 255));
  child<QCheckBox>("ck_tm")->setChecked(false);
  // With ck_tm unchecked, the corner is drawn opaque again.
  EXPECT_EQ(shown().pixel(0, 2), qRgba(0, 0, 255, 255));
}

TEST_F(FileLists, ChoosingTheOutputFolderEndsItInASlash) {
  auto* field = child<QLineEdit>("e_dir");
  // The first answer lacks a trailing slash and gets one; the second already has one and is kept;
  // the third is a cancel.
  dialogs.folderAnswers = {QString("/srv/scans"), QString("/srv/out/"),
                           std::nullopt};
  click("b_output");
  EXPECT_EQ(field->text(), "/srv/scans/");
  // A double-click on the field opens the same browser.
  QTest::mouseDClick(field, Qt::LeftButton);
  EXPECT_EQ(field->text(), "/srv/out/");
  click("b_output");  // cancelled
  EXPECT_EQ(field->text(), "/srv/out/");
  const auto asked = dialogs.all(Kind::ChooseFolder);
  ASSERT_EQ(asked.size(), 3u);
  for (const auto& shown : asked) EXPECT_EQ(shown.title, "请选择输出目录");
}

TEST_F(FileLists, OpeningTheOutputFolderNeedsItToExist) {
  // The space in the name checks that the launcher receives the folder as one whole path.
  const std::string spaced = folder.file("my scans/");
  fs::create_directories(spaced);
  setOutputFolder(spaced);
  click("SpeedButton11");
  ASSERT_EQ(launcher.folders.size(), 1u);
  EXPECT_EQ(launcher.folders[0].toStdString(), spaced);

  fs::remove_all(spaced);  // deleted in the meantime
  // The folder no longer exists, and the next click has an empty field: both show the same notice
  // and launch nothing.
  click("SpeedButton11");
  setOutputFolder("");
  click("SpeedButton11");
  EXPECT_EQ(launcher.folders.size(), 1u);
  EXPECT_EQ(shownTexts(), std::vector<std::string>({"notice:输出路径不存在!",
                                                    "notice:输出路径不存在!"}));
}

TEST_F(FileLists, ThePaintProgramGetsTheSelectedSourceWhole) {
  // With no sources at all, a notice is shown and the paint program is not started.
  click("SpeedButton12");
  EXPECT_EQ(shownTexts(), std::vector<std::string>({"notice:输入文件为空!"}));
  EXPECT_TRUE(launcher.paintFiles.empty());

  // Quotes, an apostrophe and spaces check that the path reaches the launcher unchanged.
  const QString odd = "/scans/my \"best\" stamp's scan.png";
  addSources({odd, "/scans/second.png"});
  // With nothing selected, the button selects the first entry and hands it over, but does not
  // preview it.
  selectRow(sources(), -1);
  click("SpeedButton12");
  EXPECT_EQ(selectedRow(sources()), 0);
  EXPECT_TRUE(child<QLabel>("lbl2")->text().isEmpty());  // no preview
  selectRow(sources(), 1);
  click("SpeedButton12");
  EXPECT_EQ(launcher.paintFiles,
            std::vector<QString>({odd, "/scans/second.png"}));
  EXPECT_TRUE(dialogs.all(Kind::Error).empty());
}

}  // namespace
}  // namespace velumbra::app
