/*
 * The constructor writes a settings file naming output as the output folder, and window() builds
 * the MainWindow once, on its first call, from the fixture's dialogs, launcher, folders,
 * command-line sources and adjustSetup, so those must be set before that call. The other helpers
 * find children by object name and click or type into them.
 */
#include "window_fixture.h"

#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "imaging/gdip_bitmap.h"

namespace velumbra::app {

using Kind = ScriptedDialogs::Kind;

WindowTest::WindowTest() {
  // The config folder must exist first, because writeText does not create folders.
  std::filesystem::create_directories(folder.file("config"));
  // The settings name the output folder, so that the first show uses it.
  writeText(folder.file("config/Velumbra.ini"),
            "[output]\ndir=" + output + "\n");
  std::filesystem::create_directories(output);
}

MainWindow& WindowTest::window() {
  if (!window_) {
    MainWindowSetup setup;
    setup.dialogs = &dialogs;
    setup.launcher = &launcher;
    setup.programFolder = folder.file("program/");
    setup.settingsPath = folder.file("config/Velumbra.ini");
    // A fixed work area keeps window placement independent of the machine's screen.
    setup.workArea = [] { return QRect(0, 0, 1600, 900); };
    setup.sources = commandLineSources;
    if (adjustSetup) adjustSetup(setup);
    window_ = std::make_unique<MainWindow>(std::move(setup));
    window_->show();
    // Gives the event loop 20 ms to handle the show and layout events before tests touch the
    // window.
    QTest::qWait(20);
  }
  return *window_;
}

void WindowTest::click(const char* button) {
  QTest::mouseClick(child<QWidget>(button), Qt::LeftButton);
}

void WindowTest::clickRow(QListWidget& list, int row) {
  // Scrolling first keeps the row's rectangle inside the viewport, where the click has to land.
  list.scrollToItem(list.item(row));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.visualItemRect(list.item(row)).center());
}

void WindowTest::addSources(const QStringList& paths) {
  // The queued answer is what the scripted open-files dialog returns when this button opens it.
  dialogs.openFilesAnswers.push_back(paths);
  click("SpeedButton5");
}

QStringList WindowTest::texts(const QListWidget& list) const {
  QStringList result;
  for (int row = 0; row < list.count(); ++row) result << list.item(row)->text();
  return result;
}

std::vector<std::string> WindowTest::shownTexts() const {
  std::vector<std::string> result;
  for (const auto& shown : dialogs.shown) {
    const char* kind = shown.kind == Kind::Notice     ? "notice:"
                       : shown.kind == Kind::Question ? "question:"
                       : shown.kind == Kind::Error    ? "error:"
                                                      : nullptr;
    if (kind) result.push_back(kind + shown.text.toStdString());
  }
  return result;
}

void WindowTest::setOutputFolder(const std::string& path) {
  child<QLineEdit>("e_dir")->setText(QString::fromStdString(path));
}

Bitmap scanImage(int width, int height) {
  Bitmap bitmap(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Color colour = rgb(236, 230, 214);  // paper
      // Ink fills the block strictly between a quarter and a half of each side; for width 8 only x
      // 3 qualifies.
      if (x > width / 4 && x < width / 2 && y > height / 4 && y < height / 2) {
        colour = rgb(30, 30, 120);  // ink
      } else if (y == height * 3 / 4) {
        colour = rgb(120, 120, 120);
      }
      bitmap.setPixel(x, y, colour);
    }
  }
  return bitmap;
}

void writeImage(const Bitmap& bitmap, const std::string& path) {
  GdipBitmap(bitmap).saveToFile(path);
}

}  // namespace velumbra::app
