// Runs velumbra-cli (the VELUMBRA_CLI the build defines) as a process, its
// standard output and error caught in files of a scratch folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/temp_dir.h"

namespace velumbra::testutil {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `shellPrefix` runs first in the same shell ("umask 077; "). A run that
// hangs is ended after two minutes, with status 124.
inline RunResult runCli(const std::vector<std::string>& args, const TempDir& dir,
                        const std::string& shellPrefix = "") {
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  // Appended piece by piece: "literal" + string trips a false -Wrestrict
  // of GCC 12 once inlined.
  std::string command = shellPrefix;
  command += "exec timeout 120 ";
  command += quote(VELUMBRA_CLI);
  for (const auto& arg : args) {
    command += ' ';
    command += quote(arg);
  }
  command += " >";
  command += quote(out);
  command += " 2>";
  command += quote(err);
  RunResult result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

// The names in a folder, sorted.
inline std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline bool isPartialFile(const std::string& name) {
  return name.find(".part") != std::string::npos;
}

// Starts velumbra-cli without waiting for it; its standard error goes to
// `errPath`.
inline pid_t startCli(const std::vector<std::string>& args, const std::string& errPath) {
  std::vector<std::string> all = {VELUMBRA_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, VELUMBRA_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits up to a minute for `ready`; false when it never came.
template <class Ready>
bool waitFor(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace velumbra::testutil
