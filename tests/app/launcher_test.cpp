#include "app/launcher.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;

// Puts PATH back as it was.
class PathGuard {
 public:
  PathGuard() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {}
  ~PathGuard() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

void writeScript(const std::string& path, const std::string& body) {
  writeText(path, "#!/bin/sh\n" + body);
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
  EXPECT_EQ(findPaintProgram().toStdString(), folder.file("b/pinta"));
  ::setenv("PATH", folder.file("a").c_str(), 1);
  EXPECT_EQ(findPaintProgram().toStdString(), folder.file("a/gimp"));
  ::setenv("PATH", folder.file("empty").c_str(), 1);
  EXPECT_TRUE(findPaintProgram().isEmpty());
}

TEST(PaintProgram, GetsThePathAsOneArgumentWithoutAShell) {
  const PathGuard restore;
  TempFolder folder;
  const std::string record = folder.file("arguments");
  writeScript(folder.file("kolourpaint"),
              "printf '%s\\n' \"$#\" \"$1\" > '" + record +
                  ".part'\n"
                  "/bin/mv '" +
                  record + ".part' '" + record + "'\n");
  ::setenv("PATH", folder.path().c_str(), 1);
  const std::string picture = folder.file("my \"odd\" $(scan) 's.png");
  DesktopLauncher().openInPaintProgram(QString::fromStdString(picture));

  QElapsedTimer clock;
  clock.start();
  while (!fs::exists(record) && clock.elapsed() < 10000) QTest::qWait(20);
  EXPECT_EQ(readText(record), "1\n" + picture + "\n");
}

}  // namespace
}  // namespace velumbra::app
