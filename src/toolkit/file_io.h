// Whole-file reading and all-or-nothing file writing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace velumbra {

// The whole file. Only regular files are read: a FIFO, a device or a socket
// is refused without blocking on it, and a folder too, each named by its
// kind. Errors raise FileError "Cannot open file "<path>". <reason>". Files
// above maxBytes are refused.
std::vector<uint8_t> readFile(const std::string& path,
                              uint64_t maxBytes = uint64_t{8} << 30);

// A regular file opened for reading with readFile's checks and errors, for
// readers that place its parts straight where they belong instead of
// reading it whole first.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  uint64_t size() const { return size_; }
  // Reads `count` bytes at `offset`; fewer there raise FileError "Read
  // error in file "<path>"." (a file cut short while being read).
  void readAt(uint64_t offset, void* out, size_t count) const;

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Writes a new file beside `path` (named `path` + ".part" + six random
// characters, created with mode 0666 less the umask) and renames it over
// `path` only when every byte was written, so a failure (full disk, a writer
// that throws, an interruption) never leaves a damaged file where a good one
// was. Errors raise FileError "Cannot create file "<path>". <reason>"; the
// writer's own errors pass through after the partial file is removed.
// Safe to call from several threads at once.
void writeFileReplacing(const std::string& path,
                        const std::function<void(std::FILE*)>& writer);
void writeFileReplacing(const std::string& path,
                        std::span<const uint8_t> bytes);

// Starts the kernel writing a file's data to disk while the rest of it is
// still being made. Renaming a new file over an existing one makes ext4
// (auto_da_alloc) write all of the new file out before the rename returns:
// on a page-sized output that was 20-25 ms of waiting once the work was
// done. Pushing the data out every few megabytes as it is written lets that
// overlap with the work. Does nothing when not enabled (a new name costs no
// such wait, and the writeback then happens after the program is done).
// `wrote` is safe to call from several threads at once.
class EarlyWriteback {
 public:
  EarlyWriteback(int fd, bool enabled) : fd_(enabled ? fd : -1) {}
  void wrote(uint64_t bytes);

 private:
  int fd_;
  std::atomic<uint64_t> pending_{0};
};

// True when `path` names an existing regular file, which a finished
// writeFileReplacing renames its partial file over.
bool replacesExistingFile(const std::string& path);

// For a signal handler's thread: removes the partial file of every write in
// flight and makes every later writeFileReplacing fail without touching its
// target. Returns how many partial files were removed.
size_t abandonWritesInFlight();

// Removes, in `folder`, partial files of writeFileReplacing left behind by a
// process that died (killed, crashed): names ending in ".part" + six
// characters after a ".bmp", ".gif" or ".png" name, last modified before
// `startedAt`, and not locked by a live writer. Returns how many went.
size_t removeStaleTemporaries(const std::string& folder, std::time_t startedAt);

// True when both paths exist and are the same file (device and inode), so
// writing one would replace the other, whatever their names.
bool isSameFile(const std::string& a, const std::string& b);

// Makes the folder with every missing parent folder; true when it exists
// afterwards. On false, *error (when given) says why it could not be made.
bool ensureFolder(const std::string& folder, std::error_code* error = nullptr);

}  // namespace velumbra
