/*
 * Tests the single-copy lock at three levels. First, InstanceGuard objects in this process and in
 * forked children. Second, the default lock path, which uses the runtime folder or falls back to
 * the temp folder plus the user id. Third, the built program started as separate processes sharing
 * one runtime and one config folder. Forked children or started copies report what they saw
 * through exit status, a pipe or printed lines.
 */
#include "app/instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <memory>

#include "temp_folder.h"
#include "toolkit/paths.h"

namespace velumbra::app {
namespace {

// Asks, from a separate process, whether another copy holds the lock. The
// child makes no allocation, which is what keeps fork safe here.
bool anotherCopySeenFromChild(const std::string& lockPath) {
  // The child's answer travels back as exit status 1 for "another copy runs" and 0 otherwise.
  // _exit skips the test framework's exit handlers and destructors in the child.
  const pid_t child = ::fork();
  if (child == 0) {
    const InstanceGuard guard(lockPath);
    ::_exit(guard.anotherCopyRuns() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that crashed or was killed reads as false, just like one that saw no other copy.
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(InstanceGuard, OneHolderAtATime) {
  TempFolder folder;
  const std::string lock = folder.file("tarnix_Velumbra");
  // No guard is held yet, so the child takes the lock itself and sees no other copy.
  EXPECT_FALSE(anotherCopySeenFromChild(lock));
  {
    const InstanceGuard first(lock);
    EXPECT_FALSE(first.anotherCopyRuns());
    // Here the holder is this process, so the question is asked from a forked child.
    EXPECT_TRUE(anotherCopySeenFromChild(lock));
  }
  // Released when the holder goes.
  EXPECT_FALSE(anotherCopySeenFromChild(lock));
}

TEST(InstanceGuard, AKilledHolderReleasesTheLock) {
  TempFolder folder;
  const std::string lock = folder.file("tarnix_Velumbra");
  // The pipe tells the parent when the holder has tried for the lock, so the checks below do not
  // race the holder's start-up.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const InstanceGuard guard(lock);
    // 'y' means the holder got the lock, 'n' that someone else already had it.
    const char taken = guard.anotherCopyRuns() ? 'n' : 'y';
    (void)!::write(ready[1], &taken, 1);
    // The holder never lets go by itself; it waits to be killed.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char taken = 0;
  // The parent closed its write end above, so if the holder dies before writing, read returns 0
  // instead of blocking forever.
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(taken, 'y');
  // This temporary guard lives only until the end of the full expression, so it does not keep the
  // lock for the check below.
  EXPECT_TRUE(InstanceGuard(lock).anotherCopyRuns());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // SIGKILL runs no destructors, so the lock is free here only because the holder's process ended.
  EXPECT_FALSE(InstanceGuard(lock).anotherCopyRuns());
}

TEST(InstanceGuard, AnUnusableLockFileLetsTheProgramRun) {
  TempFolder folder;
  // The lock's folder is missing: start-up goes on as the only copy.
  EXPECT_FALSE(
      InstanceGuard(folder.file("missing/tarnix_Velumbra")).anotherCopyRuns());
  // A link planted in the lock's place is not followed.
  const std::string target = folder.file("target");
  // The link points at a file that does not exist; a guard that followed the link would create
  // that file.
  std::filesystem::create_symlink(target, folder.file("tarnix_Velumbra"));
  EXPECT_FALSE(InstanceGuard(folder.file("tarnix_Velumbra")).anotherCopyRuns());
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(InstanceGuard, LockLivesInTheRuntimeFolderElseTempWithTheUserId) {
  // The old value is saved so it can be put back at the end, or unset again if it was absent.
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(defaultInstanceLockPath(), "/run/user/1000/tarnix_Velumbra");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Without a runtime folder the name gets '-' and the real user id appended, e.g. "-1000" for uid
  // 1000, so users sharing one temp folder get separate locks.
  const std::string fallback = defaultInstanceLockPath();
  EXPECT_EQ(fileNamePart(fallback),
            "tarnix_Velumbra-" + std::to_string(::getuid()));
  old ? ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1)
      : ::unsetenv("XDG_RUNTIME_DIR");
}

// The program itself, started as separate processes sharing one runtime
// folder (one "logon"). A copy that shows its window prints one line and
// closes itself after the given time.
class ProgramCopies : public ::testing::Test {
 protected:
  // Every copy gets the fixture's runtime folder, which holds the lock, and its config folder. It
  // also gets the offscreen platform and a quit time, so a copy that shows its window closes
  // itself. The working folder is only changed when one is given.
  std::unique_ptr<QProcess> start(int quitAfterMs,
                                  const QStringList& arguments = {},
                                  const std::string& workingFolder = {}) {
    auto process = std::make_unique<QProcess>();
    if (!workingFolder.empty()) {
      process->setWorkingDirectory(QString::fromStdString(workingFolder));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELUMBRA_TEST_QUIT_AFTER_MS", QString::number(quitAfterMs));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(VELUMBRA_PROGRAM), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }
  static bool showsWindow(QProcess& process) {
    // Waits up to 60 s for the first output; only what has arrived by then is checked, so the line
    // must come first.
    process.waitForReadyRead(60000);
    return process.readAllStandardOutput().startsWith("velumbra: window shown");
  }
  static void finish(QProcess& process) {
    // A copy that crashed or exited non-zero fails here, not only one that hangs.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
  }

  // Both folders are shared by every copy this fixture starts, which is what makes the copies see
  // each other.
  TempFolder runtime;
  TempFolder config;
};

TEST_F(ProgramCopies, ASecondCopyEndsSilentlyWhileTheFirstRuns) {
  auto first = start(5000);
  ASSERT_TRUE(showsWindow(*first));
  // Started while the first copy holds the lock.
  auto second = start(5000);
  finish(*second);
  // The first copy has 5 s to live, so it must still be running when the second has already ended.
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
  EXPECT_TRUE(second->readAllStandardError().isEmpty());
  finish(*first);
  // The first copy wrote its settings when it closed; the second none.
  EXPECT_NE(readText(config.file("Velumbra.ini")).find("[output]"),
            std::string::npos);

  // The first copy has finished and released the lock, so this one must show its window.
  auto third = start(100);
  EXPECT_TRUE(showsWindow(*third));
  finish(*third);
  // The program never makes a scratch folder.
  EXPECT_FALSE(std::filesystem::exists(folderOf(VELUMBRA_PROGRAM) + "temp_" +
                                       baseNameOf(VELUMBRA_PROGRAM)));
}

TEST_F(ProgramCopies, ASecondCopyWithFilesHandsThemToTheFirst) {
  TempFolder scans;
  writeText(scans.file("a.png"), "x");
  writeText(scans.file("b.gif"), "x");
  // The first copy is given b.gif as an absolute path.
  auto first = start(6000, {scans.file("b.gif").c_str()});
  ASSERT_TRUE(showsWindow(*first));
  // Relative to the second copy's working folder.
  auto second = start(6000, {"a.png", "b.gif"}, scans.path());
  finish(*second);
  EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
  EXPECT_TRUE(second->readAllStandardError().isEmpty());
  finish(*first);
  // The absolute paths show the relative names were resolved in the second copy's folder. b.gif
  // appears once although it was given twice, and the copy's own file comes before the handed-over
  // one.
  EXPECT_EQ(first->readAllStandardOutput().toStdString(),
            "velumbra: source " + scans.file("b.gif") + "\n" +
                "velumbra: source " + scans.file("a.png") + "\n");
}

TEST_F(ProgramCopies, HelpAndUsageErrorsNeedNoWindow) {
  // With no platform and no display, any attempt to make a window would fail, so both cases must
  // finish without one.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  const struct {
    QStringList arguments;
    int status;
    const char* output;
  } cases[] = {{{"--help"}, 0, "Usage: velumbra"},
               {{"--bogus", "a.png"}, 2, ""}};
  for (const auto& c : cases) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELUMBRA_PROGRAM), c.arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), c.status) << c.output;
    EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.output));
    if (c.status != 0) {
      EXPECT_TRUE(process.readAllStandardError().contains("--bogus"));
    }
  }
}

TEST_F(ProgramCopies, ACopyStartsAfterTheFirstWasKilled) {
  auto first = start(60000);
  ASSERT_TRUE(showsWindow(*first));
  // Killed, so the copy gets no chance to release anything itself.
  first->kill();
  first->waitForFinished(10000);
  // Must get the lock although the killed copy never released it.
  auto next = start(100);
  EXPECT_TRUE(showsWindow(*next));
  finish(*next);
}

TEST_F(ProgramCopies, OfTwoStartedTogetherExactlyOneRuns) {
  // Each copy lives long enough to outlast the other's start.
  auto a = start(3000);
  // Started right after the other, with no wait for either window, so both race for the lock.
  auto b = start(3000);
  finish(*a);
  finish(*b);
  const bool aShown = a->readAllStandardOutput().contains("window shown");
  const bool bShown = b->readAllStandardOutput().contains("window shown");
  // Exactly one of the two showed its window; neither both nor none.
  EXPECT_NE(aShown, bShown);
}

}  // namespace
}  // namespace velumbra::app
