// The backup is the job's own file: whole runs as root in directories that a
// second account (setpriv with a numeric uid) shares. The account's own
// freq.bak is refused at either open of the backup, also when he swaps it in
// while the job runs; a hard-linked freq.bak is replaced, never written
// through; and freq.bak never lets the second account read or write more than
// freq.txt does, by its bits or by its access ACL.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/attributes.h"
#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/run.h"

extern char** environ;

namespace {

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();
const std::string OldBackup = AsRecord(ListLine("Last night", "1"));
const std::string Hostile = AsRecord(ListLine("Free offer, call now", "1"));
const std::string CompleteScreen = ScreenPreamble() + "|\r\n/\r\n";

constexpr uid_t Other = 4321;  // the second account
constexpr uid_t Sysop = 4000;  // a sysop who runs the job without root

// `options` run as `uid` (and its own group, no others).
RunOptions As(uid_t uid, RunOptions options) {
  EXPECT_TRUE(RunAs(options, uid, uid)) << "setpriv is missing";
  return options;
}

RunOptions Command(const std::vector<std::string>& argv, const std::string& directory) {
  RunOptions options;
  options.Program = argv[0];
  options.Arguments.assign(argv.begin() + 1, argv.end());
  options.WorkingDirectory = directory;
  options.TimeoutSeconds = 20;
  return options;
}

// Whether `uid` may open `path` for reading, or for writing (at its end, so
// that nothing in it changes).
bool MayOpen(uid_t uid, const std::string& path, bool forWriting) {
  const std::string script = forWriting ? "exec 3>>\"$1\"" : "exec 3<\"$1\"";
  const RunResult probe = RunProgram(As(uid, Command({"/bin/sh", "-c", script, "sh", path}, "/")));
  return probe.ExitCode == 0;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

void ChangeMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void Own(const std::string& path, uid_t owner) {
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
}

// The scratch directory, open to the other accounts, with the board's
// directory `board` in it of mode `mode`.
struct Board {
  ScratchDir Scratch;
  std::string Dir = Scratch.Path("board");

  explicit Board(mode_t mode) {
    chmod(Scratch.Root.c_str(), 0755);
    mkdir(Dir.c_str(), 0755);
    chmod(Dir.c_str(), mode);
  }
  std::string In(const std::string& name) const { return Dir + "/" + name; }
};

bool HaveSetpriv() {
  RunOptions probe;
  return geteuid() == 0 && RunAs(probe, Other, Other);
}

// ---- Processes that run beside the job ----

struct Child {
  pid_t Pid = -1;
  int Out = -1;  // its standard output, when the test reads it
};

// Starts `options` with standard output on `out` (-1: a new pipe the test
// reads), in a session of its own, COMSPEC unset.
Child Start(RunOptions options, int out = -1) {
  Child child;
  int pipe[2] = {-1, -1};
  if (out < 0) {
    if (pipe2(pipe, O_CLOEXEC) != 0) return child;
    out = pipe[1];
    child.Out = pipe[0];
  }
  options.Environment["COMSPEC"] = std::nullopt;
  child.Pid = Launch(options, {NullDevice, out, 2}, Session::Own);
  if (pipe[1] >= 0) close(pipe[1]);
  return child;
}

// The next line the child writes, "" when none comes within `seconds`.
std::string NextLine(const Child& child, int seconds) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd waiting{child.Out, POLLIN, 0};
    if (poll(&waiting, 1, seconds * 1000) <= 0 || read(child.Out, &c, 1) != 1) return "";
    line += c;
  }
  return line;
}

// Ends a child (when it still runs) and waits for it.
void Stop(Child& child) {
  if (child.Pid > 0) ::Stop(child.Pid, SIGTERM);
  if (child.Out >= 0) close(child.Out);
  child = Child{};
}

// ---- The second account's own freq.bak ----

// Row 1: in a sticky directory the other account makes freq.bak his own and
// waits, with inotify, for the job's sorted write to close it; then he
// rewrites it before the copy back (a command interpreter that waits for his
// mark). Written through, freq.txt would end holding his text.
TEST(BackupRules, AnotherAccountsBackupInAStickyDirectoryIsRefusedBeforeAnyWrite) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and /usr/bin/setpriv for a second account";
  Board board(01777);
  WriteWholeFile(board.In("freq.txt"), Unsorted);
  WriteWholeFile(board.Scratch.Path("hostile.txt"), Hostile);
  mkdir(board.Scratch.Path("marks").c_str(), 0777);
  chmod(board.Scratch.Path("marks").c_str(), 0777);
  const std::string mark = board.Scratch.Path("marks/rewritten");
  const std::string interpreter = board.Scratch.Path("interpreter.sh");
  WriteWholeFile(interpreter,
                 "#!/bin/sh\n"
                 "i=0\n"
                 "while [ ! -e \"$MARK\" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n"
                 "exec \"$REAL\" \"$@\"\n");
  ChangeMode(interpreter, 0755);

  Child watcher = Start(As(Other, Command({BACKUP_WATCHER_BIN, board.In("freq.bak"), "2", "rewrite",
                                           board.Scratch.Path("hostile.txt"), mark},
                                          "/")));
  ASSERT_EQ(NextLine(watcher, 10), "ready\n");
  RunOptions options = JobIn(board.Dir);
  options.Environment["COMSPEC"] = interpreter;
  options.Environment["MARK"] = mark;
  options.Environment["REAL"] = COMMAND_COM_BIN;
  const RunResult run = RunProgram(options);
  Stop(watcher);

  EXPECT_EQ(run.Output, TrapReport(75, 101));
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), Unsorted);
  EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), "");
  EXPECT_EQ(StatOf(board.In("freq.bak")).st_uid, Other);
}

// In a directory the other account may write, he swaps his own file in for
// root's freq.bak as the load closes it. The job stands still in its sort
// until he is done: its standard output is a full pipe, and a list of 2000
// lines draws more spinner than the screen holds back. The sorted write's open
// finds his file and refuses it: he gets neither the sorted list nor a way to
// feed the copy back.
TEST(BackupRules, AnotherAccountsFileSwappedInBeforeTheSortedWriteIsRefused) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and /usr/bin/setpriv for a second account";
  Board board(0777);
  std::string list;
  for (int i = 2000; i > 0; --i) list += ListLine("Station", std::to_string(i)) + "\r\n";
  WriteWholeFile(board.In("freq.txt"), list);
  WriteWholeFile(board.In("freq.bak"), OldBackup);
  WriteWholeFile(board.Scratch.Path("hostile.txt"), Hostile);
  const std::string mark = board.Scratch.Path("swapped");
  ChangeMode(board.Scratch.Root, 0777);  // for his mark

  Child watcher = Start(As(Other, Command({BACKUP_WATCHER_BIN, board.In("freq.bak"), "1", "replace",
                                           board.Scratch.Path("hostile.txt"), mark},
                                          "/")));
  ASSERT_EQ(NextLine(watcher, 10), "ready\n");

  // The job's standard output: a pipe filled to the brim.
  int screen[2];
  ASSERT_EQ(pipe2(screen, O_CLOEXEC | O_NONBLOCK), 0);
  std::string filler;
  const std::string block(4096, 'x');
  for (ssize_t n; (n = write(screen[1], block.data(), block.size())) > 0;)
    filler.append(block, 0, static_cast<size_t>(n));
  while (write(screen[1], "x", 1) == 1) filler += 'x';  // the last page's room
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(screen[1], F_SETFL, 0), 0);  // the job's writes wait
  Child job = Start(JobIn(board.Dir), screen[1]);
  close(screen[1]);

  EXPECT_EQ(NextLine(watcher, 15), "done\n");
  ASSERT_EQ(fcntl(screen[0], F_SETFL, 0), 0);
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = read(screen[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(n));
  close(screen[0]);
  const Ending ended = WaitFor(job.Pid);
  Stop(watcher);

  ASSERT_EQ(output.compare(0, filler.size(), filler), 0);
  const std::string report = TrapReport(75, 109);
  ASSERT_GE(output.size(), filler.size() + report.size());
  EXPECT_EQ(output.substr(output.size() - report.size()), report);
  EXPECT_EQ(ended.ExitCode, 0);
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), list);
  EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), Hostile);
  EXPECT_EQ(StatOf(board.In("freq.bak")).st_uid, Other);
}

// ---- Hard links ----

// Row 2 where the name cannot be unlinked: a sysop (no root) in a sticky
// board directory meets root's writable freq.bak with a snapshot's second
// link. Written through, the snapshot would change; it is 75 at 101.
TEST(BackupRules, AHardLinkedBackupWhoseNameMayNotBeUnlinkedIsRefused) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and /usr/bin/setpriv for a second account";
  Board board(01777);
  WriteWholeFile(board.In("freq.txt"), Unsorted);
  Own(board.In("freq.txt"), Sysop);
  WriteWholeFile(board.In("freq.bak"), OldBackup);
  ChangeMode(board.In("freq.bak"), 0666);
  mkdir(board.Scratch.Path("snapshot").c_str(), 0755);
  const std::string snapshot = board.Scratch.Path("snapshot/freq.bak");
  ASSERT_EQ(link(board.In("freq.bak").c_str(), snapshot.c_str()), 0);

  const RunResult run = RunProgram(As(Sysop, JobIn(board.Dir)));

  EXPECT_EQ(run.Output, TrapReport(75, 101));
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), Unsorted);
  EXPECT_EQ(ReadWholeFile(snapshot), OldBackup);
  EXPECT_EQ(StatOf(board.In("freq.bak")).st_ino, StatOf(snapshot).st_ino);
}

// ---- What the backup lets others do ----

struct ModeCase {
  const char* Name;
  mode_t List;
  mode_t Umask;
  std::optional<mode_t> Backup;  // an existing freq.bak's mode; none: the job creates it
  mode_t Expected;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.Name; }

const ModeCase ModeCases[] = {
    // Created: read and write for the owner, the list's group and other bits, umask applied.
    {"CreatedForAPrivateList", 0600, 022, std::nullopt, 0600},
    {"CreatedForAPrivateListUnderUmask000", 0600, 0, std::nullopt, 0600},
    {"CreatedForAPublicList", 0644, 022, std::nullopt, 0644},
    {"CreatedForAGroupListUnderUmask027", 0660, 027, std::nullopt, 0640},
    {"CreatedUnderAUmaskWithoutOwnerWrite", 0644, 0277, std::nullopt, 0600},
    // Existing: its owner bits kept, its group and other bits met with the list's.
    {"ExistingNarrowedToAPrivateList", 0600, 022, 0666, 0600},
    {"ExistingKeepsItsOwnNarrowerBits", 0644, 022, 0600, 0600},
    {"ExistingMeetsTheListBitForBit", 0640, 022, 0604, 0600},
    {"ExistingKeepsItsOwnerBits", 0600, 022, 0744, 0700},
};

class BackupModes : public testing::TestWithParam<ModeCase> {};

TEST_P(BackupModes, TheBackupLetsTheOtherAccountDoNoMoreThanTheList) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and /usr/bin/setpriv for a second account";
  const ModeCase& c = GetParam();
  Board board(0755);
  WriteWholeFile(board.In("freq.txt"), Unsorted);
  ChangeMode(board.In("freq.txt"), c.List);
  if (c.Backup) {
    WriteWholeFile(board.In("freq.bak"), OldBackup);
    ChangeMode(board.In("freq.bak"), *c.Backup);
  }
  // What the other account may do with the list, before the copy back replaces it.
  const bool listReadable = MayOpen(Other, board.In("freq.txt"), false);
  const bool listWritable = MayOpen(Other, board.In("freq.txt"), true);
  const mode_t saved = umask(c.Umask);
  const RunResult run = RunProgram(JobIn(board.Dir));
  umask(saved);

  EXPECT_EQ(run.Output, CompleteScreen);
  EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), Sorted);
  EXPECT_EQ(ModeOf(board.In("freq.bak")), c.Expected)
      << std::oct << ModeOf(board.In("freq.bak")) << " for " << c.Expected;
  if (MayOpen(Other, board.In("freq.bak"), false)) {
    EXPECT_TRUE(listReadable) << "the other account may read the backup, not the list";
  }
  if (MayOpen(Other, board.In("freq.bak"), true)) {
    EXPECT_TRUE(listWritable) << "the other account may write the backup, not the list";
  }
}

// The backup's group may be another than the list's: a board directory that
// gives new files its own group (setgid), or an old backup. The group bits of
// the list are for the list's group, so the backup's other group gets no more
// than the list gives others: the second account, in the backup's group and
// not in the list's, reads neither.
TEST(BackupRules, ABackupOfAnotherGroupGivesThatGroupNoMoreThanTheListGivesOthers) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and /usr/bin/setpriv for a second account";
  constexpr gid_t ListGroup = 4322;  // a group the second account is not in
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an existing backup" : "a new backup");
    Board board(0755);
    ASSERT_EQ(chown(board.Dir.c_str(), 0, Other), 0);
    ChangeMode(board.Dir, 02755);  // new files take the group of the second account
    WriteWholeFile(board.In("freq.txt"), Unsorted);
    ASSERT_EQ(chown(board.In("freq.txt").c_str(), 0, ListGroup), 0);
    ChangeMode(board.In("freq.txt"), 0640);
    if (existing) {
      WriteWholeFile(board.In("freq.bak"), OldBackup);
      ChangeMode(board.In("freq.bak"), 0640);
    }
    ASSERT_FALSE(MayOpen(Other, board.In("freq.txt"), false));
    const mode_t saved = umask(022);
    const RunResult run = RunProgram(JobIn(board.Dir));
    umask(saved);

    EXPECT_EQ(run.Output, CompleteScreen);
    EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), Sorted);
    EXPECT_EQ(StatOf(board.In("freq.bak")).st_gid, Other);
    EXPECT_EQ(ModeOf(board.In("freq.bak")), 0600u) << std::oct << ModeOf(board.In("freq.bak"));
    EXPECT_FALSE(MayOpen(Other, board.In("freq.bak"), false));
  }
}

// A read-only list (0444) gets a backup its owner may write twice, new or
// existing; the copy back over the read-only list is refused, and its check
// says so: 75 at 3, the list as it was, the sorted list in the backup.
TEST(BackupRules, AReadOnlyListGetsAWritableBackupAndItsRefusedCopyBackIsReported) {
  for (const bool backupThere : {false, true}) {
    SCOPED_TRACE(backupThere ? "an existing backup" : "a new backup");
    Board board(0755);
    WriteWholeFile(board.In("freq.txt"), Unsorted);
    ChangeMode(board.In("freq.txt"), 0444);
    if (backupThere) {
      WriteWholeFile(board.In("freq.bak"), OldBackup);
      ChangeMode(board.In("freq.bak"), 0664);
    }
    const mode_t saved = umask(022);
    const RunResult run = RunProgram(JobIn(board.Dir));
    umask(saved);

    EXPECT_EQ(run.Output, CompleteScreen + TrapReport(75, 3));
    EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), Unsorted);
    EXPECT_EQ(ModeOf(board.In("freq.txt")), 0444u);
    EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), Sorted);
    EXPECT_EQ(ModeOf(board.In("freq.bak")), 0644u) << std::oct << ModeOf(board.In("freq.bak"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupModes, testing::ValuesIn(ModeCases),
                         [](const testing::TestParamInfo<ModeCase>& c) {
                           return std::string(c.param.Name);
                         });

// ---- Access ACLs ----

// The access ACL of `path` as getfacl prints it, numeric, without its header.
std::string AclOf(const std::string& path) {
  const RunResult shown =
      RunProgram(Command({"/usr/bin/getfacl", "--omit-header", "--numeric", path}, "/"));
  return shown.ExitCode == 0 ? shown.Output : "getfacl failed: " + shown.Errors;
}

struct AclCase {
  const char* Name;
  mode_t List;
  const char* ListAcl;  // setfacl -m entries for freq.txt; "" none
  std::optional<mode_t> Backup;
  const char* BackupAcl;        // for an existing freq.bak
  const char* Expected;         // freq.bak's ACL after the run
  const char* DefaultAcl = "";  // setfacl -d -m entries for the board's directory
};

void PrintTo(const AclCase& c, std::ostream* out) { *out << c.Name; }

const AclCase AclCases[] = {
    {"CreatedTakesTheListsAcl", 0640, "u:4321:r", std::nullopt, "",
     "user::rw-\nuser:4321:r--\ngroup::r--\nmask::r--\nother::---\n\n"},
    // The list's group bits are its mask: bits alone would give the owning
    // group the read and write that the ACL gives only to 4321.
    {"CreatedGivesTheOwningGroupNoMoreThanTheAcl", 0600, "u:4321:rw", std::nullopt, "",
     "user::rw-\nuser:4321:rw-\ngroup::---\nmask::rw-\nother::---\n\n"},
    {"ExistingTakesTheListsAclWithItsOwnOwnerEntry", 0640, "u:4321:r", 0744, "",
     "user::rwx\nuser:4321:r--\ngroup::r--\nmask::r--\nother::---\n\n"},
    {"ExistingMasksTheListsAclWithItsOwnBits", 0660, "u:4321:rw", 0640, "",
     "user::rw-\nuser:4321:rw-\t#effective:r--\ngroup::rw-\t#effective:r--\nmask::r--\n"
     "other::---\n\n"},
    {"ExistingLosesAnAclTheListHasNot", 0644, "", 0664, "u:4322:rw",
     "user::rw-\ngroup::r--\nother::r--\n\n"},
    // A new file takes the directory's default ACL in place of the umask.
    {"CreatedLosesTheDirectorysDefaultAcl", 0600, "", std::nullopt, "",
     "user::rw-\ngroup::---\nother::---\n\n", "u:4321:rw"},
};

class BackupAcls : public testing::TestWithParam<AclCase> {};

TEST_P(BackupAcls, TheBackupsAclIsTheLists) {
  const AclCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "names other accounts in ACLs: run as root";
  Board board(0755);
  WriteWholeFile(board.Scratch.Path("probe"), "");
  if (!AclEntryAdded(board.Scratch.Path("probe"), "u:" + std::to_string(Other) + ":r"))
    GTEST_SKIP() << "the file system of " << board.Dir << " keeps no ACLs (setfacl failed)";
  WriteWholeFile(board.In("freq.txt"), Unsorted);
  ChangeMode(board.In("freq.txt"), c.List);
  if (*c.DefaultAcl != '\0') {
    ASSERT_EQ(RunProgram(Command({"/usr/bin/setfacl", "-d", "-m", c.DefaultAcl, board.Dir}, "/"))
                  .ExitCode,
              0);
  }
  if (*c.ListAcl != '\0') {
    ASSERT_TRUE(AclEntryAdded(board.In("freq.txt"), c.ListAcl));
  }
  if (c.Backup) {
    WriteWholeFile(board.In("freq.bak"), OldBackup);
    ChangeMode(board.In("freq.bak"), *c.Backup);
    if (*c.BackupAcl != '\0') {
      ASSERT_TRUE(AclEntryAdded(board.In("freq.bak"), c.BackupAcl));
    }
  }

  EXPECT_EQ(RunProgram(JobIn(board.Dir)).Output, CompleteScreen);
  EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), Sorted);
  EXPECT_EQ(AclOf(board.In("freq.bak")), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupAcls, testing::ValuesIn(AclCases),
                         [](const testing::TestParamInfo<AclCase>& c) {
                           return std::string(c.param.Name);
                         });

}  // namespace
