// The error trap over whole runs: every failure a step of the job can meet on
// Linux, with the report's exact bytes, the files left behind and exit code 0;
// and the fatal report when the trap's own closing fails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

std::string Real(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// The bundled interpreter beside the program.
std::string Interpreter() {
  const std::string program = Real(FREQSORT_BIN);
  return program.substr(0, program.rfind('/')) + "/command.com";
}

// `count` lines of `width` characters each (keys descending from `count`),
// each ended by CR LF.
std::string Lines(int count, int width) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    std::string line = ListLine("Station " + std::to_string(i), std::to_string(count - i));
    line.resize(static_cast<size_t>(width), ' ');
    list += line + "\r\n";
  }
  return list;
}

// How freqsort stores and writes `lines` lines of a list made by Lines().
std::string Records(const std::string& list, int lines) {
  std::string out;
  size_t at = 0;
  for (int i = 0; i < lines; ++i) {
    const size_t end = list.find("\r\n", at);
    out += AsRecord(list.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

const std::string Unsorted = WithCrLf(
    {ListLine("Ridge", "146.520"), ListLine("CB 9", "27.255"), ListLine("GMRS", "462.550")});

struct World {
  ScratchDir dir, faultState;
  RunOptions options;
};

struct Case {
  const char* name;
  std::string list;                     // freq.txt; not made when empty
  std::function<void(World&)> arrange;  // anything else the case needs
  std::string report;                   // the whole redirected output after the screen texts
  bool screenShown;                     // whether the title and SORTING came before it
  std::function<void(const World&)> check;
  std::string detail = {};  // the line on standard error
};

void ExpectBackup(const World& world, const std::string& bytes) {
  EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.bak")), bytes);
}

std::vector<Case> Cases() {
  const std::string lines64 = Lines(10, 62);  // 8 lines fill a 512-byte block exactly
  const std::string lines80 = Lines(10, 78);
  const std::string lines20 = Lines(20, 78);
  std::vector<Case> cases;

  cases.push_back({"no list file", "", nullptr, TrapReport(53, 100), false,
                   [](const World& w) { EXPECT_FALSE(FileExists(w.dir.Path("freq.bak"))); }});
  cases.back().detail = "freqsort: error 53 in line 100: DIR/freq.txt: No such file or directory\n";
  cases.push_back({"list is a directory", "",
                   [](World& w) { mkdir(w.dir.Path("freq.txt").c_str(), 0755); },
                   TrapReport(75, 100), false,
                   [](const World& w) { EXPECT_FALSE(FileExists(w.dir.Path("freq.bak"))); }});
  cases.back().detail = "freqsort: error 75 in line 100: DIR/freq.txt: Is a directory\n";
  cases.push_back({"backup read-only", Unsorted,
                   [](World& w) {
                     WriteWholeFile(w.dir.Path("freq.bak"), "kept\r\n");
                     chmod(w.dir.Path("freq.bak").c_str(), 0444);
                   },
                   TrapReport(75, 101), false,
                   [](const World& w) { ExpectBackup(w, "kept\r\n"); }});
  cases.back().detail = "freqsort: error 75 in line 101: DIR/freq.bak: is read-only (mode 0444)\n";
  cases.push_back({"backup is a directory", Unsorted,
                   [](World& w) { mkdir(w.dir.Path("freq.bak").c_str(), 0755); },
                   TrapReport(75, 101), false, nullptr});
  cases.back().detail = "freqsort: error 75 in line 101: DIR/freq.bak: Is a directory\n";
  // The second read of the list refills the buffer: with 64-byte lines the end
  // test after line 8 makes it, with 80-byte lines the read of line 7 does. The
  // records still buffered for the backup reach it when the trap ends.
  cases.push_back({"read error at the end test", lines64,
                   [](World& w) {
                     InjectFaults({.Calls = "read", .Nth = 2, .Errno = "EIO", .Path = "freq.txt"},
                                  w.faultState, w.options);
                   },
                   TrapReport(57, 102), false,
                   [lines64](const World& w) { ExpectBackup(w, Records(lines64, 8)); }});
  cases.back().detail = "freqsort: error 57 in line 102: DIR/freq.txt: Input/output error\n";
  cases.push_back({"read error inside a line", lines80,
                   [](World& w) {
                     InjectFaults({.Calls = "read", .Nth = 2, .Errno = "EIO", .Path = "freq.txt"},
                                  w.faultState, w.options);
                   },
                   TrapReport(57, 103), false,
                   [lines80](const World& w) { ExpectBackup(w, Records(lines80, 6)); }});
  cases.back().detail = "freqsort: error 57 in line 103: DIR/freq.txt: Input/output error\n";
  cases.push_back(
      {"disk full in the load", lines20, [](World& w) { w.options.FileSizeLimit = 1024; },
       TrapReport(61, 104), false,
       [lines20](const World& w) { ExpectBackup(w, Records(lines20, 20).substr(0, 1024)); }});
  cases.back().detail =
      "freqsort: error 61 in line 104: DIR/freq.bak: File too large: the file-size limit "
      "of this run (ulimit -f) is 1024 bytes\n";
  // A limit off the block size stops a write part way: the short count is told
  // as the limit too, not as a full disk.
  cases.push_back(
      {"file-size limit within a block", lines20, [](World& w) { w.options.FileSizeLimit = 1000; },
       TrapReport(61, 104), false,
       [lines20](const World& w) { ExpectBackup(w, Records(lines20, 20).substr(0, 1000)); }});
  cases.back().detail =
      "freqsort: error 61 in line 104: DIR/freq.bak: File too large: the file-size limit "
      "of this run (ulimit -f) is 1000 bytes\n";
  cases.push_back({"key too large", WithCrLf({ListLine("a", "1"), ListLine("b", "1E400")}), nullptr,
                   "|\r\n" + TrapReport(6, 108), true, nullptr});
  cases.back().detail =
      "freqsort: error 6 in line 108: DIR/freq.txt:2: the key \"1E400\" is too large\n";
  cases.push_back({"key with a type character it does not suit",
                   WithCrLf({ListLine("a", "32768%"), ListLine("b", "1")}), nullptr,
                   "|\r\n" + TrapReport(13, 108), true, nullptr});
  cases.back().detail =
      "freqsort: error 13 in line 108: DIR/freq.txt:1: the key \"32768%\" has a type character "
      "that its number does not suit\n";
  // The final write rewrites what the load wrote, so a size limit cannot stop
  // one and not the other: the disk fills up at the final write's second block.
  cases.push_back({"disk full in the final write", lines20,
                   [](World& w) {
                     // The load writes three blocks and the rest at the close.
                     InjectFaults(
                         {.Calls = "write", .Nth = 4 + 2, .Errno = "ENOSPC", .Path = "freq.bak"},
                         w.faultState, w.options);
                   },
                   std::string(), true, nullptr});
  cases.back().detail = "freqsort: error 61 in line 109: DIR/freq.bak: No space left on device\n";
  {
    std::string spinner;
    const char phases[] = {'|', '/', '-', '\\'};
    for (int pass = 0; pass < 19; ++pass) spinner += std::string(1, phases[pass % 4]) + "\r\n";
    cases.back().report = spinner + TrapReport(61, 109);
    std::string sorted;
    for (int i = 19; i >= 0; --i)
      sorted += Records(lines20, 20).substr(static_cast<size_t>(i) * 80, 80);
    cases.back().check = [sorted](const World& w) { ExpectBackup(w, sorted.substr(0, 512)); };
  }
  const std::string sorted = Records(Unsorted, 3).substr(80, 80) +
                             Records(Unsorted, 3).substr(0, 80) +
                             Records(Unsorted, 3).substr(160, 80);
  cases.push_back({"no command interpreter", Unsorted,
                   [](World& w) { w.options.Environment["COMSPEC"] = w.dir.Path("missing"); },
                   "|\r\n/\r\n" + TrapReport(5, 3), true,
                   [sorted](const World& w) { ExpectBackup(w, sorted); }});
  cases.back().detail =
      "freqsort: error 5 in line 3: DIR/missing: the command interpreter cannot be started: No "
      "such file or directory\n";
  // Without its own directory (no /proc) the program has no default
  // interpreter, and never takes one from the current directory.
  cases.push_back({"program's directory unknown", Unsorted,
                   [](World& w) {
                     w.options.Environment["COMSPEC"] = std::nullopt;
                     const std::string stranger = w.dir.Path("COMMAND.COM");
                     WriteWholeFile(stranger, "#!/bin/sh\necho ran > ran.txt\n");
                     chmod(stranger.c_str(), 0755);
                     InjectFaults({.Calls = "readlink", .Nth = 1, .Path = "/proc/self/exe"},
                                  w.faultState, w.options);
                   },
                   "|\r\n/\r\n" + TrapReport(5, 3), true,
                   [sorted](const World& w) {
                     ExpectBackup(w, sorted);
                     EXPECT_FALSE(FileExists(w.dir.Path("ran.txt")));
                   }});
  cases.back().detail =
      "freqsort: error 5 in line 3: COMSPEC is not set, and no command.com stands in the program's "
      "own directory\n";
  // An empty COMSPEC names no interpreter: nothing is started, and the line
  // does not say it is unset.
  cases.push_back({"COMSPEC empty", Unsorted,
                   [](World& w) { w.options.Environment["COMSPEC"] = ""; },
                   "|\r\n/\r\n" + TrapReport(5, 3), true,
                   [sorted](const World& w) { ExpectBackup(w, sorted); }});
  cases.back().detail =
      "freqsort: error 5 in line 3: COMSPEC is set but empty: it names no command interpreter\n";
  // The start of the interpreter fails: for want of memory or of a process 7,
  // for any other reason 5.
  const struct {
    const char* name;
    const char* errnoName;
    int number;
    const char* message;
  } startFailures[] = {
      {"no memory to start the interpreter", "ENOMEM", 7, "Cannot allocate memory"},
      {"no process for the interpreter", "EAGAIN", 7, "Resource temporarily unavailable"},
      {"interpreter gone", "ENOENT", 5, "No such file or directory"},
      {"interpreter not executable", "EACCES", 5, "Permission denied"},
      {"interpreter not a program", "ENOEXEC", 5, "Exec format error"},
      {"command too long for the system", "E2BIG", 5, "Argument list too long"}};
  for (const auto& failure : startFailures) {
    const std::string errnoName = failure.errnoName;
    cases.push_back({failure.name, Unsorted,
                     [errnoName](World& w) {
                       InjectFaults(
                           {.Calls = "posix_spawn", .Nth = 1, .Errno = errnoName, .Path = ""},
                           w.faultState, w.options);
                     },
                     "|\r\n/\r\n" + TrapReport(failure.number, 3), true,
                     [sorted](const World& w) { ExpectBackup(w, sorted); }});
    cases.back().detail = "freqsort: error " + std::to_string(failure.number) +
                          " in line 3: " + Interpreter() +
                          ": the command interpreter cannot be started: " + failure.message + "\n";
  }
  // A call on one of the files fails: the list's open (100), the backup's
  // first open (101) and the load's reads and writes (102 to 104), its second
  // open and the sorted list's write (109). The errno gives the number.
  const struct {
    const char* name;
    const char* calls;
    long nth;
    const char* errnoName;
    const char* file;
    int number, line;
    const char* message;
  } fileFailures[] = {
      {"the list's open meets a disk fault", "openat", 1, "EIO", "freq.txt", 57, 100,
       "Input/output error"},
      {"the list is busy", "openat", 1, "ETXTBSY", "freq.txt", 70, 100, "Text file busy"},
      {"the list's medium is gone", "openat", 1, "ENOMEDIUM", "freq.txt", 71, 100,
       "No medium found"},
      {"no memory to open the backup", "openat", 1, "ENOMEM", "freq.bak", 7, 101,
       "Cannot allocate memory"},
      {"no file handle for the backup", "openat", 1, "EMFILE", "freq.bak", 67, 101,
       "Too many open files"},
      {"the backup not found while made", "openat", 1, "ENOENT", "freq.bak", 53, 101,
       "No such file or directory"},
      {"the backup's path cannot be followed", "openat", 1, "ENOTDIR", "freq.bak", 76, 101,
       "Not a directory"},
      {"the backup on a read-only file system", "openat", 1, "EROFS", "freq.bak", 70, 101,
       "Read-only file system"},
      {"the backup a device that is not there", "openat", 1, "ENXIO", "freq.bak", 68, 101,
       "No such device or address"},
      {"the backup's open meets a disk fault", "openat", 1, "EIO", "freq.bak", 57, 101,
       "Input/output error"},
      {"the list's read refused", "read", 1, "EACCES", "freq.txt", 75, 102, "Permission denied"},
      {"the loaded list's write meets a disk fault", "write", 1, "EIO", "freq.bak", 25, 104,
       "Input/output error"},
      {"the loaded list's write refused", "write", 1, "EPERM", "freq.bak", 75, 104,
       "Operation not permitted"},
      {"the backup's close after the load fails", "close", 1, "EIO", "freq.bak", 57, 104,
       "Input/output error"},
      {"no memory to open the sorted list", "openat", 2, "ENOMEM", "freq.bak", 7, 109,
       "Cannot allocate memory"},
      {"no directory entry for the sorted list", "openat", 2, "ENOSPC", "freq.bak", 67, 109,
       "No space left on device"},
      {"the sorted list not found while made", "openat", 2, "ENOENT", "freq.bak", 53, 109,
       "No such file or directory"},
      {"the sorted list's path too long", "openat", 2, "ENAMETOOLONG", "freq.bak", 76, 109,
       "File name too long"},
      {"the sorted list's open refused", "openat", 2, "EACCES", "freq.bak", 75, 109,
       "is not writable by this user (owner root, mode 0644)"},
      {"the sorted list's medium of another type", "openat", 2, "EMEDIUMTYPE", "freq.bak", 72, 109,
       "Wrong medium type"},
      {"the sorted list's write meets a disk fault", "write", 2, "EIO", "freq.bak", 25, 109,
       "Input/output error"},
      {"the sorted list's close fails", "close", 2, "EIO", "freq.bak", 57, 109,
       "Input/output error"},
  };
  for (const auto& failure : fileFailures) {
    const FaultPlan plan{.Calls = failure.calls,
                         .Nth = failure.nth,
                         .Errno = failure.errnoName,
                         .Path = failure.file};
    const bool shown = failure.line == 109;
    cases.push_back({failure.name, Unsorted,
                     [plan](World& w) {
                       chmod(w.dir.Path("freq.txt").c_str(), 0644);  // the backup's mode
                       InjectFaults(plan, w.faultState, w.options);
                     },
                     (shown ? "|\r\n/\r\n" : "") + TrapReport(failure.number, failure.line), shown,
                     nullptr});
    cases.back().detail = "freqsort: error " + std::to_string(failure.number) + " in line " +
                          std::to_string(failure.line) + ": DIR/" + failure.file + ": " +
                          failure.message + "\n";
  }
  // A read refused inside a line (the second block of 80-byte lines).
  cases.push_back({"the list's read refused inside a line", lines80,
                   [](World& w) {
                     InjectFaults(
                         {.Calls = "read", .Nth = 2, .Errno = "EACCES", .Path = "freq.txt"},
                         w.faultState, w.options);
                   },
                   TrapReport(75, 103), false,
                   [lines80](const World& w) { ExpectBackup(w, Records(lines80, 6)); }});
  cases.back().detail = "freqsort: error 75 in line 103: DIR/freq.txt: Permission denied\n";
  // The read past a Ctrl-Z, which looks for text after it, fails in the
  // padding's second block: a read error of the end test.
  const std::string padded = "l1\r\n\x1a" + std::string(600, ' ') + "x";
  cases.push_back({"read error in the padding after a Ctrl-Z", padded,
                   [](World& w) {
                     InjectFaults({.Calls = "read", .Nth = 2, .Errno = "EIO", .Path = "freq.txt"},
                                  w.faultState, w.options);
                   },
                   TrapReport(57, 102), false,
                   [](const World& w) { ExpectBackup(w, AsRecord("l1")); }});
  cases.back().detail = "freqsort: error 57 in line 102: DIR/freq.txt: Input/output error\n";
  // The count of lines overflows at the 32,768th.
  std::string longest;
  for (int i = 0; i < 32768; ++i) longest += "l\r\n";
  cases.push_back({"a list of 32,768 lines", longest, nullptr, TrapReport(6, 102), false, nullptr});
  cases.back().detail =
      "freqsort: error 6 in line 102: DIR/freq.txt:32768: the list has more than 32,767 lines\n";
  // Another run holds the directory: nothing is touched.
  cases.push_back({"the directory locked by another run", Unsorted,
                   [](World& w) {
                     const int held = open(w.dir.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                     EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);  // held to the test's end
                   },
                   TrapReport(70, 100), false,
                   [](const World& w) { EXPECT_FALSE(FileExists(w.dir.Path("freq.bak"))); }});
  cases.back().detail =
      "freqsort: error 70 in line 100: DIR/freq.txt: its directory is locked by another run of "
      "freqsort or another program (lslocks names it)\n";
  return cases;
}

TEST(ErrorTrap, EveryFailureEndsTheJobWithItsReport) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    World world;
    world.options.WorkingDirectory = world.dir.Root;
    if (!c.list.empty()) WriteWholeFile(world.dir.Path("freq.txt"), c.list);
    if (c.arrange) c.arrange(world);
    const RunResult result = RunProgram(world.options);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Output, (c.screenShown ? ScreenPreamble() : "") + c.report);
    // The line on standard error: the report's number and line, the file
    // concerned and why; "DIR" stands for the scratch directory.
    const std::string detail =
        std::regex_replace(c.detail, std::regex("DIR"), Real(world.dir.Root));
    EXPECT_EQ(result.Errors, detail);
    // Nothing before the copy-back touches the list.
    if (!c.list.empty()) {
      EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.txt")), c.list);
    }
    if (c.check) c.check(world);
  }
}

// The trap's own end fails: a read error leaves six records in the backup's
// buffer, and a file-size limit stops their write-out when the trap closes the
// channel. The fatal report follows the three lines; with the output
// redirected there is no key prompt and no wait.
TEST(ErrorTrap, AFailureInsideTheTrapGivesTheFatalReport) {
  World world;
  world.options.WorkingDirectory = world.dir.Root;
  const std::string list = Lines(10, 78);
  WriteWholeFile(world.dir.Path("freq.txt"), list);
  InjectFaults({.Calls = "read", .Nth = 2, .Errno = "EIO", .Path = "freq.txt"}, world.faultState,
               world.options);
  world.options.FileSizeLimit = 100;
  world.options.TimeoutSeconds = 20;
  const RunResult result = RunProgram(world.options);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(
      result.Output,
      TrapReport(57, 103) + "\r\nDisk full in line 3 of module FREQSORT at address 0002:0003\r\n");
  EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.bak")), Records(list, 6).substr(0, 100));
  EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.txt")), list);
  // A line for each report, in their order.
  const std::string dir = Real(world.dir.Root);
  EXPECT_EQ(result.Errors,
            "freqsort: error 57 in line 103: " + dir +
                "/freq.txt: Input/output error\nfreqsort: error 61 in line 3: " + dir +
                "/freq.bak: File too large: the file-size limit of this run "
                "(ulimit -f) is 100 bytes\n");
}

// Two channels fail to close at the trap's end: the list's close fails, and
// the backup's write-out meets the file-size limit. Each gets a fatal report of
// its own, in the order the channels are closed, and --exit-status gives the
// last one's number.
TEST(ErrorTrap, EachChannelThatFailsToCloseGetsItsOwnFatalReport) {
  World world;
  world.options.WorkingDirectory = world.dir.Root;
  world.options.Arguments = {"--exit-status"};
  const std::string list = Lines(10, 78);
  WriteWholeFile(world.dir.Path("freq.txt"), list);
  InjectFaults(
      {.Calls = "read,close", .Nth = 2, .Errno = "EIO", .Persist = true, .Path = "freq.txt"},
      world.faultState, world.options);
  world.options.FileSizeLimit = 100;
  world.options.TimeoutSeconds = 20;
  const RunResult result = RunProgram(world.options);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Output,
            TrapReport(57, 103) +
                "\r\nDevice I/O error in line 3 of module FREQSORT at address 0002:0003\r\n"
                "\r\nDisk full in line 3 of module FREQSORT at address 0002:0003\r\n");
  EXPECT_EQ(result.ExitCode, 61);
  EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.txt")), list);
}

}  // namespace
