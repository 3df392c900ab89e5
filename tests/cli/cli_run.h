// Runs velumbra-cli (the VELUMBRA_CLI the build defines) as a process, its
// standard output and error caught in files of a scratch folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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

}  // namespace velumbra::testutil
