// Whole runs over a list that has more than its bytes, or lies where the copy
// back may not replace it: the sorted list keeps the old one's owner, group,
// mode bits, ACL and other extended attributes, and a copy back that cannot
// keep them, or may not replace the list at all, leaves the list as it was and
// nothing beside it.
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/attributes.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

// A path with its links resolved, as the program names it.
std::string Real(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();
const std::string CompleteScreen = ScreenPreamble() + "|\r\n/\r\n";
// What a run whose copy back was refused shows: the check finds the old list.
const std::string CopyBackRefused = CompleteScreen + TrapReport(75, 3);

constexpr uid_t Board = 4000;   // the board account, which owns the list
constexpr uid_t Reader = 4001;  // an account the list's ACL lets in
constexpr uid_t Sysop = 4321;   // a user who runs the job in a directory of his own

RunResult RunJobIn(const std::string& directory, RunOptions options = {}) {
  const RunOptions job = JobIn(directory);
  options.WorkingDirectory = job.WorkingDirectory;
  options.Environment.insert(job.Environment.begin(), job.Environment.end());
  options.TimeoutSeconds = 20;
  return RunProgram(options);
}

// Row 4: an ACL, a user.* attribute and the setgid bit on the list.
TEST(CopyBackKeeps, TheListsAclAttributesAndSetgidBitSurviveARun) {
  if (geteuid() != 0) GTEST_SKIP() << "gives the list to another account: run as root";
  ScratchDir dir;
  const std::string missing = MissingAttributeSupport(dir.Root);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::string list = dir.Path("freq.txt");
  WriteWholeFile(list, Unsorted);
  ASSERT_EQ(chown(list.c_str(), Board, Board), 0);
  ASSERT_EQ(chmod(list.c_str(), 02664), 0);
  AddAclEntry(list, "u:" + std::to_string(Reader) + ":rw");
  SetAttribute(list, "user.origin", "board upload");
  FileState expected = StateOf(list);
  ASSERT_EQ(expected.Attributes.count(AccessAcl), 1u);
  expected.Content = Sorted;

  const RunResult run = RunJobIn(dir.Root);

  EXPECT_EQ(run.Output, CompleteScreen);
  EXPECT_EQ(StateOf(list), expected);
  EXPECT_EQ(CopyTemporariesIn(dir.Root), std::vector<std::string>{});
}

// Row 5: a user sorts, in his own directory, a list that belongs to the
// board account. Only as a member of the board's group may he: the list then
// becomes his but stays the group's; else it stays as it was, the board's.
TEST(CopyBackKeeps, AnotherAccountsListIsReplacedOnlyWhereItsGroupIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the job as another account: run as root";
  struct Case {
    const char* Name;
    std::vector<gid_t> Groups;  // the user's supplementary groups
    bool Replaced;
  };
  for (const Case& c :
       {Case{"not in the board's group", {}, false}, Case{"in the board's group", {Board}, true}}) {
    SCOPED_TRACE(c.Name);
    ScratchDir top;
    const std::string home = top.Path("home");
    std::filesystem::create_directory(home);
    HandOver(top.Root, home, Sysop, Sysop);
    const std::string list = home + "/freq.txt";
    WriteWholeFile(list, Unsorted);
    ASSERT_EQ(chown(list.c_str(), Board, Board), 0);
    ASSERT_EQ(chmod(list.c_str(), 0664), 0);
    FileState expected = StateOf(list);
    if (c.Replaced) {
      expected.Content = Sorted;
      expected.Owner = Sysop;
    }
    RunOptions options;
    if (!RunAs(options, Sysop, Sysop, c.Groups)) GTEST_SKIP() << "setpriv is missing";

    const RunResult run = RunJobIn(home, options);

    // A refused copy says why: command.com first, then the job's report.
    EXPECT_EQ(run.Errors,
              c.Replaced
                  ? ""
                  : "command.com: cannot copy FREQ.BAK to FREQ.TXT: the new file cannot keep "
                    "the group or the mode bits of the old one\nfreqsort: error 75 in line 3: " +
                        Real(list) +
                        ": differs from the sorted list after the command interpreter "
                        "ended; the copy back was refused (the interpreter's exit status 1)\n");
    EXPECT_EQ(run.Output, c.Replaced ? CompleteScreen : CopyBackRefused);
    EXPECT_EQ(StateOf(list), expected);
    EXPECT_EQ(ReadWholeFile(home + "/freq.bak"), Sorted);
    EXPECT_EQ(CopyTemporariesIn(home), std::vector<std::string>{});
  }
}

// Row 6: a list on a FAT file system, which keeps no owners and no modes.
TEST(CopyBackKeeps, AListOnFatIsSorted) {
  ScratchDir dir;
  const FatMount fat(dir.Root);
  if (!fat.Missing.empty()) GTEST_SKIP() << "no FAT file system to run on: " << fat.Missing;
  WriteWholeFile(fat.Root + "/freq.txt", Unsorted);

  const RunResult run = RunJobIn(fat.Root);

  EXPECT_EQ(run.Output, CompleteScreen);
  std::map<std::string, std::string> tree;
  for (const auto& [name, content] : TreeOf(fat.Root)) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    tree[lower] = content;
  }
  const std::map<std::string, std::string> expected{{"freq.bak", Sorted}, {"freq.txt", Sorted}};
  EXPECT_EQ(tree, expected);
}

// Where the list or its directory is immutable or append-only the copy back
// is refused before it makes a temporary: 75 at 3, the list as it was,
// nothing beside it. Row 7: in an append-only directory a temporary once
// linked in could be neither renamed nor removed.
TEST(CopyBackKeeps, AFrozenListOrDirectoryIsReported75At3AndGetsNoTemporary) {
  struct Case {
    const char* Name;
    bool OnTheDirectory;  // else on freq.txt
    int Flag;
  };
  for (const Case& c : {Case{"append-only directory", true, FS_APPEND_FL},
                        Case{"immutable directory", true, FS_IMMUTABLE_FL},
                        Case{"append-only list", false, FS_APPEND_FL},
                        Case{"immutable list", false, FS_IMMUTABLE_FL}}) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    const std::string board = dir.Path("board");
    std::filesystem::create_directory(board);
    WriteWholeFile(board + "/freq.txt", Unsorted);
    // An immutable directory takes no new name: last night's backup is there.
    WriteWholeFile(board + "/freq.bak", "");
    const FileState list = StateOf(board + "/freq.txt");
    const InodeFlag flag(c.OnTheDirectory ? board : board + "/freq.txt", c.Flag);
    if (!flag.Missing.empty()) GTEST_SKIP() << "needs " << flag.Missing;

    const RunResult run = RunJobIn(board);

    EXPECT_EQ(run.Output, CopyBackRefused);
    EXPECT_EQ(StateOf(board + "/freq.txt"), list);
    EXPECT_EQ(ReadWholeFile(board + "/freq.bak"), Sorted);
    EXPECT_EQ(CopyTemporariesIn(board), std::vector<std::string>{});
  }
}

}  // namespace
