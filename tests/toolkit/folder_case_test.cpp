// The file system's own answer on whether a folder's names ignore letter
// case. The machines' file systems (ext4, tmpfs) tell case apart; a folder
// whose two names that differ by case are one file (hard links here, one
// name looked up two ways on FAT) answers as a case-insensitive one does.
#include "toolkit/folder_case.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"
#include "toolkit/paths.h"
#include "toolkit/source_folder.h"

namespace velumbra {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

TEST(FolderCase, AnOrdinaryLinuxFolderTellsCaseApart) {
  TempDir dir;
  EXPECT_FALSE(folderIgnoresCase(dir.file("")));  // empty: by type
  EXPECT_FALSE(fileSystemIgnoresCase(dir.file("")));
  testutil::writeBytes(dir.file("2024-05"), {1});  // no letters to ask about
  testutil::writeBytes(dir.file("Mark.png"), {1});
  EXPECT_FALSE(folderIgnoresCase(dir.file("")));
  EXPECT_FALSE(folderIgnoresCase(dir.file("missing")));

  // Both names there as two files: case counts.
  testutil::writeBytes(dir.file("mark.png"), {2});
  EXPECT_FALSE(folderIgnoresCase(dir.file("")));
  EXPECT_FALSE(samePath(dir.file("Mark.png"), dir.file("mark.png")));
}

TEST(FolderCase, TwoNamesForOneFileAnswerAsACaseInsensitiveFolder) {
  TempDir dir;
  testutil::writeBytes(dir.file("Mark.png"), {1});
  ASSERT_EQ(::link(dir.file("Mark.png").c_str(), dir.file("mARK.PNG").c_str()),
            0);
  EXPECT_TRUE(folderIgnoresCase(dir.file("")));
  EXPECT_TRUE(samePath(dir.file("Mark.png"), dir.file("mark.png")));
}

TEST(FolderCase, AListKeepsNamesThatDifferByCaseWhereTheyAreTwoFiles) {
  TempDir dir;
  testutil::writeBytes(dir.file("Mark.png"), {1});
  testutil::writeBytes(dir.file("mark.png"), {2});
  testutil::writeBytes(dir.file("other.txt"), {3});
  std::vector<std::string> listed = listSourceImages(dir.file(""));
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_FALSE(appendUniquePath(listed, dir.file("Mark.png")));
  EXPECT_TRUE(appendUniquePath(listed, dir.file("MARK.png")));
  EXPECT_FALSE(appendUniquePath(listed, dir.file("MARK.PNG"),
                                [](const std::string&) { return true; }));
}

}  // namespace
}  // namespace velumbra
