/*
 * Exercises the file helpers against a real temporary folder from TempDir: replacing writes,
 * whole-file reads, clean-up of partial outputs left by a killed run, and file identity behind
 * different names. writeFileReplacing must leave only the target name in the folder, whether it
 * succeeds or its writer throws. It must also give the file mode 0666 less the umask, even with
 * several threads writing. readFile errors are FileError messages that begin with the quoted path
 * and end with a cause, and a FIFO or a device must be refused without blocking.
 */
#include "toolkit/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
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
  // The umask can only be read by setting it, so it is set to 0 and put straight back; with a mask
  // of 022 the file should be 0644.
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
  // The writer has already put bytes out before throwing, so the test shows that those bytes never
  // reach the path and that no temporary is left beside it.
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
    // rfind starting at 0 can only match at position 0, so this checks that the message begins
    // with the quoted path.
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
  // The second argument acts as a size limit: exactly the file's 7 bytes pass, and 6 throw.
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

// Threads writing at once must each get the mode the umask implies; the
// umask is the whole process's, so reading it by setting it would race.
TEST(WriteFileReplacing, ParallelWritesKeepTheUmasksMode) {
  // Each mask runs 4 threads of 200 writes over 20 names apiece, giving 80 files each replaced 10
  // times. Restoring the umask afterwards returns the mask then in force, which must still be the
  // one set here.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    TempDir dir;
    const mode_t saved = ::umask(mask);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&dir, t] {
        for (int i = 0; i < 200; ++i) {
          writeFileReplacing(
              dir.file(std::to_string(t) + "-" + std::to_string(i % 20)),
              kNew);
        }
      });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(::umask(saved), mask) << "the umask changed under the writers";
    for (const std::string& name : dir.entries()) {
      struct stat info {};
      ASSERT_EQ(::stat(dir.file(name).c_str(), &info), 0);
      ASSERT_EQ(info.st_mode & 0777, 0666 & ~mask) << name << " umask " << mask;
    }
  }
}

// Reading a FIFO would wait for a writer forever; devices have no size.
// Neither may block or pass for an empty file.
TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string kind;
  };
  const Case cases[] = {{fifo, "It is a named pipe (FIFO), not a regular file."},
                        {"/dev/zero", "It is a character device, not a regular file."},
                        {"/dev/null", "It is a character device, not a regular file."}};
  for (const Case& c : cases) {
    // Running readFile on another thread lets the test give up after 20 seconds instead of hanging
    // on a FIFO with no writer.
    auto reading = std::async(std::launch::async, [&c] {
      try {
        readFile(c.path);
        return std::string("read");
      } catch (const FileError& e) {
        return std::string(e.what());
      }
    });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)),
              std::future_status::ready)
        << c.path << " blocked";
    EXPECT_EQ(reading.get(), "Cannot open file \"" + c.path + "\". " + c.kind);
  }
}

// Backdates both the access time and the modification time by `seconds`.
void setAge(const std::string& path, int seconds) {
  const time_t then = ::time(nullptr) - seconds;
  const utimbuf times{then, then};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// After a killed run: only our own partial outputs, older than the new run
// and not held by a live writer, are removed.
TEST(RemoveStaleTemporaries, RemovesOnlyDeadWritersPartialOutputs) {
  TempDir dir;
  // Stale names are an image extension of any case followed by .part and six letters or digits.
  // Each kept name changes just one thing: the age, the lock, the extension, or the suffix.
  const std::vector<std::string> stale = {"a.bmp.partAbC123", "b.gif.partzzzzzz",
                                          "c.PNG.part000000"};
  const std::vector<std::string> kept = {
      "fresh.bmp.partAbC123",  // newer than the run
      "held.bmp.partAbC123",   // a live writer holds it
      "notes.txt.partAbC123",  // not an output of ours
      "a.bmp.partAbC12",       // not our naming
      "a.bmp.part-bC123",
      "a.bmp"};
  for (const auto& name : stale) writeBytes(dir.file(name), kOld);
  for (const auto& name : kept) writeBytes(dir.file(name), kOld);
  for (const auto& name : stale) setAge(dir.file(name), 60);
  for (const auto& name : kept) {
    if (name != "fresh.bmp.partAbC123") setAge(dir.file(name), 60);
  }
  const int held = ::open(dir.file("held.bmp.partAbC123").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // An exclusive flock on the file stands for a live writer; it is held until the close at the
  // end.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // The cutoff lies 10 seconds back, so files aged 60 seconds count as older and the fresh one
  // does not; the return value is the number removed, 3.
  EXPECT_EQ(removeStaleTemporaries(dir.file(""), ::time(nullptr) - 10),
            stale.size());
  std::vector<std::string> expected = kept, left = dir.entries();
  std::sort(expected.begin(), expected.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
  ::close(held);
}

// Identity follows the file, not the text: a ./ path, a hard link and a symlink all match, equal
// content in another file does not, and a missing path matches nothing, not even itself.
TEST(IsSameFile, ComparesFilesNotNames) {
  TempDir dir;
  const std::string a = dir.file("a.bmp");
  writeBytes(a, kOld);
  writeBytes(dir.file("b.bmp"), kOld);
  std::filesystem::create_hard_link(a, dir.file("hard.bmp"));
  std::filesystem::create_symlink(a, dir.file("soft.bmp"));
  EXPECT_TRUE(isSameFile(a, a));
  EXPECT_TRUE(isSameFile(a, dir.file("./a.bmp")));
  EXPECT_TRUE(isSameFile(a, dir.file("hard.bmp")));
  EXPECT_TRUE(isSameFile(a, dir.file("soft.bmp")));
  EXPECT_FALSE(isSameFile(a, dir.file("b.bmp")));
  EXPECT_FALSE(isSameFile(a, dir.file("missing.bmp")));
  EXPECT_FALSE(isSameFile(dir.file("missing.bmp"), dir.file("missing.bmp")));
}

}  // namespace
}  // namespace velumbra
