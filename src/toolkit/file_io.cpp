/*
 * File reading and all-or-nothing writing through POSIX calls. InputFile opens a path, refuses
 * anything that is not a regular file, and reads with pread at explicit offsets; readFile sizes a
 * vector from it and fills it. writeFileReplacing works in steps: createTemp makes a uniquely
 * named, locked partial file beside the target, the caller's writer fills it through a FILE*, and
 * commitTemp renames it over the target. One process-wide registry, guarded by a single mutex,
 * tracks partial files so that abandonWritesInFlight can remove them all. removeStaleTemporaries
 * deletes unlocked ones that dead processes left behind.
 */
#include "toolkit/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Owns a raw descriptor and closes it on destruction unless release hands it over. A negative
// value means no descriptor, so a failed open can be wrapped and then tested.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string openError(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + path + "\". " + reason;
}
std::string openError(const std::string& path, int err) {
  return openError(path, std::strerror(err));
}
std::string createError(const std::string& path, int err) {
  return "Cannot create file \"" + path + "\". " + std::strerror(err);
}

// What a path that is not a regular file is, for the refusal; empty for a
// regular file.
std::string notARegularFile(mode_t mode) {
  if (S_ISREG(mode)) return {};
  // A folder is reported with the system's EISDIR text; the other kinds get a named description.
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  const char* kind = S_ISFIFO(mode)   ? "a named pipe (FIFO)"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a special file";
  return std::string("It is ") + kind + ", not a regular file.";
}

constexpr char kTempMarker[] = ".part";
constexpr size_t kTempRandomChars = 6;
constexpr char kTempAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomTempSuffix() {
  // Each thread has its own generator, seeded from random_device mixed with the process id, so
  // concurrent writers rarely pick the same name.
  thread_local std::mt19937_64 generator{std::random_device{}() ^
                                         static_cast<uint64_t>(::getpid())};
  // The alphabet holds 62 characters plus the terminating null, so sizeof is 63 and the picks
  // range over 0..61.
  std::uniform_int_distribution<size_t> pick(0, sizeof kTempAlphabet - 2);
  std::string suffix(kTempMarker);
  for (size_t i = 0; i < kTempRandomChars; ++i)
    suffix += kTempAlphabet[pick(generator)];
  return suffix;
}

// The partial files being written now. Creating, committing and abandoning
// them happen under one lock, so an interruption sees every partial file
// that exists and none appears after it.
struct WritesInFlight {
  std::mutex lock;
  std::set<std::string> temps;
  // Set once by abandonWritesInFlight and never cleared. From then on every create and commit
  // refuses with EINTR.
  bool abandoned = false;
};
WritesInFlight& writesInFlight() {
  static WritesInFlight writes;
  return writes;
}

// Creates the partial file with mode 0666, so the kernel applies the umask
// (reading the umask means changing it for every thread), and holds a lock
// on it while it is written so that a cleaner never takes it for stale.
int createTemp(const std::string& path, std::string& temp) {
  WritesInFlight& writes = writesInFlight();
  std::lock_guard<std::mutex> hold(writes.lock);
  // Checked under the lock, so no partial file can appear after an abandon has removed the others.
  if (writes.abandoned) throw FileError(createError(path, EINTR));
  // O_EXCL makes a name clash fail with EEXIST, which retries with a fresh random name, up to 100
  // times. Any other error stops at once and is reported with that errno.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + randomTempSuffix();
    const int fd = ::open(temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      // Registered so that an interruption or discardTemp can find it.
      writes.temps.insert(temp);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  throw FileError(createError(path, errno));
}

void commitTemp(const std::string& temp, const std::string& path) {
  WritesInFlight& writes = writesInFlight();
  std::lock_guard<std::mutex> hold(writes.lock);
  if (writes.abandoned) throw FileError(createError(path, EINTR));
  // Renaming under the lock means abandonWritesInFlight cannot unlink a name that has already
  // become the target.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    throw FileError(createError(path, errno));
  }
  // Erased only on success. On failure the name stays registered, and the caller's discardTemp
  // removes the partial file.
  writes.temps.erase(temp);
}

void discardTemp(const std::string& temp) {
  WritesInFlight& writes = writesInFlight();
  std::lock_guard<std::mutex> hold(writes.lock);
  // Only registered names are unlinked. A partial file already removed by an abandon, or already
  // renamed to the target, is never deleted here.
  if (writes.temps.erase(temp)) ::unlink(temp.c_str());
}

// The suffix is compared to lowercased text, so callers pass it in lowercase.
bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
        suffix[i]) {
      return false;
    }
  }
  return true;
}

// "<name>.bmp.partXXXXXX" (or .gif, .png): what writeFileReplacing leaves
// when its process dies during a write of an output.
bool isOurTempName(const std::string& name) {
  // The tail is ".part" plus six characters, 11 in all. A name must exceed 15 characters so the
  // stem can hold an extension and something before it, e.g. "a.bmp.partAb12cd" gives the stem
  // "a.bmp".
  const size_t tail = sizeof kTempMarker - 1 + kTempRandomChars;
  if (name.size() <= tail + 4) return false;
  const std::string stem = name.substr(0, name.size() - tail);
  const std::string suffix = name.substr(name.size() - tail);
  if (suffix.compare(0, sizeof kTempMarker - 1, kTempMarker) != 0) return false;
  for (size_t i = sizeof kTempMarker - 1; i < suffix.size(); ++i) {
    // strchr also matches the alphabet's terminating null, hence the separate test.
    if (!std::strchr(kTempAlphabet, suffix[i]) || suffix[i] == '\0')
      return false;
  }
  return endsWithIgnoringCase(stem, ".bmp") ||
         endsWithIgnoringCase(stem, ".gif") ||
         endsWithIgnoringCase(stem, ".png");
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  // Non-blocking, so that opening a FIFO returns at once and is refused
  // below instead of waiting for a writer that never comes.
  Descriptor file(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) throw FileError(openError(path, errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    throw FileError(openError(path, errno));
  }
  if (const std::string kind = notARegularFile(info.st_mode); !kind.empty()) {
    throw FileError(openError(path, kind));
  }
  size_ = static_cast<uint64_t>(info.st_size);
  // Released only after every check passes. Any earlier throw closes the descriptor through
  // Descriptor.
  fd_ = file.release();
}

InputFile::~InputFile() { ::close(fd_); }

void InputFile::readAt(uint64_t offset, void* out, size_t count) const {
  auto* bytes = static_cast<uint8_t*>(out);
  size_t done = 0;
  // pread uses no shared file position, so several threads can read one InputFile at once. Short
  // reads loop and EINTR retries, while end of file (0) or any other error throws.
  while (done < count) {
    const ssize_t got = ::pread(fd_, bytes + done, count - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw FileError("Read error in file \"" + path_ + "\".");
    done += static_cast<size_t>(got);
  }
}

std::vector<uint8_t> readFile(const std::string& path, uint64_t maxBytes) {
  const InputFile file(path);
  if (file.size() > maxBytes) {
    throw FileError("File \"" + path + "\" is too large (" +
                    std::to_string(file.size()) + " bytes).");
  }
  std::vector<uint8_t> bytes;
  try {
    // A size that cannot be allocated becomes OutOfMemoryError instead of bad_alloc.
    bytes.resize(static_cast<size_t>(file.size()));
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError("Not enough memory to read \"" + path + "\".");
  }
  file.readAt(0, bytes.data(), bytes.size());
  return bytes;
}

void writeFileReplacing(const std::string& path,
                        const std::function<void(std::FILE*)>& writer) {
  std::string temp;
  const int fd = createTemp(path, temp);
  FilePtr file(::fdopen(fd, "wb"));
  // With no FILE owning the descriptor, it is closed by hand before the partial file is discarded.
  if (!file) {
    const int err = errno;
    ::close(fd);
    discardTemp(temp);
    throw FileError(createError(path, err));
  }
  try {
    writer(file.get());
    // Flushing pushes buffered bytes out so that a full disk shows up before the commit. EIO
    // stands in when errno was left at zero.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
      throw FileError(createError(path, errno ? errno : EIO));
    }
    // Renamed while still open and locked: a cleaner in another process
    // must never see the finished partial file unlocked.
    commitTemp(temp, path);
  } catch (...) {
    // Closing first releases the descriptor and its lock before the partial file's name is
    // removed.
    file.reset();
    discardTemp(temp);
    throw;
  }
  // A failed close after the rename unlinks the target, which by then holds the new file, and
  // reports the error.
  if (std::fclose(file.release()) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    throw FileError(createError(path, err));
  }
}

void writeFileReplacing(const std::string& path,
                        std::span<const uint8_t> bytes) {
  writeFileReplacing(path, [&](std::FILE* f) {
    // An empty span writes nothing and gives an empty file.
    if (!bytes.empty() &&
        std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      throw FileError(createError(path, errno ? errno : EIO));
    }
  });
}

void EarlyWriteback::wrote(uint64_t bytes) {
  // The writeback threshold is 4 MiB.
  constexpr uint64_t kChunk = uint64_t{4} << 20;
  if (fd_ < 0) return;
  // fetch_add returns the old total, so adding `bytes` gives the new one.
  const uint64_t pending =
      pending_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  // One of the writers that crossed the mark starts the writeback; pages
  // already on their way are skipped, so the whole file is asked for.
  if (pending >= kChunk &&
      pending_.exchange(0, std::memory_order_relaxed) >= kChunk) {
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

bool replacesExistingFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file also counts.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

size_t abandonWritesInFlight() {
  WritesInFlight& writes = writesInFlight();
  std::lock_guard<std::mutex> hold(writes.lock);
  // Set before unlinking, so any create or commit waiting on the lock refuses afterwards.
  writes.abandoned = true;
  size_t removed = 0;
  for (const std::string& temp : writes.temps) {
    // Failed unlinks are not counted, but every name is dropped from the registry.
    if (::unlink(temp.c_str()) == 0) ++removed;
  }
  writes.temps.clear();
  return removed;
}

size_t removeStaleTemporaries(const std::string& folder,
                              std::time_t startedAt) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(
      ::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return 0;
  const std::string prefix =
      folder.empty() || folder.back() == '/' ? folder : folder + "/";
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!isOurTempName(name)) continue;
    const std::string path = prefix + name;
    const Descriptor file(::open(
        path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_mtime >= startedAt) {
      continue;
    }
    // A live writer holds the lock; a dead one's lock went with it.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The lock taken here goes away when the descriptor closes after the unlink.
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  // Both paths must stat; device and inode together identify the file, so hard links and symbolic
  // links to one file match.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool ensureFolder(const std::string& folder, std::error_code* error) {
  std::error_code ignored;
  std::error_code& result = error ? *error : ignored;
  result.clear();
  if (folder.empty()) {
    result = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  // An existing folder succeeds without trying to create anything.
  if (std::filesystem::is_directory(folder, result)) return true;
  std::filesystem::create_directories(folder, result);
  // The folder is checked again after create_directories, so a folder that exists at this point
  // counts as success.
  if (std::filesystem::is_directory(folder)) return true;
  // When nothing reported an error yet there is no folder, not_a_directory gives the caller a
  // reason.
  if (!result) result = std::make_error_code(std::errc::not_a_directory);
  return false;
}

}  // namespace velumbra
