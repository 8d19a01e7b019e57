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

// A listing of a directory of two files reads ".", "..", the two names and
// the end: the first listing's calls come first, the second's from the sixth on.
constexpr long SecondListing = 6;

struct FailedListingCase {
  long Nth;  // the readdir that fails, with every later one
  int Line;  // the step whose name it was looking up
};

class FailedListing : public testing::TestWithParam<FailedListingCase> {};

// The backup is on disk as FREQ.BAK from an older machine, and looking up a
// name fails: the job stops at that name's open instead of creating freq.bak,
// so the copy-back never puts last night's FREQ.BAK over the list.
TEST_P(FailedListing, FreqsortDoesNotCreateASecondBackup) {
  ScratchDir dir, state;
  WriteWholeFile(dir.Path("freq.txt"), List);
  WriteWholeFile(dir.Path("FREQ.BAK"), OldBackup);
  RunOptions options;
  options.WorkingDirectory = dir.Root;
  options.Environment["COMSPEC"] = std::nullopt;
  InjectFaults(
      {.Calls = "readdir", .Nth = GetParam().Nth, .Errno = "EIO", .Persist = true, .Path = ""},
      state, options);
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, TrapReport(57, GetParam().Line));
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), List);
  EXPECT_EQ(ReadWholeFile(dir.Path("FREQ.BAK")), OldBackup);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"freq.txt", "FREQ.BAK"}));
  EXPECT_GT(ReadFaultOutcome(state).Faults, 0);
}

INSTANTIATE_TEST_SUITE_P(Listings, FailedListing,
                         testing::Values(FailedListingCase{1, 100},
                                         FailedListingCase{SecondListing, 101}));

// The destination's lookup fails: the copy fails and leaves freq.txt as it was,
// with no FREQ.TXT beside it.
TEST(FailedListing, CopyDoesNotCreateASecondDestination) {
  ScratchDir dir, state;
  WriteWholeFile(dir.Path("freq.txt"), List);
  WriteWholeFile(dir.Path("freq.bak"), OldBackup);
  RunOptions options;
  options.Program = COMMAND_COM_BIN;
  // The source's name is looked up first, then the destination's.
  options.Arguments = {"/C", "COPY freq.bak FREQ.TXT"};
  options.WorkingDirectory = dir.Root;
  InjectFaults({.Calls = "readdir", .Nth = SecondListing, .Errno = "EIO", .Path = ""}, state,
               options);
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Output, "Copy failed: Input/output error\r\n");
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), List);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"freq.txt", "freq.bak"}));
  EXPECT_EQ(ReadFaultOutcome(state).Faults, 1);
}

}  // namespace
