/*
 * Checks the settings-file layer: parseProfileInteger and toProfileInteger turn text into 32-bit
 * integers, and a Profile bound to one path reads and writes string and integer values by section
 * and key. Each read looks at the file as it is at that moment, so the tests rewrite the file
 * between reads through the same Profile. Writes keep other lines, comments and line endings as
 * they were. A refused write throws FileError and leaves the file untouched.
 */
#include "app/profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "temp_folder.h"
#include "toolkit/errors.h"

namespace velumbra::app {
namespace {

// One conversion case: the input text and the expected result, where nullopt means the text is
// refused.
struct NumberCase {
  std::string text;
  std::optional<int32_t> value;
};

// Lets googletest name a failing case by its quoted text, so the empty input shows up as ""
// instead of nothing.
std::ostream& operator<<(std::ostream& os, const NumberCase& c) {
  return os << '"' << c.text << '"';
}

class WholeNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumbers, ConvertDecimalOrHexOrNothing) {
  EXPECT_EQ(parseProfileInteger(GetParam().text), GetParam().value);
}

// Hex takes the raw 32-bit pattern, so 0xFFFFFFFF gives -1. Decimal past the int32 range, hex past
// 32 bits, a sign before 0x, trailing characters, inner spaces and a bare prefix or sign all give
// nullopt.
INSTANTIATE_TEST_SUITE_P(
    Texts, WholeNumbers,
    ::testing::Values(
        NumberCase{"35", 35}, NumberCase{"0", 0}, NumberCase{"-12", -12},
        NumberCase{"+7", 7}, NumberCase{"0x10", 16}, NumberCase{"0X1f", 31},
        NumberCase{"0xFFFFFFFF", -1}, NumberCase{"2147483647", 2147483647},
        NumberCase{"-2147483648", INT32_MIN},
        NumberCase{"2147483648", std::nullopt},
        NumberCase{"0x100000000", std::nullopt},
        NumberCase{"99999999999999999999", std::nullopt},
        NumberCase{"abc", std::nullopt}, NumberCase{"", std::nullopt},
        NumberCase{"12abc", std::nullopt}, NumberCase{"0x", std::nullopt},
        NumberCase{"0xg1", std::nullopt}, NumberCase{"-0x10", std::nullopt},
        NumberCase{"1 2", std::nullopt}, NumberCase{"-", std::nullopt}));

TEST(WholeNumberConversion, FailureNamesTheText) {
  // toProfileInteger gives the same value as the parser but raises Error on refusal, with the text
  // in single quotes in the message.
  EXPECT_EQ(toProfileInteger("0x00FF00"), 0xFF00);
  try {
    toProfileInteger("red");
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "'red' is not a valid integer value");
  }
}

// Members start in declaration order, so the folder exists before path is built from it, and path
// is set before profile is bound to it.
class ProfileFile : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string path = folder.file("Velumbra.ini");
  Profile profile{path};
};

TEST_F(ProfileFile, MissingFileOrKeyGivesTheDefault) {
  EXPECT_EQ(profile.readString("output", "dir", "none"), "none");
  EXPECT_EQ(profile.readInteger("output", "x", 5), 5);
  // The file does not exist until this write; afterwards a missing section or key still gives the
  // default, even an empty one.
  writeText(path, "[output]\nmhd=40\n");
  EXPECT_EQ(profile.readString("output", "dir", ""), "");
  EXPECT_EQ(profile.readString("other", "mhd", "d"), "d");
  EXPECT_EQ(profile.readInteger("output", "x", 5), 5);
}

TEST_F(ProfileFile, ReadsFollowTheProfileRules) {
  writeText(path,
            "\xEF\xBB\xBF; settings\r\n"
            "[Other]\r\nx=1\r\n"
            "[ OUTPUT ]\r\n"
            "  Dir =  /home/me/扫描 输出/  \r\n"
            "x=0x10\r\ny=abc\r\nx=99\r\n"
            "quoted=\"  padded \"\r\nhalf=\"open\r\nempty=\r\n"
            "[output]\r\nmhd=1\r\n");
  // Section names and keys match without regard to case, spaces around section names, keys and
  // values are trimmed, and CRLF endings and the comment line are skipped.
  EXPECT_EQ(profile.readString("output", "dir", ""), "/home/me/扫描 输出/");
  EXPECT_EQ(profile.readString("other", "X", ""), "1");
  EXPECT_EQ(profile.readInteger("output", "x", 5), 16);  // first one wins
  // A value that is not an integer falls back to the default rather than raising.
  EXPECT_EQ(profile.readInteger("output", "y", 5), 5);
  // Matching double quotes are removed but the spaces inside them stay; a lone opening quote stays
  // part of the value; an empty value is returned as empty, not replaced by the default.
  EXPECT_EQ(profile.readString("output", "quoted", ""), "  padded ");
  EXPECT_EQ(profile.readString("output", "half", ""), "\"open");
  EXPECT_EQ(profile.readString("output", "empty", "d"), "");
  // Only the first section of a name is read.
  EXPECT_EQ(profile.readString("output", "mhd", "35"), "35");
}

TEST_F(ProfileFile, LongValuesAreCutAtACharacterBoundary) {
  // 2046 ASCII bytes, then a three-byte character that would end past the
  // limit: it is dropped whole.
  const std::string value = std::string(2046, 'a') + "图" + "tail";
  writeText(path, "[output]\ndir=" + value + "\n");
  // So the limit lies between 2046 and 2048 bytes; a plain ASCII value longer than that is cut to
  // exactly kProfileValueLimit bytes.
  EXPECT_EQ(profile.readString("output", "dir", ""), std::string(2046, 'a'));
  writeText(path, "[output]\ndir=" + std::string(5000, 'b') + "\n");
  EXPECT_EQ(profile.readString("output", "dir", "").size(), kProfileValueLimit);
}

TEST_F(ProfileFile, WritesKeepEverythingElse) {
  // A missing file is created with LF endings; an existing key is replaced in place, a new key
  // goes at the end of its section, and a new section goes at the end of the file.
  profile.writeString("output", "dir", "/out/");
  EXPECT_EQ(readText(path), "[output]\ndir=/out/\n");
  profile.writeInteger("output", "x", 16);
  profile.writeString("output", "dir", "/new/");
  profile.writeInteger("second", "y", -3);
  EXPECT_EQ(readText(path), "[output]\ndir=/new/\nx=16\n[second]\ny=-3\n");

  writeText(path,
            "; mine\r\n[output]\r\nDIR=old\r\nkeep=1\r\n\r\n[tail]\r\nz=9\r\n");
  // The section is found without regard to case and its header kept as written, the key line takes
  // the caller's spelling, CRLF endings stay, and the new key lands after the section's last
  // entry, before the blank line.
  profile.writeString("OUTPUT", "dir", "new");
  profile.writeString("output", "mhd", "40");
  EXPECT_EQ(readText(path),
            "; mine\r\n[output]\r\ndir=new\r\nkeep=1\r\nmhd=40\r\n\r\n"
            "[tail]\r\nz=9\r\n");
}

TEST_F(ProfileFile, EveryValueReadsBackAsWritten) {
  // Each value is one the reader would otherwise trim, unquote or misread, so the writer has to
  // store it in a form that reads back unchanged.
  for (const std::string value :
       {" lead", "trail\t", "\"quoted\"", "'single'", "a=b;c", "[x]", ""}) {
    profile.writeString("output", "v", value);
    EXPECT_EQ(profile.readString("output", "v", "default"), value) << value;
  }
}

TEST_F(ProfileFile, FailedWritesRaiseAndLeaveTheFile) {
  const std::string expected = "Unable to write to " + path;
  auto expectWriteError = [&](const auto& write) {
    try {
      write();
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  };
  profile.writeString("output", "dir", "/out/");
  // A value with a line break would add lines of its own to the file.
  expectWriteError(
      [&] { profile.writeString("output", "dir", "a\n[x]\nb=1"); });
  // A key containing '=' is refused the same way.
  expectWriteError([&] { profile.writeString("output", "a=b", "1"); });
  // Only the first, accepted write is in the file.
  EXPECT_EQ(readText(path), "[output]\ndir=/out/\n");

  // A folder where the file should be cannot be replaced.
  const std::string blocked = folder.file("blocked.ini");
  std::filesystem::create_directory(blocked);
  Profile onFolder(blocked);
  try {
    onFolder.writeString("output", "x", "1");
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), "Unable to write to " + blocked);
  }
  // A parent that is a file: nothing can be created there.
  Profile underFile(path + "/Velumbra.ini");
  EXPECT_THROW(underFile.writeString("output", "x", "1"), FileError);
  // The failed write under the file as a parent leaves the file itself unchanged.
  EXPECT_EQ(readText(path), "[output]\ndir=/out/\n");
}

}  // namespace
}  // namespace velumbra::app
