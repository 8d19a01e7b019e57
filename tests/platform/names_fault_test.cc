// Names matched without regard to case when the directory cannot be listed:
// neither program may then use the name as written, which would make a second
// file beside one that differs only in case (and the copy-back would take the
// wrong backup, or write a list that nothing reads).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

std::set<std::string> Entries(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root))
    names.insert(entry.path().filename().string());
  return names;
}

const std::string List = WithCrLf({ListLine("Ridge", "146.520"), ListLine("CB 9", "27.255")});
const std::string OldBackup = AsRecord(ListLine("Last night", "1"));

// Both ways the listing can fail: the directory does not open, or reading it does.
class FailedListing : public testing::TestWithParam<const char*> {};

// The backup is on disk as FREQ.BAK from an older machine, and looking it up
// fails: the job stops at the backup's open instead of creating freq.bak, so the
// copy-back never puts last night's FREQ.BAK over the list.
TEST_P(FailedListing, FreqsortDoesNotCreateASecondBackup) {
  ScratchDir dir, state;
  WriteWholeFile(dir.Path("freq.txt"), List);
  WriteWholeFile(dir.Path("FREQ.BAK"), OldBackup);
  RunOptions options;
  options.WorkingDirectory = dir.Root;
  options.Environment["COMSPEC"] = std::nullopt;
  // freq.txt is found by its own name; the only listings are the backup's.
  InjectFaults({.Calls = GetParam(), .Nth = 1, .Errno = "EIO", .Persist = true, .Path = ""}, state,
               options);
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, TrapReport(57, 101));
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), List);
  EXPECT_EQ(ReadWholeFile(dir.Path("FREQ.BAK")), OldBackup);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"freq.txt", "FREQ.BAK"}));
  EXPECT_GT(ReadFaultOutcome(state).Faults, 0);
}

// The destination's lookup fails: the copy fails and leaves freq.txt as it was,
// with no FREQ.TXT beside it.
TEST_P(FailedListing, CopyDoesNotCreateASecondDestination) {
  ScratchDir dir, state;
  WriteWholeFile(dir.Path("freq.txt"), List);
  WriteWholeFile(dir.Path("freq.bak"), OldBackup);
  RunOptions options;
  options.Program = COMMAND_COM_BIN;
  // The source is named as it is on disk; only the destination needs a listing.
  options.Arguments = {"/C", "COPY freq.bak FREQ.TXT"};
  options.WorkingDirectory = dir.Root;
  InjectFaults({.Calls = GetParam(), .Nth = 1, .Errno = "EIO", .Path = ""}, state, options);
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Output, "Copy failed: Input/output error\r\n");
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), List);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"freq.txt", "freq.bak"}));
  EXPECT_EQ(ReadFaultOutcome(state).Faults, 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedListing, testing::Values("opendir", "readdir"));

}  // namespace
