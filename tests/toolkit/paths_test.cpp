#include "toolkit/paths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velumbra {
namespace {

struct NameCase {
  std::string path;
  std::string fileName;
  std::string baseName;
  std::string extension;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) {
  return os << '"' << c.path << '"';
}

class PathNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PathNames, FileNameBaseNameAndExtension) {
  const NameCase& c = GetParam();
  EXPECT_EQ(fileNamePart(c.path), c.fileName);
  EXPECT_EQ(baseNameOf(c.path), c.baseName);
  EXPECT_EQ(extensionOf(c.path), c.extension);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PathNames,
    ::testing::Values(
        NameCase{"/scans/a.jpg", "a.jpg", "a", ".jpg"},
        NameCase{"/scans/Photo.JPG", "Photo.JPG", "Photo", ".jpg"},
        // Only the last extension goes; the first dot stays.
        NameCase{"/scans/x.tar.jpg", "x.tar.jpg", "x.tar", ".jpg"},
        NameCase{"/scans/photo", "photo", "photo", ""},
        // A name whose only dot comes first has an empty base name.
        NameCase{"/scans/.hidden", ".hidden", "", ".hidden"},
        NameCase{"a.png", "a.png", "a", ".png"},
        // A dot in a folder name is not the file's extension.
        NameCase{"/scans.v2/photo", "photo", "photo", ""},
        // Blanks and control characters around the name are trimmed.
        NameCase{"/scans/ \t a b.Bmp \r\n", "a b.Bmp", "a b", ".bmp"},
        NameCase{"/scans/a.gif\x7f", "a.gif", "a", ".gif"},
        // "\" and ":" are ordinary characters of a file name here.
        NameCase{"/scans/c:\\dir\\a.b.TIF", "c:\\dir\\a.b.TIF", "c:\\dir\\a.b",
                 ".tif"},
        // Only ASCII letters are folded; UTF-8 names keep their bytes.
        NameCase{"/图片/印章.PNG", "印章.PNG", "印章", ".png"},
        NameCase{"/扫描/文件.ÄBC", "文件.ÄBC", "文件", ".Äbc"},
        NameCase{"/scans/", "", "", ""}, NameCase{"", "", "", ""},
        NameCase{"/scans/trailing.", "trailing.", "trailing", "."}));

TEST(PathFolders, FolderOfKeepsTheSeparator) {
  EXPECT_EQ(folderOf("/opt/velumbra/velumbra"), "/opt/velumbra/");
  EXPECT_EQ(folderOf("/velumbra"), "/");
  EXPECT_EQ(folderOf("velumbra"), "");
  EXPECT_EQ(folderOf("/opt/dir/"), "/opt/dir/");
}

TEST(PathFolders, TrailingSeparatorIsAddedOnce) {
  EXPECT_EQ(withTrailingSeparator("/out"), "/out/");
  EXPECT_EQ(withTrailingSeparator("/out/"), "/out/");
  EXPECT_EQ(withTrailingSeparator(""), "");
}

TEST(SamePath, IgnoresAsciiCaseOnlyWhereEveryFolderConcernedDoes) {
  const auto everywhere = [](const std::string&) { return true; };
  const auto nowhere = [](const std::string&) { return false; };
  // Only "/fat/" ignores case.
  const auto onlyFat = [](const std::string& folder) {
    return folder == "/fat/";
  };
  struct Case {
    const char* a;
    const char* b;
    bool sameEverywhere, sameNowhere, sameOnFat;
  };
  for (const Case& c : {
           Case{"/a/x.jpg", "/a/x.jpg", true, true, true},
           Case{"/A/x.JPG", "/a/X.jpg", true, false, false},
           Case{"/图片/A.png", "/图片/a.PNG", true, false, false},
           Case{"/fat/Mark.png", "/fat/mark.png", true, false, true},
           Case{"/FAT/Mark.png", "/fat/mark.png", true, false, false},
           Case{"Mark.png", "mark.png", true, false, false},
           Case{"/a/x.jpg", "/a/x.jpeg", false, false, false},
           Case{"/a/x.jpg", "/a/x.jpg ", false, false, false},
           Case{"/a/./x.jpg", "/a/x.jpg", false, false, false},
           // Non-ASCII letters are compared as bytes: Ä and ä differ.
           Case{"/fat/Ä.png", "/fat/ä.png", false, false, false},
       }) {
    EXPECT_EQ(samePath(c.a, c.b, everywhere), c.sameEverywhere) << c.a;
    EXPECT_EQ(samePath(c.a, c.b, nowhere), c.sameNowhere) << c.a;
    EXPECT_EQ(samePath(c.a, c.b, onlyFat), c.sameOnFat) << c.a;
  }
  // A relative path's first name lies in the current folder.
  std::string asked;
  samePath("Mark.png", "mark.png", [&asked](const std::string& folder) {
    asked = folder;
    return true;
  });
  EXPECT_EQ(asked, "./");
}

TEST(CaseFolding, OnlyAsciiLettersChange) {
  EXPECT_EQ(upperAscii("a.jpeg;ä"), "A.JPEG;ä");
  EXPECT_EQ(lowerAscii("A.JPEG;Ä"), "a.jpeg;Ä");
}

}  // namespace
}  // namespace velumbra
