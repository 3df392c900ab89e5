#include "toolkit/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string openError(const std::string& path, int err) {
  return "Cannot open file \"" + path + "\". " + std::strerror(err);
}
std::string createError(const std::string& path, int err) {
  return "Cannot create file \"" + path + "\". " + std::strerror(err);
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::vector<uint8_t> readFile(const std::string& path, uint64_t maxBytes) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FileError(openError(path, errno));
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0) {
    throw FileError(openError(path, errno));
  }
  if (S_ISDIR(info.st_mode)) throw FileError(openError(path, EISDIR));
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    throw FileError("File \"" + path + "\" is too large (" +
                    std::to_string(info.st_size) + " bytes).");
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError("Not enough memory to read \"" + path + "\".");
  }
  if (!bytes.empty() &&
      std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    throw FileError("Read error in file \"" + path + "\".");
  }
  return bytes;
}

void writeFileReplacing(const std::string& path,
                        const std::function<void(std::FILE*)>& writer) {
  std::string temp = path + ".partXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw FileError(createError(path, errno));
  // mkstemp creates the file private; give it the permissions a plain
  // fopen would have.
  ::fchmod(fd, 0666 & ~currentUmask());
  FilePtr file(::fdopen(fd, "wb"));
  if (!file) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw FileError(createError(path, err));
  }
  try {
    writer(file.get());
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
      throw FileError(createError(path, errno ? errno : EIO));
    }
    const int closeResult = std::fclose(file.release());
    if (closeResult != 0) throw FileError(createError(path, errno));
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      throw FileError(createError(path, errno));
    }
  } catch (...) {
    file.reset();
    ::unlink(temp.c_str());
    throw;
  }
}

void writeFileReplacing(const std::string& path,
                        std::span<const uint8_t> bytes) {
  writeFileReplacing(path, [&](std::FILE* f) {
    if (!bytes.empty() &&
        std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      throw FileError(createError(path, errno ? errno : EIO));
    }
  });
}

bool ensureFolder(const std::string& folder, std::error_code* error) {
  std::error_code ignored;
  std::error_code& result = error ? *error : ignored;
  result.clear();
  if (folder.empty()) {
    result = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  if (std::filesystem::is_directory(folder, result)) return true;
  std::filesystem::create_directories(folder, result);
  if (std::filesystem::is_directory(folder)) return true;
  if (!result) result = std::make_error_code(std::errc::not_a_directory);
  return false;
}

}  // namespace velumbra
