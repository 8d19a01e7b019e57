// A failure always leaves a trace, and nothing of the list is dropped unseen:
// the line on standard error after a report, whatever became of standard
// output; text after a Ctrl-Z refused; cut text warned of; the journal's
// priorities.
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/attributes.h"
#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/run.h"

namespace {

using namespace std::string_literals;

// The scratch directory as the program finds it from inside (its links resolved).
std::string RealRoot(const ScratchDir& dir) {
  char resolved[PATH_MAX];
  return realpath(dir.Root.c_str(), resolved) != nullptr ? resolved : dir.Root;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// freqsort run in `dir` with standard output on `outFd` (-1: closed) and
// standard error on a pipe (or on `errWrite`, read at `errRead`), COMSPEC and
// JOURNAL_STREAM unset unless `env` sets them (NAME=value). Gives standard
// error and the exit status; `beforeWait` runs while the program runs (it
// reads the output, when that is a pipe).
struct TraceRun {
  std::string Errors;
  int ExitCode = -1;
};

template <typename Reader>
TraceRun RunTraced(const std::string& dir, int outFd, std::vector<std::string> env,
                   Reader&& beforeWait, int errRead = -1, int errWrite = -1) {
  int err[2] = {errRead, errWrite};
  if (err[0] < 0 && pipe2(err, O_CLOEXEC) != 0) return {};
  RunOptions options;
  options.WorkingDirectory = dir;
  options.Environment["COMSPEC"] = std::nullopt;
  options.Environment["JOURNAL_STREAM"] = std::nullopt;
  for (const std::string& var : env) {
    const size_t equals = var.find('=');
    options.Environment[var.substr(0, equals)] = var.substr(equals + 1);
  }
  const pid_t pid =
      Launch(options, {NullDevice, outFd >= 0 ? outFd : Closed, err[1]}, Session::Own);
  close(err[1]);
  beforeWait();
  TraceRun run;
  run.Errors = ReadAll(err[0]);
  close(err[0]);
  run.ExitCode = WaitFor(pid).ExitCode;
  return run;
}

// The JOURNAL_STREAM entry that names the file of `facts`.
std::string JournalStreamOf(const struct stat& facts) {
  return "JOURNAL_STREAM=" + std::to_string(facts.st_dev) + ":" + std::to_string(facts.st_ino);
}

// RunTraced with standard error on a pipe that JOURNAL_STREAM names, as
// systemd sets a unit up whose standard error goes to the journal.
TraceRun RunOnJournalStream(const std::string& dir, int outFd) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for standard error";
    return {};
  }
  struct stat facts {};
  EXPECT_EQ(fstat(err[1], &facts), 0);
  return RunTraced(
      dir, outFd, {JournalStreamOf(facts)}, [] {}, err[0], err[1]);
}

void AppendToFile(const std::string& path, const std::string& bytes) {
  WriteWholeFile(path, ReadWholeFile(path) + bytes);
}

std::string NoList(const ScratchDir& dir) {
  return "freqsort: error 53 in line 100: " + RealRoot(dir) +
         "/freq.txt: No such file or directory\n";
}

// Row 3: the report's line reaches standard error whatever standard output is.
TEST(Trace, AFailureIsToldOnStandardErrorWhateverStandardOutputIs) {
  ScratchDir dir;
  // Standard output closed.
  EXPECT_EQ(RunTraced(dir.Root, -1, {}, [] {}).Errors, NoList(dir));
  // A full device, made here.
  ASSERT_EQ(mknod(dir.Path("full").c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  const int full = open(dir.Path("full").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(RunTraced(dir.Root, full, {}, [] {}).Errors, NoList(dir));
  close(full);
  // A pipe whose reader is gone before the program writes.
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  close(out[0]);
  EXPECT_EQ(RunTraced(dir.Root, out[1], {}, [] {}).Errors, NoList(dir));
  close(out[1]);
  EXPECT_FALSE(FileExists(dir.Path("freq.bak")));
}

// Row 4: a non-blocking pipe that fills is waited on, not given up.
TEST(Trace, ANonBlockingOutputThatFillsLosesNothing) {
  ScratchDir dir;
  std::string list;
  for (int i = 4000; i > 0; --i) list += ListLine("Station", std::to_string(i) + ".5") + "\r\n";
  WriteWholeFile(dir.Path("freq.txt"), list);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  std::string output;
  // The copy back is refused (an interpreter that does nothing), so the run
  // ends with a report after the whole screen.
  const TraceRun run = RunTraced(dir.Root, out[1], {"COMSPEC=/bin/false"}, [&] {
    close(out[1]);
    const timespec slow{0, 300 * 1000 * 1000};
    nanosleep(&slow, nullptr);
    output = ReadAll(out[0]);
    close(out[0]);
  });
  EXPECT_EQ(output, SortedRunOutput(4000) + TrapReport(75, 3));
  EXPECT_TRUE(
      run.Errors.starts_with("freqsort: error 75 in line 3: " + RealRoot(dir) + "/freq.txt"))
      << run.Errors;
}

// The line on standard error waits, too, on a non-blocking pipe that is full
// when the run begins and is read only later.
TEST(Trace, ANonBlockingStandardErrorThatIsFullLosesNothing) {
  ScratchDir dir;
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  fcntl(err[1], F_SETPIPE_SZ, 4096);
  fcntl(err[1], F_SETFL, O_NONBLOCK);
  std::string before;
  const std::string chunk(256, 'x');
  while (write(err[1], chunk.data(), chunk.size()) > 0) before += chunk;
  ASSERT_FALSE(before.empty());
  const TraceRun run = RunTraced(
      dir.Root, -1, {},
      [] {
        const timespec slow{0, 300 * 1000 * 1000};
        nanosleep(&slow, nullptr);
      },
      err[0], err[1]);
  EXPECT_EQ(run.Errors, before + NoList(dir));
}

// Row 5: the journal files the lines by their priority, only where standard
// error is the journal's stream.
TEST(Trace, TheJournalsStreamGetsPriorities) {
  ScratchDir dir;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(RunOnJournalStream(dir.Root, null).Errors, "<3>" + NoList(dir));

  struct stat other;
  ASSERT_EQ(stat(dir.Root.c_str(), &other), 0);
  const std::string elsewhere = JournalStreamOf(other);
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, {elsewhere}, {"JOURNAL_STREAM=garbage"}}) {
    EXPECT_EQ(RunTraced(dir.Root, null, env, [] {}).Errors, NoList(dir));
  }

  // The warnings go in at their own priority.
  WriteWholeFile(dir.Path("freq.txt"), ListLine("Note", "146.52") + "   and a note\r\n");
  EXPECT_EQ(RunOnJournalStream(dir.Root, null).Errors,
            "<4>freqsort: warning: " + RealRoot(dir) + "/freq.txt:1: text beyond column 78 cut\n");

  // The bundled command.com's reason for a refused copy is an error too: it
  // tells why the job's line that follows says the copy was refused.
  WriteWholeFile(dir.Path("freq.txt"), ThreeStations());
  chmod(dir.Path("freq.txt").c_str(), 0444);
  EXPECT_EQ(RunOnJournalStream(dir.Root, null).Errors,
            "<3>command.com: cannot copy FREQ.BAK to FREQ.TXT: the destination is read-only\n"
            "<3>freqsort: error 75 in line 3: " +
                RealRoot(dir) +
                "/freq.txt: differs from the sorted list after the command interpreter ended; the "
                "copy back was refused (the interpreter's exit status 1)\n");
  close(null);
}

// Row 1: text after a Ctrl-Z is refused, not dropped: 62 at the end test,
// freq.txt as it was, the list line of the Ctrl-Z named.
TEST(Trace, TextAfterACtrlZIsRefused) {
  struct Case {
    std::string Name, List;
    int CtrlZLine;
    std::string Loaded;  // what freq.bak holds after the refusal
  };
  std::string sixLines;
  for (int i = 0; i < 6; ++i) sixLines += std::string(78, 'x') + "\r\n";
  const std::string toEdge = std::string(30, 'y') + "\r\n";  // 512 bytes with the six lines
  const std::vector<Case> cases = {
      {"inside a line",
       "l1\r\nl2\r\nab\x1a"
       "cd\r\nl4\r\nl5\r\n",
       3, AsRecord("l1") + AsRecord("l2") + AsRecord("ab")},
      {"right after a line end", "l1\r\n\x1a\r\nl2\r\n", 2, AsRecord("l1")},
      {"after padding", "l1\r\n\x1a\x1a\r\n\t \0more"s, 2, AsRecord("l1")},
      // Blanks of other kinds are no padding.
      {"a vertical tab after it", "l1\r\n\x1a\v", 2, AsRecord("l1")},
      {"a form feed after padding", "l1\r\n\x1a \f", 2, AsRecord("l1")},
      {"first byte of the second block",
       sixLines + toEdge +
           "\x1a"
           "late\r\n",
       8, sixLines + AsRecord(std::string(30, 'y'))},
      {"last byte of the first block",
       sixLines + std::string(31, 'y') +
           "\x1a"
           "late\r\n",
       7, sixLines + AsRecord(std::string(31, 'y'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WholeJob job;
    WriteWholeFile(job.dir.Path("freq.txt"), c.List);
    const RunResult result = job.Run();
    EXPECT_EQ(result.Output, TrapReport(62, 102));
    EXPECT_EQ(result.Errors, "freqsort: error 62 in line 102: " + RealRoot(job.dir) +
                                 "/freq.txt:" + std::to_string(c.CtrlZLine) +
                                 ": text after the end-of-file mark (Ctrl-Z); remove the Ctrl-Z "
                                 "or cut the file there\n");
    EXPECT_EQ(job.List(), c.List);
    EXPECT_EQ(job.Backup(), c.Loaded);
  }
}

// A Ctrl-Z followed only by the padding old tools left ends the list as before.
TEST(Trace, ACtrlZBeforePaddingEndsTheList) {
  WholeJob job;
  const std::string list = "l1\r\nl2\r\n\x1a\x1a\0\r\n\t  "s;
  WriteWholeFile(job.dir.Path("freq.txt"), list);
  const RunResult result = job.Run();
  EXPECT_EQ(result.Errors, "");
  EXPECT_EQ(job.List(), AsRecord("l1") + AsRecord("l2"));
}

// Row 2: text cut beyond column 78 is warned of, line by line, ten at most.
TEST(Trace, CutTextIsWarnedOf) {
  WholeJob job;
  // Lined up by character: four two-byte letters push the key to bytes 73 to 80.
  std::string key = "UTF-8 \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  key += std::string(72 - key.size(), ' ') + "462.5625";
  // A line of 78 characters, then `beyond`.
  const auto past78 = [](const std::string& line, const std::string& beyond) {
    return line + std::string(78 - line.size(), ' ') + beyond + "\r\n";
  };
  std::string list = past78(ListLine("Fits", "146.52"), "      ");  // blanks only: nothing said
  list += key + "\r\n";                                             // 80 bytes: "25" cut
  list += past78(ListLine("Tab", "27.255"), "  \t");                // a TAB is text
  for (int i = 0; i < 11; ++i) list += past78(ListLine("Note", "1" + std::to_string(i)), "a note");
  WriteWholeFile(job.dir.Path("freq.txt"), list);
  const RunResult result = job.Run();
  const std::string path = RealRoot(job.dir) + "/freq.txt";
  std::string expected;
  for (int line : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
    expected +=
        "freqsort: warning: " + path + ":" + std::to_string(line) + ": text beyond column 78 cut\n";
  }
  expected += "freqsort: warning: " + path + ": 3 more lines with text beyond column 78 cut\n";
  EXPECT_EQ(result.Errors, expected);
  EXPECT_EQ(job.List().size(), 14u * 80);

  // --quiet writes them too.
  job.options.Arguments = {"--quiet"};
  WriteWholeFile(job.dir.Path("freq.txt"), key + "\r\n");
  EXPECT_EQ(job.Run().Errors, "freqsort: warning: " + path + ":1: text beyond column 78 cut\n");
}

}  // namespace

namespace {

// The causes of 75 (and of the other numbers with several causes), each told
// in its own words. "DIR" stands for the job's directory as the program finds
// it; each set-up may return why it cannot run here ("" when it can).
struct CauseCase {
  const char* Name;
  std::function<std::string(const std::string& dir, std::vector<std::unique_ptr<InodeFlag>>&)>
      Setup;
  std::string Detail;
  uid_t RunAs = 0;  // 0: root
};

constexpr uid_t Sysop = 4100;

std::vector<CauseCase> Causes() {
  const auto flag = [](const std::string& path, int which,
                       std::vector<std::unique_ptr<InodeFlag>>& flags) {
    flags.push_back(std::make_unique<InodeFlag>(path, which));
    return flags.back()->Missing;
  };
  return {
      {"read-only backup",
       [](const std::string& dir, auto&) {
         WriteWholeFile(dir + "/freq.bak", "old\r\n");
         chmod((dir + "/freq.bak").c_str(), 0444);
         return std::string();
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: is read-only (mode 0444)\n"},
      {"immutable backup",
       [flag](const std::string& dir, auto& flags) {
         WriteWholeFile(dir + "/freq.bak", "old\r\n");
         return flag(dir + "/freq.bak", FS_IMMUTABLE_FL, flags);
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: is immutable\n"},
      {"append-only backup",
       [flag](const std::string& dir, auto& flags) {
         WriteWholeFile(dir + "/freq.bak", "old\r\n");
         return flag(dir + "/freq.bak", FS_APPEND_FL, flags);
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: is append-only\n"},
      {"another account's backup",
       [](const std::string& dir, auto&) {
         WriteWholeFile(dir + "/freq.bak", "old\r\n");
         EXPECT_EQ(chown((dir + "/freq.bak").c_str(), 1002, 1002), 0);
         return std::string();
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: belongs to another account (uid 1002)\n"},
      {"a root-owned backup, for the sysop",
       [](const std::string& dir, auto&) {
         EXPECT_EQ(chown((dir + "/freq.txt").c_str(), Sysop, Sysop), 0);
         WriteWholeFile(dir + "/freq.bak", "old\r\n");
         chmod((dir + "/freq.bak").c_str(), 0600);
         return std::string();
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: is not writable by this user (owner root, "
       "mode 0600)\n",
       Sysop},
      {"a case twin of the backup",
       [](const std::string& dir, auto&) {
         WriteWholeFile(dir + "/freq.bak", "old\r\n");
         WriteWholeFile(dir + "/FREQ.BAK", "older\r\n");
         return std::string();
       },
       "freqsort: error 75 in line 101: DIR/FREQ.BAK: has a twin that differs only in case "
       "(freq.bak)\n"},
      {"a case twin of the list",
       [](const std::string& dir, auto&) {
         WriteWholeFile(dir + "/FREQ.TXT", "other\r\n");
         return std::string();
       },
       "freqsort: error 75 in line 100: DIR/FREQ.TXT: has a twin that differs only in case "
       "(freq.txt)\n"},
      {"a link of another user, its text holding an ESC and a newline",
       [](const std::string& dir, auto&) {
         MakeLink("/elsewhere/\x1b[2J\nforged", dir + "/freq.bak", 1002);
         return std::string();
       },
       "freqsort: error 75 in line 101: DIR/freq.bak -> /elsewhere/\\x1B[2J\\x0Aforged: is a link "
       "of another account (uid 1002), not followed to a file of another owner\n"},
      {"the backup is the list by another name",
       [](const std::string& dir, auto&) {
         EXPECT_EQ(link((dir + "/freq.txt").c_str(), (dir + "/freq.bak").c_str()), 0);
         return std::string();
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: is the list itself, by another name: the "
       "backup must be a file of its own\n"},
      {"a backup with another hard link in an immutable directory",
       [flag](const std::string& dir, auto& flags) {
         WriteWholeFile(dir + "/freq.bak", "old\r\n");
         EXPECT_EQ(link((dir + "/freq.bak").c_str(), (dir + "/kept.bak").c_str()), 0);
         return flag(dir, FS_IMMUTABLE_FL, flags);
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: has another hard link, and its name cannot "
       "be removed: Operation not permitted\n"},
      {"a FIFO for the backup",
       [](const std::string& dir, auto&) {
         EXPECT_EQ(mkfifo((dir + "/freq.bak").c_str(), 0644), 0);
         return std::string();
       },
       "freqsort: error 75 in line 101: DIR/freq.bak: is not a regular file (a FIFO)\n"},
      {"a read-only list: the copy back refused",
       [](const std::string& dir, auto&) {
         chmod((dir + "/freq.txt").c_str(), 0444);
         return std::string();
       },
       "command.com: cannot copy FREQ.BAK to FREQ.TXT: the destination is read-only\n"
       "freqsort: error 75 in line 3: DIR/freq.txt: differs from the sorted list after the "
       "command interpreter ended; the copy back was refused (the interpreter's exit status 1)\n"},
      {"an immutable list: the copy back refused",
       [flag](const std::string& dir, auto& flags) {
         return flag(dir + "/freq.txt", FS_IMMUTABLE_FL, flags);
       },
       "command.com: cannot copy FREQ.BAK to FREQ.TXT: the destination is immutable or "
       "append-only\n"
       "freqsort: error 75 in line 3: DIR/freq.txt: differs from the sorted list after the "
       "command interpreter ended; the copy back was refused (the interpreter's exit status 1)\n"},
      {"a list of 32,768 lines",
       [](const std::string& dir, auto&) {
         std::string list;
         for (int i = 0; i < 32768; ++i) list += "l\r\n";
         WriteWholeFile(dir + "/freq.txt", list);
         return std::string();
       },
       "freqsort: error 6 in line 102: DIR/freq.txt:32768: the list has more than 32,767 lines\n"},
      {"the list a link into a missing directory",
       [](const std::string& dir, auto&) {
         std::remove((dir + "/freq.txt").c_str());
         MakeLink("gone/freq.txt", dir + "/freq.txt");
         return std::string();
       },
       "freqsort: error 76 in line 100: DIR/freq.txt: No such file or directory\n"},
      {"the list held by another run",
       [](const std::string& dir, auto&) {
         const int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);  // kept until the test process ends
         return std::string();
       },
       "freqsort: error 70 in line 100: DIR/freq.txt: its directory is locked by another run of "
       "freqsort or another program (lslocks names it)\n"},
      {"the backup a link into a directory another run holds",
       [](const std::string& dir, auto&) {
         EXPECT_EQ(mkdir((dir + "/other").c_str(), 0755), 0);
         MakeLink("other/freq.bak", dir + "/freq.bak");
         const int held = open((dir + "/other").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);  // kept until the test process ends
         return std::string();
       },
       "freqsort: error 70 in line 101: DIR/other/freq.bak: its directory is locked by another "
       "run of freqsort or another program (lslocks names it)\n"},
  };
}

TEST(Trace, EachCauseIsToldInItsOwnWords) {
  if (geteuid() != 0) GTEST_SKIP() << "gives files away and sets inode flags: run as root";
  for (const CauseCase& c : Causes()) {
    SCOPED_TRACE(c.Name);
    ScratchDir top;
    const std::string dir = top.Path("board");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    WriteWholeFile(dir + "/freq.txt", ThreeStations());
    RunOptions options;
    options.WorkingDirectory = dir;
    options.Environment["COMSPEC"] = std::nullopt;
    if (c.RunAs != 0) {
      HandOver(top.Root, dir, c.RunAs, c.RunAs);
      if (!RunAs(options, c.RunAs, c.RunAs)) GTEST_SKIP() << "setpriv is missing";
    }
    std::vector<std::unique_ptr<InodeFlag>> flags;
    if (const std::string missing = c.Setup(dir, flags); !missing.empty()) {
      std::cout << "[  SKIPPED ] " << c.Name << ": needs " << missing << "\n";
      continue;
    }
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.Errors,
              std::regex_replace(c.Detail, std::regex("DIR"), RealRoot(top) + "/board"));
  }
}

// The list changed under the run, or its copy did not reach the disk: the
// refusal of the copy back says which, for the list's path.
TEST(Trace, EachRefusalOfTheCopyBackIsToldInItsOwnWords) {
  const FaultPlan atLoadEnd{.Calls = "close", .Nth = 1, .Path = "freq.bak", .Signal = SIGSTOP};
  const std::string changed =
      "changed while the run was in progress (another file in its place, or this one written to "
      "or changed): the copy back was refused, and it is left as it stands";
  const struct {
    const char* Name;
    FaultPlan Plan;
    std::function<void(const std::string& dir, const std::string& outside)> Change;
    std::string Why;
  } cases[] = {
      {"a line appended during the load",
       {.Calls = "read", .Nth = 1, .Path = "freq.txt", .Signal = SIGSTOP},
       [](const std::string& dir, const std::string&) {
         AppendToFile(dir + "/freq.txt", ListLine("New", "1") + "\r\n");
       },
       "changed while it was being loaded: the copy back was refused, and it is left as it "
       "stands"},
      {"a line appended after the load", atLoadEnd,
       [](const std::string& dir, const std::string&) {
         AppendToFile(dir + "/freq.txt", ListLine("New", "1") + "\r\n");
       },
       changed},
      {"the list replaced by a link out of its directory", atLoadEnd,
       [](const std::string& dir, const std::string& outside) {
         EXPECT_EQ(rename((dir + "/freq.txt").c_str(), outside.c_str()), 0);
         MakeLink(outside, dir + "/freq.txt");
       },
       changed},
      {"the list removed", atLoadEnd,
       [](const std::string& dir, const std::string&) {
         EXPECT_EQ(unlink((dir + "/freq.txt").c_str()), 0);
       },
       "was removed or moved away while the run was in progress: the copy back was refused, and "
       "no new list was made"},
      {"the flush of the copied list fails",
       {.Calls = "fsync", .Nth = 4, .Errno = "EIO", .Path = ""},
       nullptr,
       "holds the sorted list, but it may not be on disk: flushing it failed: Input/output "
       "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchDir top, state;
    const std::string dir = top.Path("board");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    WriteWholeFile(dir + "/freq.txt", ThreeStations());
    RunOptions options;
    options.WorkingDirectory = dir;
    options.Environment["COMSPEC"] = std::nullopt;
    options.Environment["JOURNAL_STREAM"] = std::nullopt;
    InjectFaults(c.Plan, state, options);
    int out[2], err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = Launch(options, {NullDevice, out[1], err[1]}, Session::Own);
    close(out[1]);
    close(err[1]);
    if (c.Change) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(status));
      c.Change(dir, top.Path("outside.txt"));
      kill(pid, SIGCONT);
    }
    const std::string errors = ReadAll(err[0]);
    const std::string output = ReadAll(out[0]);
    close(err[0]);
    close(out[0]);
    WaitFor(pid);
    EXPECT_TRUE(output.ends_with(TrapReport(75, 3))) << output;
    EXPECT_EQ(errors, "freqsort: error 75 in line 3: " + RealRoot(top) +
                          "/board/freq.txt: " + c.Why + "\n");
  }
}

// Each open made while the backup is looked at and refused, cut short once by
// a signal (EINTR), is made again: the report still says why.
TEST(Trace, AnInterruptedOpenStillTellsTheCause) {
  if (geteuid() != 0) GTEST_SKIP() << "sets inode flags: run as root";
  ScratchDir top, state;
  const std::string dir = top.Path("board");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteWholeFile(dir + "/freq.txt", ThreeStations());
  WriteWholeFile(dir + "/freq.bak", "old\r\n");
  const InodeFlag immutable(dir + "/freq.bak", FS_IMMUTABLE_FL);
  if (!immutable.Missing.empty()) GTEST_SKIP() << "needs " << immutable.Missing;
  const auto run = [&](long nth) {
    RunOptions options;
    options.WorkingDirectory = dir;
    options.Environment["COMSPEC"] = std::nullopt;
    InjectFaults({.Calls = "openat", .Nth = nth, .Errno = "EINTR", .Path = "freq.bak"}, state,
                 options);
    return RunProgram(options);
  };
  const std::string told =
      "freqsort: error 75 in line 101: " + RealRoot(top) + "/board/freq.bak: is immutable\n";
  ASSERT_EQ(run(0).Errors, told);
  const long opens = ReadFaultOutcome(state).TotalCalls;
  ASSERT_GT(opens, 0);
  for (long nth = 1; nth <= opens; ++nth) {
    EXPECT_EQ(run(nth).Errors, told) << "open " << nth << " of " << opens << " interrupted";
    EXPECT_EQ(ReadFaultOutcome(state).Faults, 1);
  }
}

// A bad key is named by its list line, also in the longest list.
TEST(Trace, ABadKeyIsNamedByItsListLine) {
  WholeJob job;
  std::string list;
  for (int i = 1; i <= 32767; ++i)
    list += ListLine("Station", i == 4711 ? "1E400" : std::to_string(i)) + "\r\n";
  WriteWholeFile(job.dir.Path("freq.txt"), list);
  const RunResult result = job.Run();
  EXPECT_TRUE(result.Output.ends_with(TrapReport(6, 108)));
  EXPECT_EQ(result.Errors, "freqsort: error 6 in line 108: " + RealRoot(job.dir) +
                               "/freq.txt:4711: the key \"1E400\" is too large\n");
  EXPECT_EQ(job.List(), list);
}

// The bytes of a directory's name and of a key outside 0x20 to 0x7E are shown
// as \xHH: the line stays one line and sends no control sequence.
TEST(Trace, ControlAndHighBytesAreShownEscaped) {
  ScratchDir top;
  const std::string dir = top.Path(
      "board\n\x1b[2J\x9b"
      "1m");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string shown = RealRoot(top) + "/board\\x0A\\x1B[2J\\x9B1m";
  EXPECT_EQ(RunTraced(dir, -1, {}, [] {}).Errors,
            "freqsort: error 53 in line 100: " + shown + "/freq.txt: No such file or directory\n");
  const struct {
    std::string Key, Detail;
  } keys[] = {
      {"1E400\xe9\xff",
       "error 6 in line 108: " + shown + "/freq.txt:2: the key \"1E400\\xE9\\xFF\" is too large"},
      {"32768%\x80\x1b", "error 13 in line 108: " + shown +
                             "/freq.txt:2: the key \"32768%\\x80\\x1B\" has a type character "
                             "that its number does not suit"},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.Key);
    WriteWholeFile(dir + "/freq.txt",
                   ListLine("a", "1") + "\r\n" + ListLine("b", key.Key) + "\r\n");
    EXPECT_EQ(RunTraced(dir, -1, {}, [] {}).Errors, "freqsort: " + key.Detail + "\n");
  }
}

// A long path keeps its start and its end, and the line stays one line.
TEST(Trace, ALongPathIsShortened) {
  ScratchDir dir;
  std::string deep = dir.Root;
  for (int i = 0; i < 12; ++i) {
    deep += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  const std::string errors = RunTraced(deep, -1, {}, [] {}).Errors;
  EXPECT_TRUE(errors.starts_with("freqsort: error 53 in line 100: " + RealRoot(dir).substr(0, 20)))
      << errors;
  EXPECT_NE(errors.find("..."), std::string::npos);
  EXPECT_TRUE(errors.ends_with(std::string(40, 'l') + "/freq.txt: No such file or directory\n"))
      << errors;
  EXPECT_LT(errors.size(), 300u);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
}

}  // namespace
