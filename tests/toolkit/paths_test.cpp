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

TEST(SamePath, ComparesWholePathsIgnoringAsciiCase) {
  EXPECT_TRUE(samePath("/A/x.JPG", "/a/X.jpg"));
  EXPECT_TRUE(samePath("/图片/A.png", "/图片/a.PNG"));
  EXPECT_FALSE(samePath("/a/x.jpg", "/a/x.jpeg"));
  EXPECT_FALSE(samePath("/a/x.jpg", "/a/x.jpg "));
  EXPECT_FALSE(samePath("/a/./x.jpg", "/a/x.jpg"));
  // Non-ASCII letters are compared as bytes: Ä and ä differ.
  EXPECT_FALSE(samePath("/Ä.png", "/ä.png"));
}

TEST(CaseFolding, OnlyAsciiLettersChange) {
  EXPECT_EQ(upperAscii("a.jpeg;ä"), "A.JPEG;ä");
  EXPECT_EQ(lowerAscii("A.JPEG;Ä"), "a.jpeg;Ä");
}

}  // namespace
}  // namespace velumbra
