// Whether a folder's file system tells file names apart by letter case.
//
// Linux file systems normally do: "Mark.png" and "mark.png" are two files.
// FAT, exFAT, NTFS, HFS+ and most CIFS shares, and ext4 or f2fs folders with
// casefolding, look names up without regard to case: there the two names
// are one file. The file lists keep out duplicates by this answer.
#pragma once

#include <functional>
#include <string>

namespace velumbra {

// Answers for one folder ("/" at the end or not): true when names in it
// are looked up without regard to letter case.
using FolderCaseProbe = std::function<bool(const std::string& folder)>;

// The file system's answer:
//  1. An entry of the folder whose name holds ASCII letters is looked up
//     with their case swapped. The same file (device and inode) means the
//     folder ignores case; no such entry means it tells case apart.
//  2. A folder without such an entry is judged by its file system's type
//     (statfs: vfat, exfat, ntfs, ntfs3, hfsplus, cifs, smb2) and by its
//     casefold attribute.
// A folder that cannot be read tells case apart, Linux's default.
bool folderIgnoresCase(const std::string& folder);

// Step 2 alone, for a folder that may be empty.
bool fileSystemIgnoresCase(const std::string& folder);

}  // namespace velumbra
