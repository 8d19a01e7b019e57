// One job at a time on a list: a job locks the directories its two files are
// in (after their links), and one that finds such a lock taken stops at once
// with 70 at the open of that file, touching nothing; the lock lives as long as
// the job's command interpreter does, also after freqsort has died; and where
// the file system cannot lock, the job runs unlocked.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/run.h"

namespace {

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();
const std::string OldBackup = AsRecord(ListLine("Last night", "1"));
const std::string CompleteScreen = ScreenPreamble() + "|\r\n/\r\n";

RunOptions JobIn(const ScratchDir& dir) {
  RunOptions options = ::JobIn(dir.Root);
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

// The list in one directory and the backup, through its link, in another: the
// interpreter holds both locks, also once freqsort has died.
TEST(DirectoryLock, TheInterpreterHoldsBothDirectoriesLocks) {
  ScratchDir scratch;
  const std::string board = scratch.Path("board"), real = scratch.Path("real");
  ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  WriteWholeFile(board + "/freq.txt", Unsorted);
  ASSERT_EQ(symlink("../real/freq.bak", (board + "/freq.bak").c_str()), 0);
  const std::string script = scratch.Path("interpreter.sh");
  WriteWholeFile(
      script,
      "#!/bin/sh\n"
      "exec >/dev/null 2>&1 </dev/null\n"
      "kill -9 $PPID\n"
      "i=0\n"
      "while kill -0 $PPID 2>/dev/null && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
      "flock -n -E 70 ../board true; echo $? > ../board.rc\n"
      "flock -n -E 70 ../real true; echo $? > ../real.rc\n");
  chmod(script.c_str(), 0755);
  RunOptions options = JobIn(scratch);
  options.WorkingDirectory = board;
  options.Environment["COMSPEC"] = script;
  EXPECT_EQ(RunProgram(options).Signal, SIGKILL);
  ASSERT_TRUE(AwaitFile(scratch.Path("real.rc"), 20));
  EXPECT_EQ(ReadWholeFile(scratch.Path("board.rc")), "70\n");
  EXPECT_EQ(ReadWholeFile(scratch.Path("real.rc")), "70\n");
  EXPECT_EQ(ReadWholeFile(real + "/freq.bak"), Sorted);
}

// Some network file systems cannot lock: the job goes on without the lock.
// EBADF is no such file system but a descriptor that cannot lock: the open of
// the list fails as for any other errno, before anything is touched.
TEST(DirectoryLock, WhereTheFileSystemCannotLockTheJobRunsUnlocked) {
  for (const int error : {ENOLCK, EOPNOTSUPP, EBADF}) {
    SCOPED_TRACE(error);
    ScratchDir dir, state;
    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    RunOptions options = JobIn(dir);
    InjectFaults({.Calls = "flock", .Nth = 1, .Errno = std::to_string(error), .Path = ""}, state,
                 options);
    const RunResult run = RunProgram(options);
    EXPECT_EQ(ReadFaultOutcome(state).Faults, 1);
    if (error == EBADF) {
      EXPECT_EQ(run.Output, TrapReport(53, 100));
      EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Unsorted);
      EXPECT_FALSE(FileExists(dir.Path("freq.bak")));
    } else {
      EXPECT_EQ(run.Output, CompleteScreen);
      EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Sorted);
    }
  }
}

// A job held in its interpreter: a COMSPEC wrapper that marks that it runs,
// waits until the test writes to its FIFO, then runs the real command.com.
struct HeldJob {
  explicit HeldJob(const ScratchDir& scratch, const std::string& board)
      : Mark(scratch.Path("held")), Fifo(scratch.Path("release")) {
    const std::string wrapper = scratch.Path("held.sh");
    WriteWholeFile(wrapper, "#!/bin/sh\ntouch '" + Mark + "'\ncat '" + Fifo +
                                "' > /dev/null\nexec '" + COMMAND_COM_BIN + "' \"$@\"\n");
    chmod(wrapper.c_str(), 0755);
    EXPECT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    RunOptions options;
    options.WorkingDirectory = board;
    options.Environment["COMSPEC"] = wrapper;
    options.TimeoutSeconds = 30;
    Job = std::thread([this, options] { Result = RunProgram(options); });
  }
  ~HeldJob() {
    Release();
    if (Job.joinable()) Job.join();
  }

  bool Held() const { return AwaitFile(Mark, 20); }

  // Lets the interpreter go on: once its reader has the FIFO open, the
  // writer's close ends what it reads.
  void Release() {
    for (int i = 0; i < 2000 && !Released; ++i) {
      const int fd = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        Released = true;
      } else {
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
    }
  }
  RunResult Finish() {
    Release();
    Job.join();
    return Result;
  }

  std::string Mark, Fifo;
  bool Released = false;
  RunResult Result;
  std::thread Job;
};

// Two boards whose freq.txt and freq.bak are the sysop's links into one real
// directory, and a third whose backup alone is: while a job of the first
// board is in its copy-back, a job of the others meets its lock on the real
// directory at the open of the file that leads there, and changes nothing.
TEST(DirectoryLock, JobsWhoseFilesLeadIntoOneDirectoryMeetAtItsLock) {
  struct Case {
    const char* Name;
    bool ListLinked;  // the second board's freq.txt is a link too
    int Line;
  };
  for (const Case& c :
       {Case{"both files linked", true, 100}, Case{"the backup linked", false, 101}}) {
    SCOPED_TRACE(c.Name);
    ScratchDir scratch;
    const std::string real = scratch.Path("real"), first = scratch.Path("first"),
                      second = scratch.Path("second");
    for (const std::string& d : {real, first, second}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    WriteWholeFile(real + "/freq.txt", Unsorted);
    for (const std::string& board : {first, second}) {
      const bool listLinked = board == first || c.ListLinked;
      if (listLinked) {
        ASSERT_EQ(symlink("../real/freq.txt", (board + "/freq.txt").c_str()), 0);
      }
      ASSERT_EQ(symlink("../real/freq.bak", (board + "/freq.bak").c_str()), 0);
    }
    const std::string ownList = WithCrLf({ListLine("Second board", "2"), ListLine("Its own", "1")});
    if (!c.ListLinked) WriteWholeFile(second + "/freq.txt", ownList);

    HeldJob held(scratch, first);
    ASSERT_TRUE(held.Held());
    const auto realBefore = TreeOf(real), secondBefore = TreeOf(second);
    RunOptions options = JobIn(scratch);
    options.WorkingDirectory = second;
    EXPECT_EQ(RunProgram(options).Output, TrapReport(70, c.Line));
    EXPECT_EQ(TreeOf(real), realBefore);
    EXPECT_EQ(TreeOf(second), secondBefore);

    const RunResult firstRun = held.Finish();
    EXPECT_EQ(firstRun.Output, CompleteScreen);
    EXPECT_EQ(ReadWholeFile(real + "/freq.txt"), Sorted);
    EXPECT_EQ(ReadWholeFile(real + "/freq.bak"), Sorted);
    if (!c.ListLinked) {
      EXPECT_EQ(ReadWholeFile(second + "/freq.txt"), ownList);
    }
  }
}

// A failed run whose line on standard error cannot be written yet (a pipe that
// is full and that nobody reads) holds no lock while it waits: the board's
// next run is not kept out by a stalled mail or log reader.
TEST(DirectoryLock, AFailedRunWaitingToTellWhyHoldsNoLock) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.txt"),
                 WithCrLf({ListLine("Bad key", "1E400"), ListLine("B", "2")}));
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  // Fill the pipe, so that the run's first write to standard error waits.
  ASSERT_EQ(fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (write(err[1], block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(fcntl(err[1], F_SETFL, 0), 0);
  const pid_t pid = Launch(JobIn(dir), {NullDevice, NullDevice, err[1]}, Session::Own);
  close(err[1]);
  int lock = -1;
  for (const double end = Now() + 10; lock < 0 && Now() < end;) {
    if (WaitFor(pid, 0.05).Ended) break;
    lock = TakeLock(dir);
  }
  const bool stillWaiting = !WaitFor(pid, 0).Ended;
  if (lock >= 0) close(lock);
  // Now read what it has to say, and let it end.
  std::string told;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) told.append(buffer, n);
  close(err[0]);
  EXPECT_TRUE(WaitFor(pid, 20).Ended);
  EXPECT_GE(lock, 0) << "the directory stayed locked while the run waited to write";
  EXPECT_TRUE(stillWaiting);
  EXPECT_NE(told.find("freqsort: error 6 in line 108: "), std::string::npos);
}

}  // namespace
