#include "app/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "toolkit/paths.h"

namespace velumbra::app {
namespace {

constexpr const char* kLockName = "tarnix_Velumbra";

std::string instanceFilePath(const std::string& suffix) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && runtime[0] == '/') {
    return withTrailingSeparator(runtime) + kLockName + suffix;
  }
  const char* temp = std::getenv("TMPDIR");
  const std::string folder = temp && temp[0] == '/' ? temp : "/tmp";
  // The temp folder is shared by every user: the user id keeps one user's
  // copy from blocking another's.
  return withTrailingSeparator(folder) + kLockName + "-" +
         std::to_string(::getuid()) + suffix;
}

}  // namespace

std::string defaultInstanceLockPath() { return instanceFilePath(""); }

std::string defaultInstanceSocketPath() { return instanceFilePath(".socket"); }

InstanceGuard::InstanceGuard(const std::string& lockPath) {
  // O_NOFOLLOW: in a shared temp folder someone else could plant a link to
  // make us create or lock a file elsewhere.
  do {
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                 0600);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return;
  int result;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno == EWOULDBLOCK) anotherCopyRuns_ = true;
}

InstanceGuard::~InstanceGuard() {
  // Closing the descriptor releases the lock. The file stays: removing it
  // would let a copy starting now lock a new file while another copy still
  // holds the old one.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velumbra::app
