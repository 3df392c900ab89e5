#include "toolkit/folder_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace velumbra {
namespace {

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

// Super-block magic numbers of file systems that look names up without
// regard to case (linux/magic.h and the file systems' own sources).
constexpr std::array<unsigned long, 7> kCaseInsensitiveTypes = {
    0x4d44,      // vfat, msdos
    0x2011BAB0,  // exfat
    0x5346544e,  // ntfs (classic driver)
    0x7366746e,  // ntfs3
    0x482b,      // hfsplus
    0xFF534D42,  // cifs
    0xFE534D42,  // smb2
};

std::string swapAsciiCase(const std::string& name) {
  std::string swapped = name;
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return swapped;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool fileSystemIgnoresCase(const std::string& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return false;
  for (unsigned long type : kCaseInsensitiveTypes) {
    if (static_cast<unsigned long>(static_cast<unsigned int>(info.f_type)) ==
        type) {
      return true;
    }
  }
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool casefolded =
      ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
  close(fd);
  return casefolded;
}

bool folderIgnoresCase(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  const int fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string swapped = swapAsciiCase(name);
    if (swapped == name) continue;  // no letters to ask about
    struct stat original {
    }, other{};
    if (fstatat(fd, name.c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    if (fstatat(fd, swapped.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return false;
      continue;
    }
    // Both names found: one file, or two files that differ by case.
    return original.st_dev == other.st_dev && original.st_ino == other.st_ino;
  }
  return fileSystemIgnoresCase(folder);
}

}  // namespace velumbra
