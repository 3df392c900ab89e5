// Sources from the desktop: the window program's command line, files
// dropped on the source list, and files handed over by a later copy. Each
// adds as "选择文件" and "选择文件夹" do.
#include "app/source_paths.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "app/file_lists.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;

class DesktopSources : public WindowTest {
 protected:
  DesktopSources() {
    fs::create_directories(scans + "sub");
    for (const char* name :
         {"a.png", "b.JPG", ".hidden.png", "notes.txt", "sub/c.png"}) {
      writeText(scans + name, "x");
    }
    writeText(single.toStdString(), "x");
  }
  static QString q(const std::string& path) {
    return QString::fromStdString(path);
  }
  // The list as the test expects it: the single file first, then the
  // folder's two images in the order the file system lists them.
  void expectSingleThenScans(const QStringList& list) {
    ASSERT_EQ(list.size(), 3) << list.join(", ").toStdString();
    EXPECT_EQ(list[0], single);
    EXPECT_EQ(QSet<QString>(list.begin() + 1, list.end()),
              QSet<QString>({q(scans + "a.png"), q(scans + "b.JPG")}));
  }
  // Sends a drag onto the source list's viewport and then, if it was taken,
  // the drop; returns the drop's action (IgnoreAction when refused).
  Qt::DropAction drop(const QList<QUrl>& urls, Qt::DropActions possible,
                      QWidget* onto = nullptr) {
    QWidget* target = onto ? onto : sources().viewport();
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDropEvent dropped(at, possible, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &dropped);
    QTest::qWait(20);  // the drop adds once it has ended
    return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
  }

  std::string scans = folder.file("scans/");
  QString single = q(folder.file("stamp.gif"));
};

TEST_F(DesktopSources, CommandLineFilesAndFoldersAreAddedOnce) {
  const QString missing = q(folder.file("gone.png"));
  commandLineSources = {single, q(scans), missing, single, q(scans + "a.png")};
  window();
  expectSingleThenScans(texts(sources()));
  // The first entry is selected without a preview.
  EXPECT_EQ(selectedRow(sources()), 0);
  EXPECT_TRUE(child<QLabel>("lbl2")->text().isEmpty());
  EXPECT_EQ(shownTexts(),
            std::vector<std::string>({"notice:以下文件不存在,未加入列表:\n" +
                                      missing.toStdString()}));
}

TEST_F(DesktopSources, AWindowStartedWithoutFilesIsAsBefore) {
  window();
  EXPECT_EQ(sources().count(), 0);
  EXPECT_TRUE(dialogs.shown.empty());
  // The list's own drag and drop stays off: entries cannot be dragged.
  EXPECT_EQ(sources().dragDropMode(), QAbstractItemView::NoDragDrop);
}

TEST_F(DesktopSources, DroppedFilesAndFoldersAreAddedAsCopies) {
  addSources({single});
  ASSERT_TRUE(sources().viewport()->acceptDrops());
  // A file manager offering a move gets a copy: it must not delete the
  // user's file.
  EXPECT_EQ(drop({QUrl::fromLocalFile(q(scans)), QUrl::fromLocalFile(single),
                  QUrl("https://example.org/x.png")},
                 Qt::CopyAction | Qt::MoveAction),
            Qt::CopyAction);
  expectSingleThenScans(texts(sources()));
  EXPECT_EQ(selectedRow(sources()), 0);
  // Only links offered: a link is taken.
  EXPECT_EQ(drop({QUrl::fromLocalFile(q(scans + "sub/c.png"))},
                 Qt::LinkAction | Qt::MoveAction),
            Qt::LinkAction);
  EXPECT_EQ(sources().count(), 4);
}

TEST_F(DesktopSources, DragsWithoutLocalFilesAreRefused) {
  window();
  const struct {
    const char* name;
    QList<QUrl> urls;
    Qt::DropActions possible;
  } cases[] = {
      {"web address only", {QUrl("https://example.org/x.png")}, Qt::CopyAction},
      {"no URLs", {}, Qt::CopyAction},
      {"move only", {QUrl::fromLocalFile(single)}, Qt::MoveAction},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drop(c.urls, c.possible), Qt::IgnoreAction) << c.name;
  }
  // The target list takes no drops.
  EXPECT_EQ(
      drop({QUrl::fromLocalFile(single)}, Qt::CopyAction, targets().viewport()),
      Qt::IgnoreAction);
  EXPECT_EQ(sources().count(), 0);
  EXPECT_EQ(targets().count(), 0);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DesktopSources, HandedFilesJoinTheListAndBringTheWindowBack) {
  addSources({single});
  selectRow(sources(), -1);
  window().showMinimized();
  QTest::qWait(20);
  window().receiveHandedSources({q(scans), single});
  EXPECT_FALSE(window().isMinimized());
  expectSingleThenScans(texts(sources()));
  EXPECT_EQ(selectedRow(sources()), 0);
}

TEST(MissingSourcesText, NamesTenPathsThenHowManyMore) {
  QStringList missing;
  for (int i = 1; i <= 12; ++i) missing << QStringLiteral("/m/%1.png").arg(i);
  const QStringList lines = missingSourcesText(missing).split('\n');
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines[1], "/m/1.png");
  EXPECT_EQ(lines[10], "/m/10.png");
  EXPECT_EQ(lines[11], QStringLiteral("……另有 2 个"));
  EXPECT_EQ(missingSourcesText({"/a.png"}).split('\n').size(), 2);
}

}  // namespace
}  // namespace velumbra::app
