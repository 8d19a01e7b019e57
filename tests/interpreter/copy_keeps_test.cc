// COPY over a file that has more than its bytes: the new file keeps the old
// one's owner, group, mode bits (setuid, setgid and sticky among them), ACL
// and other extended attributes; what COPY refuses before it makes a
// temporary; and every failure of that work, which leaves the destination as
// it was and no temporary.
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/attributes.h"
#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

constexpr uid_t Board = 4000;     // the board account
constexpr uid_t Reader = 4001;    // an account an ACL lets in
constexpr uid_t Intruder = 4321;  // a user who may not feed another's file

const std::string Copied = "        1 file(s) copied.\r\n";
const std::string AccessDenied = "Access denied\r\n";
const std::string NewContent = "sorted\r\n";

// The directory a copy works in, with src.txt (NewContent) and dst.txt.
struct Scene {
  ScratchDir Top;
  std::string Dir = Top.Path("board");
  std::string Source = Dir + "/src.txt";
  std::string Destination = Dir + "/dst.txt";
  std::vector<std::unique_ptr<InodeFlag>> Flags;  // set for the run, cleared after
  RunOptions Options;

  Scene() {
    std::filesystem::create_directory(Dir);
    WriteWholeFile(Source, NewContent);
    WriteWholeFile(Destination, "old\r\n");
    Options.Program = COMMAND_COM_BIN;
    Options.Arguments = {"/C", "COPY src.txt dst.txt"};
    Options.WorkingDirectory = Dir;
    Options.TimeoutSeconds = 20;
  }
  // Sets `flag` on `path` for the run; "" or what the machine lacks for it.
  std::string Flag(const std::string& path, int flag) {
    Flags.push_back(std::make_unique<InodeFlag>(path, flag));
    return Flags.back()->Missing;
  }
  RunResult Run() const { return RunProgram(Options); }
};

void Give(const std::string& path, uid_t owner, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::string SkipReason(const std::string& directory) {
  if (geteuid() != 0) return "gives files to other accounts: run as root";
  return MissingAttributeSupport(directory);
}

struct KeptCase {
  const char* Name;
  std::function<void(Scene&)> Setup;
};

const KeptCase KeptCases[] = {
    {"SetuidOfAnotherOwnerFedByThatOwner",
     [](Scene& s) {
       Give(s.Destination, Board, 04755);
       Give(s.Source, Board, 0644);
     }},
    {"SetgidWithAnAclAndAttributes",
     [](Scene& s) {
       Give(s.Destination, Board, 02660);
       AddAclEntry(s.Destination, "u:" + std::to_string(Reader) + ":rw");
       SetAttribute(s.Destination, "user.origin", std::string("board\0upload", 12));
       SetAttribute(s.Destination, "trusted.note", "kept by root");
     }},
    {"StickyAndOwnerOnly", [](Scene& s) { Give(s.Destination, Board, 01600); }},
    // The temporary gets the directory's default ACL; the old file had none.
    {"NoAclInADirectoryWithADefaultAcl",
     [](Scene& s) {
       Give(s.Destination, Board, 0640);
       AddAclEntry(s.Dir, "u:" + std::to_string(Reader) + ":rwx", true);
     }},
};

TEST(CopyKeeps, TheNewFileHasWhatTheOldOneHad) {
  for (const KeptCase& c : KeptCases) {
    SCOPED_TRACE(c.Name);
    Scene scene;
    const std::string skip = SkipReason(scene.Dir);
    if (!skip.empty()) GTEST_SKIP() << skip;
    c.Setup(scene);
    if (testing::Test::HasFatalFailure()) return;
    FileState expected = StateOf(scene.Destination);
    expected.Content = NewContent;

    const RunResult run = scene.Run();

    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Copied);
    EXPECT_EQ(StateOf(scene.Destination), expected);
    EXPECT_EQ(CopyTemporariesIn(scene.Dir), std::vector<std::string>{});
  }
}

struct RefusalCase {
  const char* Name;
  // Sets the scene up; returns what the machine lacks for it, or "".
  std::function<std::string(Scene&)> Setup;
};

const RefusalCase RefusalCases[] = {
    {"ImmutableDestination", [](Scene& s) { return s.Flag(s.Destination, FS_IMMUTABLE_FL); }},
    {"AppendOnlyDestination", [](Scene& s) { return s.Flag(s.Destination, FS_APPEND_FL); }},
    {"ImmutableDirectory", [](Scene& s) { return s.Flag(s.Dir, FS_IMMUTABLE_FL); }},
    {"AppendOnlyDirectory", [](Scene& s) { return s.Flag(s.Dir, FS_APPEND_FL); }},
    {"NewFileInAnAppendOnlyDirectory",
     [](Scene& s) {
       s.Options.Arguments = {"/C", "COPY src.txt new.txt"};
       return s.Flag(s.Dir, FS_APPEND_FL);
     }},
    {"SourceOfAnotherUser",
     [](Scene& s) {
       Give(s.Source, Intruder, 0644);
       return std::string();
     }},
    {"SourceOfAnotherUserToANewFile",
     [](Scene& s) {
       Give(s.Source, Intruder, 0644);
       s.Options.Arguments = {"/C", "COPY src.txt new.txt"};
       return std::string();
     }},
    {"SourceOfAnotherUserIntoADirectory",
     [](Scene& s) {
       Give(s.Source, Intruder, 0644);
       std::filesystem::create_directory(s.Dir + "/sub");
       s.Options.Arguments = {"/C", "COPY src.txt sub"};
       return std::string();
     }},
    // A user outside the board's group, in a directory of his own: the group
    // of the board's file cannot be kept.
    {"GroupThatCannotBeKept",
     [](Scene& s) {
       HandOver(s.Top.Root, s.Dir, Intruder, Intruder);
       Give(s.Source, Intruder, 0644);
       Give(s.Destination, Board, 0664);
       return RunAs(s.Options, Intruder, Intruder) ? "" : std::string("setpriv");
     }},
    // Root without CAP_FSETID keeps the board's group but not setgid on it:
    // the kernel drops the bit quietly, and only reading it back shows it.
    {"SetgidThatDoesNotHold",
     [](Scene& s) {
       Give(s.Destination, Board, 02664);
       return RunWithoutCapability(s.Options, "fsetid") ? "" : std::string("setpriv");
     }},
};

// Each is "Access denied", exit 1, with every file as it was and no temporary.
TEST(CopyKeeps, RefusalsLeaveEverythingAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "sets inode flags and gives files away: run as root";
  for (const RefusalCase& c : RefusalCases) {
    SCOPED_TRACE(c.Name);
    Scene scene;
    const std::string missing = c.Setup(scene);
    if (testing::Test::HasFatalFailure()) return;
    if (!missing.empty()) {
      std::cout << "[  SKIPPED ] " << c.Name << ": needs " << missing << "\n";
      continue;
    }
    const auto before = TreeOf(scene.Top.Root);
    const FileState destination = StateOf(scene.Destination);

    const RunResult run = scene.Run();

    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, AccessDenied);
    // Why, in one line of its own on standard error.
    EXPECT_TRUE(run.Errors.starts_with("command.com: cannot copy src.txt to ")) << run.Errors;
    EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
    EXPECT_TRUE(run.Errors.ends_with("\n"));
    EXPECT_EQ(TreeOf(scene.Top.Root), before);
    EXPECT_EQ(StateOf(scene.Destination), destination);
  }
}

// The destination of the sweeps: another account's, with mode bits, an
// attribute and, where `acl`, an ACL, so that every part of the work runs.
void SweepDestination(Scene& scene, bool acl) {
  Give(scene.Destination, Board, 02664);
  SetAttribute(scene.Destination, "user.origin", "board");
  if (acl) AddAclEntry(scene.Destination, "u:" + std::to_string(Reader) + ":rw");
}

constexpr const char* AttributeWork =
    "flistxattr,fgetxattr,fsetxattr,fremovexattr,statx,fchown,fchmod";

TEST(CopyKeepsSweep, EachFailedCallLeavesTheDestinationAsItWas) {
  for (const bool acl : {true, false}) {
    SCOPED_TRACE(acl ? "with an ACL" : "without an ACL");
    long total = 0;
    {
      Scene scene;
      const std::string skip = SkipReason(scene.Dir);
      if (!skip.empty()) GTEST_SKIP() << skip;
      SweepDestination(scene, acl);
      ScratchDir state;
      InjectFaults({.Calls = AttributeWork, .Nth = 0, .Path = ""}, state, scene.Options);
      ASSERT_EQ(scene.Run().Output, Copied);
      total = ReadFaultOutcome(state).TotalCalls;
    }
    ASSERT_GE(total, 6);  // a listing, two reads, two flags, the owner and the bits at least
    for (long nth = 1; nth <= total; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth));
      Scene scene;
      SweepDestination(scene, acl);
      const FileState before = StateOf(scene.Destination);
      ScratchDir state;
      InjectFaults({.Calls = AttributeWork, .Nth = nth, .Errno = "EIO", .Path = ""}, state,
                   scene.Options);

      const RunResult run = scene.Run();

      const FaultOutcome faults = ReadFaultOutcome(state);
      ASSERT_EQ(faults.Faults, 1);
      EXPECT_EQ(run.ExitCode, 1) << faults.Lines.back().FirstCall;
      EXPECT_EQ(run.Output, "Copy failed: Input/output error\r\n");
      EXPECT_EQ(StateOf(scene.Destination), before) << faults.Lines.back().FirstCall;
      EXPECT_EQ(CopyTemporariesIn(scene.Dir), std::vector<std::string>{});
    }
  }
}

// An attribute the file system or the process refuses is left; the copy goes
// on and keeps the rest.
TEST(CopyKeepsSweep, RefusedAttributesAreLeft) {
  struct Case {
    const char* Calls;
    int Errno;
  };
  const Case cases[] = {{"fsetxattr", EOPNOTSUPP}, {"fsetxattr", EPERM},
                        {"fsetxattr", EACCES},     {"fgetxattr", EACCES},
                        {"fgetxattr", EPERM},      {"flistxattr", EOPNOTSUPP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Calls) + " " + std::strerror(c.Errno));
    Scene scene;
    const std::string skip = SkipReason(scene.Dir);
    if (!skip.empty()) GTEST_SKIP() << skip;
    SweepDestination(scene, true);
    FileState expected = StateOf(scene.Destination);
    expected.Content = NewContent;
    expected.Attributes.clear();
    ScratchDir state;
    InjectFaults(
        {.Calls = c.Calls, .Nth = 1, .Errno = std::to_string(c.Errno), .Persist = true, .Path = ""},
        state, scene.Options);

    const RunResult run = scene.Run();

    EXPECT_EQ(run.Output, Copied);
    EXPECT_EQ(StateOf(scene.Destination), expected);
    EXPECT_GT(ReadFaultOutcome(state).Faults, 0);
  }
}

}  // namespace
