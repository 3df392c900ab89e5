/*
 * Checks the program's location helpers. programPathsFor splits a program file into folder, base
 * name, scratch folder and lowercased extension, and settingsFilePath follows the XDG
 * base-directory rules. makeDefaultOutputFolder picks and creates an output folder, and
 * ProgramUnit removes the scratch folder when it is destroyed. ScopedEnv changes environment
 * variables for one scope, and the ScratchFolder fixture fills two scratch folders so that their
 * removal can be seen.
 */
#include "app/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "temp_folder.h"

namespace velumbra::app {
namespace {

namespace fs = std::filesystem;

TEST(ProgramPaths, ComeFromTheProgramFile) {
  // The folder keeps its trailing slash, the scratch folder is temp_ plus the base name beside the
  // program, and a name without an extension gives an empty extension.
  const ProgramPaths paths = programPathsFor("/opt/velumbra/bin/velumbra");
  EXPECT_EQ(paths.folder, "/opt/velumbra/bin/");
  EXPECT_EQ(paths.baseName, "velumbra");
  EXPECT_EQ(paths.scratchFolder, "/opt/velumbra/bin/temp_velumbra/");
  EXPECT_EQ(paths.moduleExtension, "");

  // Only the last extension is stripped from the base name, and the extension is lowercased.
  const ProgramPaths exe = programPathsFor("/opt/v 2/Velumbra.v2.EXE");
  EXPECT_EQ(exe.baseName, "Velumbra.v2");
  EXPECT_EQ(exe.scratchFolder, "/opt/v 2/temp_Velumbra.v2/");
  EXPECT_EQ(exe.moduleExtension, ".exe");
}

TEST(ProgramPaths, CurrentProgramFileIsThisTestBinary) {
  const std::string file = currentProgramFile();
  // Depends on the test executable being named app_tests.
  EXPECT_EQ(fs::path(file).filename(), "app_tests");
  EXPECT_TRUE(fs::is_regular_file(file));
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is read before the change so the destructor can restore it, and a null value
  // unsets the variable. Only the name pointer is kept, so it must outlive the object, as string
  // literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsFile, LivesInTheUsersConfigurationFolder) {
  const ScopedEnv home("HOME", "/home/user");
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(settingsFilePath(), "/tmp/cfg/Velumbra.ini");
  }
  {
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(settingsFilePath(), "/home/user/.config/Velumbra.ini");
  }
  {
    // A relative setting is ignored by the base-directory rules.
    const ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(settingsFilePath(), "/home/user/.config/Velumbra.ini");
  }
}

// Beside the program where that folder can be made (a build tree); else in
// the home folder (a program installed into /usr/bin). A regular file in the
// way stands for a folder the user cannot write, also for root.
TEST(DefaultOutputFolder, BesideTheProgramElseInTheHomeFolder) {
  const TempFolder folder;
  // setenv copies the value, so the temporary string from folder.file may end with this statement.
  const ScopedEnv home("HOME", folder.file("home").c_str());
  struct Case {
    std::string programFolder;
    std::string expected;
  };
  // A regular file named file makes every folder under file/ impossible to create.
  writeText(folder.file("file"), "x");
  for (const Case& c :
       {Case{folder.file("bin/"), folder.file("bin/output/")},
        Case{folder.file("file/bin/"), folder.file("home/Velumbra/output/")}}) {
    EXPECT_EQ(makeDefaultOutputFolder(c.programFolder), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
  }
  // Neither can be made: the folder beside the program is still named, and
  // the processing buttons report it.
  const ScopedEnv blocked("HOME", folder.file("file").c_str());
  EXPECT_EQ(makeDefaultOutputFolder(folder.file("file/bin/")),
            folder.file("file/bin/output/"));
}

class ScratchFolder : public ::testing::Test {
 protected:
  // Each scratch folder gets a nested subfolder, a hidden file and files at two depths, so only a
  // recursive removal gets rid of it.
  void SetUp() override {
    for (const char* name : {"temp_prog", "temp_velumbra"}) {
      const fs::path scratch = fs::path(folder.path()) / name;
      fs::create_directories(scratch / "sub" / "deeper");
      writeText((scratch / "a.bmp").string(), "x");
      writeText((scratch / ".hidden").string(), "x");
      writeText((scratch / "sub" / "deeper" / "b.txt").string(), "x");
    }
  }
  bool exists(const char* name) const {
    return fs::exists(fs::path(folder.path()) / name);
  }
  TempFolder folder;
};

TEST_F(ScratchFolder, RemovedAtExitOnlyForAnExeProgramFile) {
  struct Case {
    const char* programName;
    const char* scratch;
    bool removed;
  };
  // The cases share one fixture and removal is not undone, so each folder's not-removed cases come
  // before the .exe case that removes it; the extension matches without regard to case.
  for (const Case& c :
       {Case{"prog", "temp_prog", false}, Case{"prog.bin", "temp_prog", false},
        Case{"velumbra", "temp_velumbra", false},
        Case{"prog.exe", "temp_prog", true},
        Case{"velumbra.ExE", "temp_velumbra", true}}) {
    { const ProgramUnit unit(folder.path() + c.programName); }
    // The ProgramUnit is destroyed at the end of its own block, and that is when the removal
    // happens.
    EXPECT_EQ(!exists(c.scratch), c.removed) << c.programName;
  }
}

TEST_F(ScratchFolder, ALinkInItsPlaceIsLeftAloneWithItsTarget) {
  fs::rename(fs::path(folder.path()) / "temp_prog",
             fs::path(folder.path()) / "elsewhere");
  // The link takes the scratch folder's name and points at the moved folder, so removal must not
  // follow it into the target.
  fs::create_directory_symlink(fs::path(folder.path()) / "elsewhere",
                               fs::path(folder.path()) / "temp_prog");
  { const ProgramUnit unit(folder.path() + "prog.exe"); }
  EXPECT_TRUE(fs::is_symlink(fs::path(folder.path()) / "temp_prog"));
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "elsewhere" / "a.bmp"));
}

TEST_F(ScratchFolder, RemovalTrimsThePathAndIgnoresMissingFolders) {
  // The leading spaces and the trailing space and newline are trimmed before the path is used.
  removeFolder("  " + folder.path() + "temp_prog \n");
  EXPECT_FALSE(exists("temp_prog"));
  // A missing folder and an empty path are ignored without raising.
  removeFolder(folder.path() + "missing/");
  removeFolder("");
  removeFolder(folder.path() + "temp_velumbra/a.bmp");  // a file: left alone
  EXPECT_TRUE(exists("temp_velumbra/a.bmp"));
}

}  // namespace
}  // namespace velumbra::app
