// One job at a time in a directory: a job that finds the directory's lock
// taken stops at once with 70 at line 100, touching nothing; the lock lives
// as long as the job's command interpreter does, also after freqsort has
// died; and where the file system cannot lock, the job runs unlocked.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();
const std::string OldBackup = AsRecord(ListLine("Last night", "1"));
const std::string CompleteScreen = ScreenPreamble() + "|\r\n/\r\n";

RunOptions JobIn(const ScratchDir& dir) {
  RunOptions options;
  options.WorkingDirectory = dir.Root;
  options.Environment["COMSPEC"] = std::nullopt;
  options.TimeoutSeconds = 20;
  return options;
}

// The directory's lock as another job takes it; -1 when it is taken already.
int TakeLock(const ScratchDir& dir) {
  const int fd = open(dir.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Waits, a bounded while, for `path` to appear.
bool AwaitFile(const std::string& path, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    if (FileExists(path)) return true;
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return FileExists(path);
}

TEST(DirectoryLock, AJobThatFindsTheLockTakenStopsAtOnceAndTouchesNothing) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.txt"), Unsorted);
  WriteWholeFile(dir.Path("freq.bak"), OldBackup);
  const auto before = TreeOf(dir.Root);
  const int lock = TakeLock(dir);
  ASSERT_GE(lock, 0);
  const RunResult locked = RunProgram(JobIn(dir));
  close(lock);
  EXPECT_EQ(locked.ExitCode, 0);
  EXPECT_EQ(locked.Output, TrapReport(70, 100));
  EXPECT_EQ(TreeOf(dir.Root), before);

  // Once the other job is done, the next one runs.
  EXPECT_EQ(RunProgram(JobIn(dir)).Output, CompleteScreen);
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Sorted);
}

// freqsort is killed while its interpreter runs: the interpreter still holds
// the lock, so a job started meanwhile (here by the interpreter itself) stops
// with 70 at 100; once the interpreter has ended, the directory is free.
TEST(DirectoryLock, TheLockLivesOnInTheInterpreterAfterFreqsortDies) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.txt"), Unsorted);
  const std::string script = dir.Path("interpreter.sh");
  WriteWholeFile(
      script,
      "#!/bin/sh\n"
      "[ -n \"$INNER\" ] && exit 0\n"
      "exec >/dev/null 2>&1 </dev/null\n"
      "kill -9 $PPID\n"
      "i=0\n"
      "while kill -0 $PPID 2>/dev/null && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
      "INNER=1 \"$FREQSORT\" > second.txt\n"
      "touch done\n");
  chmod(script.c_str(), 0755);
  RunOptions options = JobIn(dir);
  options.Environment["COMSPEC"] = script;
  options.Environment["FREQSORT"] = FREQSORT_BIN;
  const RunResult first = RunProgram(options);
  EXPECT_EQ(first.Signal, SIGKILL);

  ASSERT_TRUE(AwaitFile(dir.Path("done"), 20));
  EXPECT_EQ(ReadWholeFile(dir.Path("second.txt")), TrapReport(70, 100));
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Unsorted);
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.bak")), Sorted);  // the first job's sorted list

  int lock = -1;
  for (int i = 0; i < 1000 && lock < 0; ++i) {
    lock = TakeLock(dir);
    const timespec pause{0, 10 * 1000 * 1000};
    if (lock < 0) nanosleep(&pause, nullptr);
  }
  EXPECT_GE(lock, 0) << "the lock outlived the interpreter";
  if (lock >= 0) close(lock);
}

// Some network file systems cannot lock: the job goes on without the lock.
TEST(DirectoryLock, WhereTheFileSystemCannotLockTheJobRunsUnlocked) {
  for (const int error : {ENOLCK, EOPNOTSUPP, EBADF}) {
    SCOPED_TRACE(error);
    ScratchDir dir, state;
    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    RunOptions options = JobIn(dir);
    InjectFaults({.Calls = "flock", .Nth = 1, .Errno = std::to_string(error), .Path = ""}, state,
                 options);
    EXPECT_EQ(RunProgram(options).Output, CompleteScreen);
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Sorted);
    EXPECT_EQ(ReadFaultOutcome(state).Faults, 1);
  }
}

}  // namespace
