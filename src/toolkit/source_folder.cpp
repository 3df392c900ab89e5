/*
 * Filters a folder's entries down to plain, non-hidden files whose last extension is in a fixed
 * list, and keeps file lists free of entries that name the same file. listSourceImages builds each
 * candidate path from the folder's separator-terminated prefix, then checks it with stat and
 * isAcceptedSourceName. appendUniquePath compares a new path against every existing entry with
 * samePath.
 */
#include "toolkit/source_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "toolkit/errors.h"
#include "toolkit/paths.h"

namespace velumbra {

bool isAcceptedSourceName(std::string_view path) {
  static constexpr std::array<std::string_view, 10> kAccepted = {
      ".png", ".gif", ".jpg", ".jpeg", ".bmp",
      ".ico", ".emf", ".wmf", ".exif", ".tif"};
  // extensionOf's result is compared exactly against this lower-case list.
  const std::string extension = extensionOf(path);
  return std::find(kAccepted.begin(), kAccepted.end(), extension) !=
         kAccepted.end();
}

std::vector<std::string> listSourceImages(const std::string& folder) {
  struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
  };
  // DirCloser closes the directory on every exit from the function, including when a later step
  // throws.
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) {
    throw FileError("Cannot open folder \"" + folder + "\". " +
                    std::strerror(errno));
  }
  const std::string prefix = withTrailingSeparator(folder);
  std::vector<std::string> images;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
    const std::string path = prefix + name;
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is kept; an entry whose stat fails
    // is skipped, not reported.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // One listing never names a file twice: on a file system that ignores
    // case, two names that differ by case cannot both be there.
    if (isAcceptedSourceName(name)) images.push_back(path);
  }
  return images;
}

// This is a linear scan, so adding n paths one at a time costs on the order of n² samePath calls.
bool appendUniquePath(std::vector<std::string>& list, const std::string& path,
                      const FolderCaseProbe& ignoresCase) {
  for (const std::string& entry : list) {
    if (samePath(entry, path, ignoresCase)) return false;
  }
  list.push_back(path);
  return true;
}

}  // namespace velumbra
