// Keeps a second copy of the program from running in the same logon.
//
// The guard is an exclusive, non-blocking flock on a lock file. The kernel
// drops the lock when the holding process ends in any way (also when it is
// killed), so a copy started afterwards runs normally. The lock file is
// opened close-on-exec: programs the window starts (a paint program, the file
// manager) must not inherit the lock and keep it alive after we exit.
#pragma once

#include <string>

namespace velumbra::app {

// "tarnix_Velumbra" in $XDG_RUNTIME_DIR (per logon), else in the temp folder
// ($TMPDIR or /tmp) with the user id in the name ("tarnix_Velumbra-1000").
std::string defaultInstanceLockPath();
// Beside the lock, with ".socket" appended: where the running copy listens
// for files handed over by later copies (app/file_handoff.h).
std::string defaultInstanceSocketPath();

class InstanceGuard {
 public:
  // Tries to take the lock at once, without waiting. If the lock file cannot
  // be opened or locked for any reason other than another holder, the guard
  // counts as taken: the program then runs as if it were the only copy.
  explicit InstanceGuard(const std::string& lockPath);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // True when another process holds the lock: this copy must end at once.
  bool anotherCopyRuns() const { return anotherCopyRuns_; }

 private:
  int fd_ = -1;
  bool anotherCopyRuns_ = false;
};

}  // namespace velumbra::app
