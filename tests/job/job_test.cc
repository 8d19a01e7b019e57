// Whole runs of freqsort in a scratch directory: what it leaves in freq.txt and
// freq.bak, what it writes to a redirected standard output, and its exit code.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();

TEST(Job, SortsTheListAndLeavesTheSameListInBothFiles) {
  WholeJob job;
  WriteWholeFile(job.dir.Path("freq.txt"), Unsorted);
  RunResult result = job.Run();
  EXPECT_EQ(result.Output, SortedRunOutput(3));
  EXPECT_EQ(job.List(), Sorted);
  EXPECT_EQ(job.Backup(), Sorted);
}

TEST(Job, NoListFileReportsAndTouchesNoBackup) {
  WholeJob job;
  EXPECT_EQ(job.Run().Output, TrapReport(53, 100));
  EXPECT_FALSE(FileExists(job.dir.Path("freq.bak")));

  WriteWholeFile(job.dir.Path("freq.bak"), "old backup\r\n");
  EXPECT_EQ(job.Run().Output, TrapReport(53, 100));
  EXPECT_EQ(job.Backup(), "old backup\r\n");
}

TEST(Job, ListsWithoutRecordsLeaveBothFilesEmpty) {
  // A Ctrl-Z followed only by padding ends the list as the physical end does.
  for (const std::string& list : {std::string(), std::string("\x1a\r\n\x1a")}) {
    WholeJob job;
    WriteWholeFile(job.dir.Path("freq.txt"), list);
    WriteWholeFile(job.dir.Path("freq.bak"), "an older backup that is longer\r\n");
    EXPECT_EQ(job.Run().Output, ScreenPreamble());
    EXPECT_EQ(job.Backup(), "");
    EXPECT_EQ(job.List(), "");
  }
}

TEST(Job, OneRecordIsWrittenAsOneLineOf78Characters) {
  WholeJob job;
  WriteWholeFile(job.dir.Path("freq.txt"), "Lone station");
  EXPECT_EQ(job.Run().Output, ScreenPreamble());
  EXPECT_EQ(job.List(), AsRecord("Lone station"));
  EXPECT_EQ(job.Backup(), AsRecord("Lone station"));
}

TEST(Job, UpperCaseListFileIsFoundAndReplaced) {
  WholeJob job;
  WriteWholeFile(job.dir.Path("FREQ.TXT"), Unsorted);
  job.Run();
  EXPECT_EQ(ReadWholeFile(job.dir.Path("FREQ.TXT")), Sorted);
  EXPECT_FALSE(FileExists(job.dir.Path("freq.txt")));
  EXPECT_EQ(job.Backup(), Sorted);
}

TEST(Job, WithoutComspecTheInterpreterBesideTheProgramCopies) {
  WholeJob job;
  WriteWholeFile(job.dir.Path("freq.txt"), Unsorted);
  job.Run();
  EXPECT_EQ(job.List(), Sorted);
}

// Without /proc/self/exe the program's own directory is unknown: the copy-back
// stops with 5, and no COMMAND.COM is taken from the directory the job runs in.
TEST(Job, WithoutItsOwnDirectoryNoInterpreterIsTakenFromTheCurrentOne) {
  WholeJob job;
  ScratchDir state;
  const std::string planted = job.dir.Path("COMMAND.COM");
  WriteWholeFile(planted, "#!/bin/sh\ntouch ran\n");
  chmod(planted.c_str(), 0755);
  WriteWholeFile(job.dir.Path("freq.txt"), Unsorted);
  InjectFaults(
      {.Calls = "readlink", .Nth = 1, .Errno = "ENOENT", .Persist = true, .Path = "/proc/self/exe"},
      state, job.options);
  EXPECT_EQ(job.Run().Output, SortedRunOutput(3) + TrapReport(5, 3));
  EXPECT_FALSE(FileExists(job.dir.Path("ran")));
  EXPECT_EQ(job.List(), Unsorted);
  EXPECT_EQ(job.Backup(), Sorted);
  EXPECT_GT(ReadFaultOutcome(state).Faults, 0);
}

// Beside the program, command.com and COMMAND.COM are two names for one: the
// name is ambiguous, neither is started, and the copy-back stops with 5.
TEST(Job, TwoInterpretersBesideTheProgramAreNeitherStarted) {
  WholeJob job;
  ScratchDir programs;
  job.options.Program = programs.Path("freqsort");
  WriteWholeFile(job.options.Program, ReadWholeFile(FREQSORT_BIN));
  WriteWholeFile(programs.Path("command.com"), ReadWholeFile(COMMAND_COM_BIN));
  const std::string impostor = programs.Path("COMMAND.COM");
  WriteWholeFile(impostor, "#!/bin/sh\ntouch ran\n");
  for (const std::string& program : {job.options.Program, programs.Path("command.com"), impostor})
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  WriteWholeFile(job.dir.Path("freq.txt"), Unsorted);
  EXPECT_EQ(job.Run().Output, SortedRunOutput(3) + TrapReport(5, 3));
  EXPECT_FALSE(FileExists(job.dir.Path("ran")));
  EXPECT_EQ(job.List(), Unsorted);
  EXPECT_EQ(job.Backup(), Sorted);
}

TEST(Job, TheInterpreterGetsSlashCAndTheCopyCommandUnchanged) {
  WholeJob job;
  const std::string script = job.dir.Path("interpreter.sh");
  WriteWholeFile(script,
                 "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n");
  chmod(script.c_str(), 0755);
  job.options.Environment["COMSPEC"] = script;
  WriteWholeFile(job.dir.Path("freq.txt"), Unsorted);
  // It copies nothing: the list is kept, and that is reported.
  EXPECT_EQ(job.Run().Output, SortedRunOutput(3) + TrapReport(75, 3));
  EXPECT_EQ(ReadWholeFile(job.dir.Path("args.txt")), "[/C]\n[COPY FREQ.BAK FREQ.TXT > NUL]\n");
  EXPECT_EQ(job.List(), Unsorted);
}

// The interpreter runs with the signal handling the job was started with:
// under nohup a hangup stays ignored, and the signals freqsort itself ignores
// (a file-size limit, a closed pipe) have their usual effect again.
TEST(Job, TheInterpreterGetsTheSignalHandlingOfTheStart) {
  WholeJob job;
  const std::string script = job.dir.Path("interpreter.sh");
  WriteWholeFile(script, "#!/bin/sh\ngrep SigIgn /proc/$$/status > ignored.txt\n");
  chmod(script.c_str(), 0755);
  job.options.Environment["COMSPEC"] = script;
  job.options.Environment["FREQSORT"] = FREQSORT_BIN;
  job.options.Program = "/bin/sh";
  job.options.Arguments = {"-c", "trap '' HUP; exec \"$FREQSORT\""};
  WriteWholeFile(job.dir.Path("freq.txt"), Unsorted);
  job.Run();
  const std::string line = ReadWholeFile(job.dir.Path("ignored.txt"));
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_TRUE(ignored & (1ull << (SIGHUP - 1)));
  EXPECT_FALSE(ignored & (1ull << (SIGPIPE - 1)));
  EXPECT_FALSE(ignored & (1ull << (SIGXFSZ - 1)));
}

// The copy back refuses a read-only list: the run says so with 75 at 3, the
// list is as it was and the backup holds the sorted list.
TEST(Job, ReadOnlyListIsKeptAndItsCopyBackReported) {
  WholeJob job;
  WriteWholeFile(job.dir.Path("freq.txt"), Unsorted);
  chmod(job.dir.Path("freq.txt").c_str(), 0444);
  EXPECT_EQ(job.Run().Output, SortedRunOutput(3) + TrapReport(75, 3));
  EXPECT_EQ(job.List(), Unsorted);
  EXPECT_EQ(job.Backup(), Sorted);
}

// A list of `count` records of 80 bytes each, keys in descending order.
std::string DescendingList(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    list += AsRecord(ListLine("Station " + std::to_string(i), std::to_string(count - i)));
  }
  return list;
}

// A full disk, made real with a file-size limit: the backup keeps exactly what
// the 512-byte flushes wrote before the fault.
TEST(Job, FullDiskDuringTheLoadReports61At104) {
  struct Case {
    int records;
    long limit;
    size_t backupBytes;
  };
  // 20 records: the third flush meets the limit. 7 records: the only flush
  // fits, the close of the backup writes the rest and meets it.
  for (const Case& c : {Case{20, 1024, 1024}, Case{7, 512, 512}, Case{7, 530, 530}}) {
    WholeJob job;
    const std::string list = DescendingList(c.records);
    WriteWholeFile(job.dir.Path("freq.txt"), list);
    job.options.FileSizeLimit = c.limit;
    EXPECT_EQ(job.Run().Output, TrapReport(61, 104)) << c.records << " records, limit " << c.limit;
    EXPECT_EQ(job.Backup(), list.substr(0, c.backupBytes));
    EXPECT_EQ(job.List(), list);
  }
}

TEST(Job, The32768thLineOverflowsTheCountAndKeepsTheList) {
  WholeJob job;
  std::string list;
  for (int i = 0; i < 32767; ++i) list += "x\r\n";
  WriteWholeFile(job.dir.Path("freq.txt"), list);
  EXPECT_EQ(job.Run().Output, SortedRunOutput(32767));
  EXPECT_EQ(job.List().size(), 32767u * 80);

  list += "one line too many\r\n";
  WriteWholeFile(job.dir.Path("freq.txt"), list);
  EXPECT_EQ(job.Run().Output, TrapReport(6, 102));
  EXPECT_EQ(job.List(), list);
  EXPECT_EQ(job.Backup().size(), 32767u * 80);
}

// A list saved with LF line ends sorts like the same list with CR LF: 32,767
// stations with the keys 0 to 32,766 in a scrambled order.
TEST(Job, A32767LineLfListSortsLikeTheSameListWithCrLf) {
  constexpr int Count = 32767;
  std::vector<std::string> lines(Count), sortedLines(Count);
  for (int i = 0; i < Count; ++i) {
    const int key = static_cast<int>((i * 7919L) % Count);  // 7919 and 32,767 share no factor
    lines[i] = ListLine("Station " + std::to_string(i), std::to_string(key) + ".000");
    sortedLines[key] = lines[i];
  }
  std::string sorted;
  for (const std::string& line : sortedLines) sorted += AsRecord(line);

  for (const char* lineEnd : {"\n", "\r\n"}) {
    WholeJob job;
    std::string list;
    for (const std::string& line : lines) list += line + lineEnd;
    WriteWholeFile(job.dir.Path("freq.txt"), list);
    EXPECT_EQ(job.Run().Output, SortedRunOutput(Count));
    EXPECT_EQ(job.List(), sorted) << (lineEnd[0] == '\n' ? "LF" : "CR LF") << " list";
    EXPECT_EQ(job.Backup(), sorted);
  }
}

// An entry with LFs and an LF CR inside it, as an editor on Linux can leave one
// in a CR LF list: each of them ends a line there, the LF CR with an empty line
// between its two ends, and the entry's last LF before the list's CR LF ends an
// empty line too. The pieces hold no key and sort first; a second run, on
// what the first wrote, leaves the same files.
TEST(Job, EntryWithLfsInsideIsCutIntoLinesAndASecondRunKeepsThem) {
  WholeJob job;
  const std::string low = ListLine("Low\nband\n\rbeacon", "1.800    ") + "\n";
  const std::string beacon = low.substr(low.find("beacon"), low.size() - 1 - low.find("beacon"));
  const std::string cb = ListLine("CB Channel 9", "27.255");
  const std::string ridge = ListLine("Ridge Repeater", "146.520");
  WriteWholeFile(job.dir.Path("freq.txt"), WithCrLf({ridge, low, cb}));
  const std::string sorted = AsRecord("Low") + AsRecord("band") + AsRecord("") + AsRecord(beacon) +
                             AsRecord("") + AsRecord(cb) + AsRecord(ridge);
  for (int run = 1; run <= 2; ++run) {
    EXPECT_EQ(job.Run().Output, SortedRunOutput(7)) << "run " << run;
    EXPECT_EQ(job.List(), sorted) << "run " << run;
    EXPECT_EQ(job.Backup(), sorted) << "run " << run;
  }
}

// A 100 MB line is read through the 512-byte buffer and cut to 78 characters:
// the program's peak memory does not grow with the line.
TEST(Job, AHundredMegabyteLineIsReadInBoundedMemory) {
  WholeJob job;
  WriteWholeFile(job.dir.Path("freq.txt"), "short\r\nnext\r\n");
  const long small = job.Run().MaxResidentKilobytes;

  // Written a megabyte at a time: the child's peak memory counts what it
  // shared with this process before it started the program.
  const std::string head = ListLine("Long line", "7");
  {
    std::ofstream out(job.dir.Path("freq.txt"), std::ios::binary);
    const std::string megabyte(1 << 20, 'y');
    out << head;
    for (int i = 0; i < 100; ++i) out << megabyte;
    out << "\r\nnext\r\n";
  }
  RunResult result = job.Run();
  EXPECT_LT(result.MaxResidentKilobytes - small, 16 * 1024) << "peak memory grew with the line";
  EXPECT_EQ(job.Backup(), AsRecord("next") + AsRecord(head + "yyyyyyyyy"));
}

}  // namespace
