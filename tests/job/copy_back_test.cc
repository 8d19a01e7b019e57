// The copy-back is judged by what freq.txt holds once the interpreter has
// ended: when it is not the sorted list, byte for byte, the run reports 75 at
// line 3, with freq.bak holding the sorted list and freq.txt as the
// interpreter left it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();
const std::string Screen = ScreenPreamble() + "|\r\n/\r\n";
const std::string Failed = Screen + TrapReport(75, 3);

RunOptions JobIn(const ScratchDir& dir) {
  RunOptions options = ::JobIn(dir.Root);
  options.TimeoutSeconds = 30;
  return options;
}

// A COMSPEC program that runs `body` as a shell script and exits 0.
std::string Interpreter(const ScratchDir& dir, const std::string& body) {
  const std::string script = dir.Path("interpreter.sh");
  WriteWholeFile(script, "#!/bin/sh\n" + body + "\nexit 0\n");
  chmod(script.c_str(), 0755);
  return script;
}

// Every way the copy can leave freq.txt other than the sorted list, while the
// interpreter says nothing or says success: each is 75 at 3.
TEST(CopyBackCheck, AListThatIsNotTheSortedListAfterTheCopyIsReported75At3) {
  struct Case {
    const char* Name;
    const char* Script;  // the interpreter's body; "" for the bundled command.com
    std::string Left;    // what freq.txt holds afterwards
  };
  const Case cases[] = {
      {"exits 0 without copying", ":", Unsorted},
      {"copies all but the last byte", "head -c -1 freq.bak > freq.txt", Sorted.substr(0, 239)},
      {"copies and adds a line", "{ cat freq.bak; printf 'x\\r\\n'; } > freq.txt",
       Sorted + "x\r\n"},
      {"copies a record changed", "sed 's/Ridge/Ridgf/' freq.bak > freq.txt",
       Sorted.substr(0, 80) + "Ridgf" + Sorted.substr(85)},
      {"copies and changes the last column of the first line",
       "cp freq.bak freq.txt; printf Z | dd of=freq.txt bs=1 seek=77 conv=notrunc 2>/dev/null",
       Sorted.substr(0, 77) + "Z" + Sorted.substr(78)},
      {"empties the list", ": > freq.txt", ""},
      {"removes the list", "rm freq.txt", ""},
      {"leaves a directory in its place", "rm freq.txt; mkdir freq.txt", ""},
      // The sorted list, but in a directory the job did not lock.
      {"moves the list into another directory",
       "mkdir other; cp freq.bak other/freq.txt; rm freq.txt; ln -s other/freq.txt freq.txt",
       Sorted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    RunOptions options = JobIn(dir);
    options.Environment["COMSPEC"] = Interpreter(dir, c.Script);
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Failed);
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.bak")), Sorted);
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), c.Left);
  }
}

// A longer list, read back in more than one block: one byte changed anywhere,
// also at either side of a 64 KiB boundary or in a line end there, is found.
TEST(CopyBackCheck, AByteChangedAnywhereInALongListIsFound) {
  std::string list;
  for (int i = 0; i < 1000; ++i)
    list += AsRecord(ListLine("Station " + std::to_string(i), std::to_string(i + 1)));
  // Line 820 (from 1) starts at 65520: its column 78 is at 65597, its CR at 65598.
  for (const long offset : {0L, 65535L, 65536L, 65597L, 65598L, 65599L, 79999L}) {
    SCOPED_TRACE(offset);
    ScratchDir dir;
    WriteWholeFile(dir.Path("freq.txt"), list);
    RunOptions options = JobIn(dir);
    options.Environment["COMSPEC"] = Interpreter(
        dir, "cp freq.bak freq.txt; printf Z | dd of=freq.txt bs=1 seek=" + std::to_string(offset) +
                 " conv=notrunc 2>/dev/null");
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.Output.substr(run.Output.size() - TrapReport(75, 3).size()), TrapReport(75, 3));
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.bak")), list);
  }
}

// An interpreter that copies exactly is a complete run, whatever it says.
TEST(CopyBackCheck, AnExactCopyEndsTheRunAsAlwaysWhateverTheInterpreterExitsWith) {
  for (const char* status : {"0", "1"}) {
    SCOPED_TRACE(status);
    ScratchDir dir;
    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    RunOptions options = JobIn(dir);
    options.Environment["COMSPEC"] =
        Interpreter(dir, std::string("cp freq.bak freq.txt; exit ") + status);
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.Output, Screen);
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Sorted);
  }
}

// The bundled command.com refuses an immutable list (a read-only one: the job
// tests): the refusal is reported, and the list is as it was.
TEST(CopyBackCheck, AnImmutableListIsReported75At3AndKept) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.txt"), Unsorted);
  const std::string list = dir.Path("freq.txt");
  if (std::system(("chattr +i '" + list + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "chattr +i is not allowed on the scratch file system";
  const RunResult run = RunProgram(JobIn(dir));
  std::system(("chattr -i '" + list + "'").c_str());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, Failed);
  EXPECT_EQ(ReadWholeFile(list), Unsorted);
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.bak")), Sorted);
}

// The check's own calls failing: whichever fails, the run reports 75 at 3,
// also where a failed call could never have been a copy that went wrong.
TEST(CopyBackCheck, AFailedCallOfTheCheckIs75At3) {
  struct Case {
    const char* Calls;
    const char* Errno;
    const char* Path;
  };
  // The interpreter copies with cp, so the only calls on freq.txt that the
  // program makes after the copy are those of the check.
  const Case cases[] = {
      {"read", "EIO", "freq.txt"},      {"read", "ENOMEM", "freq.txt"},
      {"openat", "EACCES", "freq.txt"}, {"fstat", "EIO", "freq.txt"},
      {"close", "EIO", "freq.txt"},     {"fstatat", "ENOMEM", "freq.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Calls) + " " + c.Errno);
    ScratchDir dir, state;
    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    RunOptions options = JobIn(dir);
    options.Environment["COMSPEC"] = Interpreter(dir, "cp freq.bak freq.txt");
    // Count only the calls after the copy: the list's open and reads of the
    // load come first and are counted, so the fault is the last such call.
    RunOptions counting = options;
    InjectFaults({.Calls = c.Calls, .Nth = 0, .Errno = c.Errno, .Path = c.Path}, state, counting);
    ASSERT_EQ(RunProgram(counting).Output, Screen);
    const long calls = ReadFaultOutcome(state).TotalCalls;
    ASSERT_GT(calls, 0);

    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    InjectFaults({.Calls = c.Calls, .Nth = calls, .Errno = c.Errno, .Path = c.Path}, state,
                 options);
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.Output, Failed);
    EXPECT_EQ(ReadFaultOutcome(state).Faults, 1);
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Sorted);  // the copy itself went through
  }
}

}  // namespace
