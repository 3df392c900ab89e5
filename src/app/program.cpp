/*
 * Works out where the program, its scratch folder, its settings file and its output folder live,
 * and removes the scratch folder at exit. programPathsFor splits the program file's path once,
 * ProgramUnit keeps the result for its destructor, and homeFolder backs both the settings path and
 * the fallback output folder.
 */
#include "app/program.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "toolkit/paths.h"

namespace velumbra::app {
namespace {

// HOME counts only when it is absolute; otherwise the password database entry of the real user is
// used, and "/" when neither gives a folder.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return home;
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

ProgramPaths programPathsFor(std::string_view programFile) {
  ProgramPaths paths;
  paths.folder = withTrailingSeparator(folderOf(programFile));
  paths.baseName = baseNameOf(programFile);
  // Example: "/opt/v/velumbra.exe" gives folder "/opt/v/", base name "velumbra" and scratch folder
  // "/opt/v/temp_velumbra/".
  paths.scratchFolder = paths.folder + "temp_" + paths.baseName + "/";
  paths.moduleExtension = extensionOf(programFile);
  return paths;
}

std::string currentProgramFile() {
  std::error_code error;
  const std::filesystem::path file =
      std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : file.string();
}

std::string settingsFilePath() {
  std::string folder;
  // The base-directory rules ignore a relative XDG_CONFIG_HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME");
      config && config[0] == '/') {
    folder = config;
  } else {
    // Example: HOME=/home/u and no XDG_CONFIG_HOME give "/home/u/.config/Velumbra.ini".
    folder = withTrailingSeparator(homeFolder()) + ".config";
  }
  return withTrailingSeparator(folder) + "Velumbra.ini";
}

std::string makeDefaultOutputFolder(const std::string& programFolder) {
  const auto made = [](const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Success is judged by the folder existing afterwards, so a folder that was already there
    // counts even though nothing was created.
    return std::filesystem::is_directory(folder, error);
  };
  const std::string beside = programFolder + "output/";
  if (made(beside)) return beside;
  const std::string home =
      withTrailingSeparator(homeFolder()) + "Velumbra/output/";
  return made(home) ? home : beside;
}

void removeFolder(std::string_view path) noexcept {
  path = trimBlanksAndControls(path);
  // Drop trailing separators: "link/" would name the link's target and the
  // removal would reach into a folder that is not ours.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Example: "  /tmp/x// " becomes "/tmp/x"; a path that trims to "/" or to nothing is never
  // removed.
  if (path.empty() || path == "/") return;
  try {
    const std::filesystem::path folder{std::string(path)};
    std::error_code error;
    if (!std::filesystem::is_directory(
            std::filesystem::symlink_status(folder, error))) {
      return;
    }
    std::filesystem::remove_all(folder, error);
  } catch (...) {
    // Exit clean-up: a folder that cannot be removed stays.
  }
}

ProgramUnit::~ProgramUnit() {
  if (paths_.moduleExtension == ".exe") removeFolder(paths_.scratchFolder);
}

}  // namespace velumbra::app
