#include "toolkit/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/errors.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using testutil::readBytes;
using testutil::TempDir;
using testutil::writeBytes;

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', '!', 0, 1, 2};

TEST(WriteFileReplacing, ReplacesTheFileWithNormalPermissions) {
  TempDir dir;
  const std::string path = dir.file("out.bin");
  writeBytes(path, kOld);
  writeFileReplacing(path, kNew);
  EXPECT_EQ(readBytes(path), kNew);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(WriteFileReplacing, AFailingWriterLeavesTheOldFileIntact) {
  TempDir dir;
  const std::string path = dir.file("keep.bin");
  writeBytes(path, kOld);
  struct WriterFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  EXPECT_THROW(writeFileReplacing(path,
                                  [](std::FILE* f) {
                                    std::fputs("half of it", f);
                                    throw WriterFailed("disk on fire");
                                  }),
               WriterFailed);
  EXPECT_EQ(readBytes(path), kOld);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.bin"});
}

TEST(WriteFileReplacing, AMissingFolderIsAFileErrorNamingThePath) {
  TempDir dir;
  const std::string path = dir.file("no/such/folder/out.bin");
  try {
    writeFileReplacing(path, kNew);
    FAIL() << "wrote into a missing folder";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + path, 0),
              0u)
        << e.what();
  }
}

TEST(ReadFile, ReadsTheWholeFileAndNamesItOnErrors) {
  TempDir dir;
  const std::string path = dir.file("in.bin");
  writeBytes(path, kNew);
  EXPECT_EQ(readFile(path), kNew);
  EXPECT_EQ(readFile(dir.file("in.bin"), kNew.size()), kNew);
  EXPECT_THROW(readFile(path, kNew.size() - 1), FileError);

  const std::string missing = dir.file("missing.bin");
  try {
    readFile(missing);
    FAIL() << "read a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing +
                                         "\". No such file or directory");
  }
  EXPECT_THROW(readFile(dir.file(".")), FileError);  // a folder
}

}  // namespace
}  // namespace velumbra
