#include "app/launcher.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;

// Puts PATH back as it was.
class PathGuard {
 public:
  // An unset PATH is saved as empty, so afterwards it comes back as an empty string rather than
  // unset.
  PathGuard() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {}
  ~PathGuard() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

void writeScript(const std::string& path, const std::string& body) {
  writeText(path, "#!/bin/sh\n" + body);
  // Sets the permissions to exactly read, write and execute for the owner, which makes the script
  // runnable.
  fs::permissions(path, fs::perms::owner_all);
}

TEST(PaintProgram, TheFirstPreferredProgramOnThePathWins) {
  const PathGuard restore;
  TempFolder folder;
  fs::create_directories(folder.file("a"));
  fs::create_directories(folder.file("b"));
  writeScript(folder.file("a/gimp"), "");
  writeScript(folder.file("b/pinta"), "");
  ::setenv("PATH", (folder.file("a") + ":" + folder.file("b")).c_str(), 1);
  // The program in b wins although folder a comes first: the order of preferred names decides, not
  // the order on PATH.
  EXPECT_EQ(findPaintProgram().toStdString(), folder.file("b/pinta"));
  ::setenv("PATH", folder.file("a").c_str(), 1);
  // With only folder a on PATH, the less preferred program is still found.
  EXPECT_EQ(findPaintProgram().toStdString(), folder.file("a/gimp"));
  ::setenv("PATH", folder.file("empty").c_str(), 1);
  // The folder does not exist, so nothing is found and the result is empty.
  EXPECT_TRUE(findPaintProgram().isEmpty());
}

// A stand-in program that writes its argument count and first argument
// to `record` (whole, once it is complete).
void writeRecordingProgram(const std::string& path, const std::string& record) {
  // The script writes under a ".part" name and then moves the file into place, so waitForRecord
  // never reads half a record. "$#" is the argument count.
  writeScript(path, "printf '%s\\n' \"$#\" \"$1\" > '" + record +
                        ".part'\n"
                        "/bin/mv '" +
                        record + ".part' '" + record + "'\n");
}

// What the stand-in recorded, once it has; "" after 10 s.
std::string waitForRecord(const std::string& record) {
  QElapsedTimer clock;
  clock.start();
  while (!fs::exists(record) && clock.elapsed() < 10000) QTest::qWait(20);
  return fs::exists(record) ? readText(record) : std::string();
}

TEST(PaintProgram, GetsThePathAsOneArgumentWithoutAShell) {
  const PathGuard restore;
  TempFolder folder;
  const std::string record = folder.file("arguments");
  writeRecordingProgram(folder.file("kolourpaint"), record);
  ::setenv("PATH", folder.path().c_str(), 1);
  // Quotes, a $( ) and a single quote would all be changed by a shell. A recorded count of 1 and
  // the exact name show that the path arrived as one untouched argument.
  const std::string picture = folder.file("my \"odd\" $(scan) 's.png");
  EXPECT_TRUE(
      DesktopLauncher().openInPaintProgram(QString::fromStdString(picture)));
  EXPECT_EQ(waitForRecord(record), "1\n" + picture + "\n");
}

TEST(DesktopHandler, IsWhatXdgMimeNames) {
  const PathGuard restore;
  TempFolder folder;
  ::setenv("PATH", folder.path().c_str(), 1);
  writeScript(folder.file("xdg-mime"),
              "[ \"$1 $2 $3\" = 'query default inode/directory' ] && "
              "echo files.desktop\nexit 0\n");
  // Without xdg-open nothing could start what xdg-mime names.
  EXPECT_FALSE(desktopHasHandlerFor("inode/directory"));
  writeScript(folder.file("xdg-open"), "exit 0\n");
  EXPECT_TRUE(desktopHasHandlerFor("inode/directory"));
  EXPECT_FALSE(desktopHasHandlerFor("image/png"));  // names nothing
  writeScript(folder.file("xdg-mime"), "echo files.desktop\nexit 2\n");
  // A name printed with exit status 2 still counts as no handler.
  EXPECT_FALSE(desktopHasHandlerFor("inode/directory"));  // failed
}

TEST(FileManager, WithoutADesktopHandlerAKnownOneGetsTheFolder) {
  const PathGuard restore;
  TempFolder folder;
  const std::string record = folder.file("arguments");
  fs::create_directories(folder.file("bin"));
  writeRecordingProgram(folder.file("bin/thunar"), record);
  ::setenv("PATH", folder.file("bin").c_str(), 1);
  // The space and the trailing slash must reach the program unchanged.
  const std::string shown = folder.file("my scans/");
  EXPECT_TRUE(DesktopLauncher().openFolder(QString::fromStdString(shown)));
  EXPECT_EQ(waitForRecord(record), "1\n" + shown + "\n");
}

// The window on a desktop without a file manager or a paint program: the
// user is told what is missing and which package provides it.
class MissingPrograms : public WindowTest {
 protected:
  MissingPrograms() {
    // Set before the window is built, so its setup is made with no launcher. PATH points at a
    // folder that does not exist until a test creates it.
    adjustSetup = [](MainWindowSetup& setup) { setup.launcher = nullptr; };
    ::setenv("PATH", folder.file("empty-bin").c_str(), 1);
  }
  // As a member, it is built before the constructor body runs, so it saves PATH before it is
  // changed above.
  const PathGuard restore_;
};

TEST_F(MissingPrograms, EachButtonNamesWhatIsMissingAndItsPackages) {
  setOutputFolder(output);
  // The first click yields the file-manager notice; the second, once a source is listed, yields
  // the paint-program notice.
  click("SpeedButton11");
  addSources({QString::fromStdString(folder.file("scan.png"))});
  click("SpeedButton12");
  const auto notices = dialogs.all(ScriptedDialogs::Kind::Notice);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].text, noFileManagerNotice());
  EXPECT_EQ(notices[1].text, noPaintProgramNotice());
  for (const char* package : {"nautilus", "dolphin", "thunar", "pcmanfm"}) {
    EXPECT_TRUE(notices[0].text.contains(package)) << package;
  }
  for (const char* package : {"kolourpaint", "pinta", "gimp"}) {
    EXPECT_TRUE(notices[1].text.contains(package)) << package;
  }
  EXPECT_TRUE(notices[0].text.contains(QStringLiteral("文件管理器")));
  EXPECT_TRUE(notices[1].text.contains(QStringLiteral("画图程序")));
  // Missing programs are reported as notices, never as errors.
  EXPECT_TRUE(dialogs.all(ScriptedDialogs::Kind::Error).empty());
}

TEST_F(MissingPrograms, AProgramFoundIsStartedWithoutANotice) {
  const std::string record = folder.file("arguments");
  fs::create_directories(folder.file("empty-bin"));
  // Created after the window was built, so the program is looked up at click time.
  writeRecordingProgram(folder.file("empty-bin/pinta"), record);
  const std::string picture = folder.file("scan.png");
  addSources({QString::fromStdString(picture)});
  click("SpeedButton12");
  EXPECT_EQ(waitForRecord(record), "1\n" + picture + "\n");
  EXPECT_TRUE(dialogs.all(ScriptedDialogs::Kind::Notice).empty());
}

}  // namespace
}  // namespace velumbra::app
