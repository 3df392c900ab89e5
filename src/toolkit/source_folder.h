// Which files of a folder count as source images, and the file lists' rule
// against duplicates. Shared by the window's "选择文件夹" and the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/folder_case.h"

namespace velumbra {

// True when the file name's last extension is one of png, gif, jpg, jpeg,
// bmp, ico, emf, wmf, exif, tif, in any letter case ("tiff" is not).
bool isAcceptedSourceName(std::string_view path);

// The accepted images of one folder: plain files only (no folders, no hidden
// files, no recursion), each as folder + "/" + name, in the order the file
// system lists them. A folder that cannot be listed raises FileError naming
// it; a single entry that cannot be examined is skipped.
std::vector<std::string> listSourceImages(const std::string& folder);

// Appends `path` unless an entry names the same file by samePath (case
// ignored only where the folder's file system ignores it); true when it was
// appended.
bool appendUniquePath(std::vector<std::string>& list, const std::string& path,
                      const FolderCaseProbe& ignoresCase = folderIgnoresCase);

}  // namespace velumbra
