// Where the program and its files live, and the work done once at start-up
// and once at exit around the main window.
#pragma once

#include <string>
#include <string_view>

namespace velumbra::app {

// Values fixed at start-up from the program file's path.
struct ProgramPaths {
  std::string folder;           // folder of the program file, ending in "/"
  std::string baseName;         // file name without its last extension
  std::string scratchFolder;    // folder + "temp_" + baseName + "/"
  std::string moduleExtension;  // lower-case extension with its dot, or ""
};

ProgramPaths programPathsFor(std::string_view programFile);

// Full path of the running program file ("" if the system does not say).
std::string currentProgramFile();

// The settings file: "Velumbra.ini" in the user's configuration folder
// ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config).
std::string settingsFilePath();

// Makes the output folder offered when the settings name none, and returns
// its path ending in "/": "output/" in the program's folder; where that cannot
// be made (a program installed into a system folder such as /usr/bin),
// "Velumbra/output/" in the user's home folder. A folder that cannot be made
// there either is still returned: the processing buttons report it.
std::string makeDefaultOutputFolder(const std::string& programFolder);

// Deletes the folder with everything in it. Blanks and control characters
// around the path are ignored; a missing folder, or a symbolic link in its
// place, is left alone; failures are ignored.
void removeFolder(std::string_view path) noexcept;

// The program's start-up and exit work around the window. Construct it first
// in main, before the single-instance check, so that a copy which stops at
// that check also runs the exit work. At exit the scratch folder is removed
// when the program file's extension is ".exe" in any letter case (a build
// made for such a system); the folder is never created here.
class ProgramUnit {
 public:
  explicit ProgramUnit(std::string_view programFile)
      : paths_(programPathsFor(programFile)) {}
  ~ProgramUnit();
  ProgramUnit(const ProgramUnit&) = delete;
  ProgramUnit& operator=(const ProgramUnit&) = delete;

  const ProgramPaths& paths() const { return paths_; }

 private:
  ProgramPaths paths_;
};

}  // namespace velumbra::app
