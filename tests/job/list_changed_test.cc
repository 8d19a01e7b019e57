// The copy back replaces the list that was loaded, and no other: a list that
// another program renames, rewrites, appends to, links away or removes while
// a run works is left as that program left it (75 in line 3, freq.bak holding
// the sorted list), and a second account never gets to read the private list.
// Each change is made at a fixed moment: by a COMSPEC wrapper that changes the
// directory and then runs the bundled command.com (the copy's own check), or
// while the job stands stopped (SIGSTOP from the injector) after its load (the
// job's check before it starts its interpreter).
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

// A private list, each line marked, so that its bytes are known wherever they land.
const std::string PrivateList =
    WithCrLf({ListLine("Private Ridge repeater", "146.940"),
              ListLine("Private Marine 16", "156.800"), ListLine("Private Net control", "28.400")});
const std::string PrivateSorted = AsRecord(ListLine("Private Net control", "28.400")) +
                                  AsRecord(ListLine("Private Ridge repeater", "146.940")) +
                                  AsRecord(ListLine("Private Marine 16", "156.800"));
const std::string TheirFile = "not the board's list\r\n";
const std::string NewEntry = ListLine("New simplex", "145.500");
const std::string Refused = SortedRunOutput(3) + TrapReport(75, 3);

// The three stations with the board's new entry after them.
std::string WithNewEntry() { return ThreeStations() + NewEntry + "\r\n"; }

// The two ways the board writes its list while a run works: the manual's (a
// complete new file renamed over freq.txt) and a line appended in place. Each
// is run by BoardChange, which gives it NEW (the whole new list) and ENTRY.
const char* const RenamedOver = "printf \"%s\" \"$NEW\" > freq.new && mv -f freq.new freq.txt";
const char* const Appended = "printf \"%s\\r\\n\" \"$ENTRY\" >> freq.txt";
const char* const BoardChanges[] = {RenamedOver, Appended};
std::string BoardChange(const std::string& how) {
  return "NEW='" + WithNewEntry() + "'\nENTRY='" + NewEntry + "'\n" + how;
}

constexpr uid_t Other = 4321;   // a second account that may write the directory
constexpr uid_t Board = 4000;   // the board's own account
constexpr gid_t Shared = 4500;  // the group the board shares its directory with

const char* const Setpriv = "/usr/bin/setpriv";
bool HaveSetpriv() { return geteuid() == 0 && FileExists(Setpriv); }

// `script` run by the shell as `uid` with group `gid`, and no other groups.
std::string As(uid_t uid, gid_t gid, const std::string& script) {
  return std::string(Setpriv) + " --reuid=" + std::to_string(uid) +
         " --regid=" + std::to_string(gid) + " --clear-groups -- /bin/sh -c '" + script + "'";
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// The scratch directory, open to other accounts, with the board's directory
// in it of mode `mode`, owned by `owner` and `group`.
struct BoardDir {
  ScratchDir Scratch;
  std::string Dir = Scratch.Path("board");

  explicit BoardDir(mode_t mode = 0755, uid_t owner = 0, gid_t group = 0) {
    chmod(Scratch.Root.c_str(), 0755);
    mkdir(Dir.c_str(), 0755);
    chown(Dir.c_str(), owner, group);
    chmod(Dir.c_str(), mode);
  }
  std::string In(const std::string& name) const { return Dir + "/" + name; }

  // A COMSPEC program that runs `change` in the board's directory, then the
  // bundled command.com with the job's arguments and environment.
  std::string Wrapper(const std::string& change) const {
    const std::string path = Scratch.Path("wrapper.sh");
    WriteWholeFile(path, "#!/bin/sh\n" + change + "\nexec " + COMMAND_COM_BIN + " \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // A COMSPEC program of the sysop's own: a shell script of `body`, without
  // the bundled command.com and its check.
  std::string OwnInterpreter(const std::string& body) const {
    const std::string path = Scratch.Path("own.sh");
    WriteWholeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // The job run in the board's directory with `comspec` (the bundled one when
  // empty), by `uid` and `gid` (root: as the test runs).
  RunResult Run(const std::string& comspec = "", uid_t uid = 0, gid_t gid = 0) const {
    RunOptions options;
    options.WorkingDirectory = Dir;
    options.TimeoutSeconds = 30;
    options.Environment["COMSPEC"] = comspec.empty() ? std::nullopt : std::optional(comspec);
    if (uid != 0) {
      options.Program = Setpriv;
      options.Arguments = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                           "--clear-groups", "--", FREQSORT_BIN};
    }
    return RunProgram(options);
  }

  // The job run by `uid` and `gid`, with a COMSPEC program that waits, before
  // it runs the bundled command.com, until `change` has been run (as root, in
  // the board's directory).
  RunResult RunChangedBeforeCopy(const std::string& change, uid_t uid, gid_t gid) const {
    const std::string marks = Scratch.Path("marks");
    mkdir(marks.c_str(), 0777);
    chmod(marks.c_str(), 0777);
    const std::string gate = Scratch.Path("gate.sh");
    WriteWholeFile(gate, "#!/bin/sh\ntouch " + marks + "/ready\nwhile [ ! -e " + marks +
                             "/done ]; do sleep 0.01; done\nexec " + COMMAND_COM_BIN + " \"$@\"\n");
    chmod(gate.c_str(), 0755);
    const std::string script =
        "cd \"$1\" || exit 99\n" + std::string(Setpriv) + " --reuid=" + std::to_string(uid) +
        " --regid=" + std::to_string(gid) + " --clear-groups -- env COMSPEC=" + gate + " " +
        FREQSORT_BIN + " &\npid=$!\nuntil [ -e " + marks + "/ready ]; do sleep 0.01; done\n" +
        change + "\ntouch " + marks + "/done\nwait $pid\n";
    RunOptions options;
    options.Program = "/bin/sh";
    options.Arguments = {"-c", script, "sh", Dir};
    options.TimeoutSeconds = 60;
    return RunProgram(options);
  }

  // The job run with the injector's `plan`, which stops it (SIGSTOP) at one of
  // its calls or, with `inInterpreter`, at one of its interpreter's; `change`
  // is run in the board's directory once it stands, and then it goes on.
  // `entry`, NAME=VALUE, goes into the job's environment too.
  RunResult RunStopped(const FaultPlan& plan, const std::string& change, bool inInterpreter = false,
                       const std::string& comspec = "", const std::string& entry = "") const {
    ScratchDir state;
    RunOptions job;
    InjectFaults(plan, state, job);
    std::string environment = entry.empty() ? "" : "'" + entry + "' ";
    for (const auto& [name, value] : job.Environment) environment += name + "=" + *value + " ";
    const std::string script =
        "cd \"$1\" || exit 99\n"
        "env LD_PRELOAD=" +
        job.Preload + " " + environment + FREQSORT_BIN +
        " &\n"
        "job=$!\n"
        "i=0\n"
        "until [ \"$(cut -d\" \" -f3 /proc/$stopped/stat 2>/dev/null)\" = T ]; do\n"
        "  i=$((i+1)); [ $i -gt 1000 ] && { kill -9 $job; exit 98; }; sleep 0.01\n" +
        (inInterpreter ? "  stopped=$(cat /proc/$job/task/$job/children 2>/dev/null)\n"
                         "  stopped=${stopped%% *}; stopped=${stopped:-none}\n"
                       : "  stopped=$job\n") +
        "done\n"
        // The change may wait on the copy's lease of the list: it goes on
        // once the change has ended or waits for the lease to be given up.
        "( " +
        change +
        "\n) &\nchange=$!\n"
        "while kill -0 $change 2>/dev/null && ! grep -q BREAKING /proc/locks; do sleep 0.01; done\n"
        "kill -CONT $stopped\nwait $change\nwait $job\n";
    RunOptions options;
    options.Program = "/bin/sh";
    options.Arguments = {"-c", script, "sh", Dir};
    options.TimeoutSeconds = 60;
    options.Environment["COMSPEC"] = comspec.empty() ? std::nullopt : std::optional(comspec);
    return RunProgram(options);
  }

  // The job stopped at the close of freq.bak after its load while `change` runs.
  RunResult RunChangedAfterLoad(const std::string& change, const std::string& comspec = "") const {
    return RunStopped({.Calls = "close", .Nth = 1, .Path = "freq.bak", .Signal = SIGSTOP}, change,
                      false, comspec);
  }

  // The entries of the board's directory, by name.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& [name, what] : TreeOf(Dir)) names.push_back(name);
    return names;
  }
};

// What `uid` (with group `gid`) can read of every file under `dirs`, joined.
std::string ReadableBy(uid_t uid, gid_t gid, const std::vector<std::string>& dirs) {
  RunOptions options;
  options.Program = Setpriv;
  options.Arguments = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                       "--clear-groups", "--", "/usr/bin/find"};
  options.Arguments.insert(options.Arguments.end(), dirs.begin(), dirs.end());
  for (const char* word : {"-type", "f", "-exec", "cat", "{}", "+"})
    options.Arguments.push_back(word);
  return RunProgram(options).Output;
}

// The absolute path of `path` as its entries are spelt on disk.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string text = real != nullptr ? real : path;
  free(real);
  return text;
}

// ---- Another account renames its own file over freq.txt, or links it away ----

TEST(ListChanged, AnotherAccountsFileRenamedOverTheListKeepsItsPlaceAndLearnsNothing) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and setpriv for a second account";
  struct Case {
    const char* Name;
    mode_t DirMode;
    gid_t DirGroup, OtherGroup;
    uid_t Runner;  // 0: root, the nightly script
  };
  const Case cases[] = {
      {"root's run in a directory anyone may write", 0777, 0, Other, 0},
      {"the board's run in its group-shared directory", 02775, Shared, Shared, Board},
  };
  for (const Case& c : cases) {
    for (const bool afterLoad : {false, true}) {
      if (afterLoad && c.Runner != 0) continue;  // the job stopped after its load runs as root
      SCOPED_TRACE(std::string(c.Name) + (afterLoad ? ", after the load" : ", before the copy"));
      BoardDir board(c.DirMode, c.Runner, c.DirGroup);
      WriteWholeFile(board.In("freq.txt"), PrivateList);
      chown(board.In("freq.txt").c_str(), c.Runner, c.DirGroup);
      chmod(board.In("freq.txt").c_str(), 0600);
      const std::string change =
          As(Other, c.OtherGroup,
             "printf \"" + std::string("not the board\\047s list\\r\\n") +
                 "\" > their.new && chmod 0666 their.new && mv -f their.new freq.txt");
      const RunResult run = afterLoad       ? board.RunChangedAfterLoad(change)
                            : c.Runner == 0 ? board.Run(board.Wrapper(change))
                                            : board.RunChangedBeforeCopy(change, c.Runner, Shared);
      EXPECT_EQ(run.Output, Refused);
      EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), TheirFile);
      EXPECT_EQ(StatOf(board.In("freq.txt")).st_uid, Other);
      EXPECT_EQ(StatOf(board.In("freq.txt")).st_mode & 07777, 0666u);
      EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), PrivateSorted);
      EXPECT_EQ(board.Entries(), (std::vector<std::string>{"freq.bak", "freq.txt"}));
      EXPECT_EQ(ReadableBy(Other, c.OtherGroup, {board.Dir}).find("Private"), std::string::npos);
    }
  }
}

TEST(ListChanged, AListLinkedAwayToAnotherAccountsFileIsNotWrittenThrough) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and setpriv for a second account";
  for (const bool afterLoad : {false, true}) {
    SCOPED_TRACE(afterLoad ? "after the load" : "before the copy");
    BoardDir board(0777);
    const std::string elsewhere = board.Scratch.Path("elsewhere");
    mkdir(elsewhere.c_str(), 0755);
    chown(elsewhere.c_str(), Other, Other);
    WriteWholeFile(board.In("freq.txt"), PrivateList);
    chmod(board.In("freq.txt").c_str(), 0600);
    const std::string change =
        As(Other, Other,
           "printf \"mine\\r\\n\" > ../elsewhere/their.txt && "
           "ln -s ../elsewhere/their.txt link.new && mv -f link.new freq.txt");
    const RunResult run =
        afterLoad ? board.RunChangedAfterLoad(change) : board.Run(board.Wrapper(change));
    EXPECT_EQ(run.Output, Refused);
    EXPECT_EQ(ReadWholeFile(elsewhere + "/their.txt"), "mine\r\n");
    EXPECT_TRUE(S_ISLNK(StatOf(board.In("freq.txt")).st_mode));
    EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), PrivateSorted);
    EXPECT_EQ(ReadableBy(Other, Other, {board.Dir, elsewhere}).find("Private"), std::string::npos);
  }
}

// ---- The board changes its own list while a run works ----

// The manual's way (a complete new file renamed over freq.txt) and a line
// appended in place: the board's entry stays, and the next run sorts it.
TEST(ListChanged, TheBoardsNewEntryIsNeverLostAndTheNextRunSortsIt) {
  for (const std::string how : BoardChanges) {
    for (const bool afterLoad : {false, true}) {
      SCOPED_TRACE(how + (afterLoad ? ", after the load" : ", before the copy"));
      BoardDir board;
      WriteWholeFile(board.In("freq.txt"), ThreeStations());
      const std::string script = BoardChange(how);
      const RunResult run =
          afterLoad ? board.RunChangedAfterLoad(script) : board.Run(board.Wrapper(script));
      EXPECT_EQ(run.Output, Refused);
      EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), WithNewEntry());
      EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), ThreeStationsSorted());
      EXPECT_EQ(board.Entries(), (std::vector<std::string>{"freq.bak", "freq.txt"}));
      const RunResult next = board.Run();
      EXPECT_EQ(next.Output, SortedRunOutput(4));
      EXPECT_NE(ReadWholeFile(board.In("freq.txt")).find(NewEntry), std::string::npos);
    }
  }
}

// An entry FREQSORT_LIST that the job finds in its own environment, forged or
// stale, is replaced by the job's: the copy neither refuses a good run for it
// nor has its check switched off by it (a change at its last moment).
TEST(ListChanged, TheJobsOwnEntryForTheCopyReplacesAnyItInherits) {
  const char* const inherited[] = {"not a stamp", "1:2:3:4.000000005:6.000000007:8:9"};
  for (const char* value : inherited) {
    SCOPED_TRACE(value);
    BoardDir board;
    WriteWholeFile(board.In("freq.txt"), ThreeStations());
    RunOptions options;
    options.WorkingDirectory = board.Dir;
    options.Environment["FREQSORT_LIST"] = value;
    options.Environment["COMSPEC"] = std::nullopt;
    EXPECT_EQ(RunProgram(options).Output, SortedRunOutput(3));
    EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());

    WriteWholeFile(board.In("freq.txt"), ThreeStations());
    const RunResult changed =
        board.RunStopped({.Calls = "renameat,renameat2", .Nth = 1, .Path = "", .Signal = SIGSTOP},
                         BoardChange(RenamedOver), true, "", "FREQSORT_LIST=" + std::string(value));
    EXPECT_EQ(changed.Output, Refused);
    EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), WithNewEntry());
  }
}

// A COMSPEC of the sysop's own that copies with cp has only the job's check,
// made before it starts: a change after the load is caught there.
TEST(ListChanged, AnOwnInterpreterGetsTheJobsCheckBeforeItStarts) {
  BoardDir board;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  const std::string own = board.OwnInterpreter("cp freq.bak freq.txt");
  const RunResult run = board.RunChangedAfterLoad(BoardChange(Appended), own);
  EXPECT_EQ(run.Output, Refused);
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), WithNewEntry());
}

// A line appended while the load reads: the file at the end of the load is not
// the one it began on.
TEST(ListChanged, ALineAppendedDuringTheLoadRefusesTheCopy) {
  BoardDir board;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  const RunResult run = board.RunStopped(
      {.Calls = "read", .Nth = 1, .Path = "freq.txt", .Signal = SIGSTOP}, BoardChange(Appended));
  EXPECT_EQ(run.Output, SortedRunOutput(4) + TrapReport(75, 3));
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), WithNewEntry());
}

// The copy's last look comes just before it exchanges its new file with the
// list; a change after that look is found in the file that came out, and the
// exchange is taken back. Where the file system cannot exchange (EINVAL, as
// FAT through FUSE answers), the look is followed by a rename.
TEST(ListChanged, AChangeAtTheCopysLastMomentIsExchangedBack) {
  for (const std::string how : BoardChanges) {
    SCOPED_TRACE(how);
    BoardDir board;
    WriteWholeFile(board.In("freq.txt"), ThreeStations());
    const RunResult run = board.RunStopped(
        {.Calls = "renameat2", .Nth = 1, .Path = "", .Signal = SIGSTOP}, BoardChange(how), true);
    EXPECT_EQ(run.Output, Refused);
    EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), WithNewEntry());
    EXPECT_EQ(board.Entries(), (std::vector<std::string>{"freq.bak", "freq.txt"}));
  }
  BoardDir board;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  ScratchDir state;
  RunOptions options;
  options.WorkingDirectory = board.Dir;
  options.Environment["COMSPEC"] = std::nullopt;
  InjectFaults({.Calls = "renameat2", .Nth = 1, .Errno = "EINVAL", .Path = ""}, state, options);
  EXPECT_EQ(RunProgram(options).Output, SortedRunOutput(3));
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"freq.bak", "freq.txt"}));
}

// The board's new list takes the place at the copy's last moment and the
// exchange back fails: freq.txt holds the sorted list, the board's list is left
// under the copy's temporary name, and the run reports that file.
TEST(ListChanged, AnExchangeThatCannotBeTakenBackIsReportedWithTheBoardsListNamed) {
  BoardDir board;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  const RunResult run = board.RunStopped({.Calls = "renameat2",
                                          .Nth = 2,
                                          .Errno = "EIO",
                                          .Path = "",
                                          .Signal = SIGSTOP,
                                          .SignalNth = 1},
                                         BoardChange(RenamedOver), true);
  EXPECT_EQ(run.Output, Refused);
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());
  std::vector<std::string> left;
  for (const std::string& name : board.Entries()) {
    if (name.rfind(".freq.txt.copy-", 0) == 0) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadWholeFile(board.In(left[0])), WithNewEntry());
  EXPECT_NE(run.Errors.find("freqsort: error 75 in line 3: " + RealPath(board.In(left[0])) + ": "),
            std::string::npos)
      << run.Errors;
}

// A writer that holds freq.txt open across the copy would write into the old
// file once the copy took it out of its place: the copy, which holds a read
// lease on the list, sees the writer and leaves the list to it.
TEST(ListChanged, AWriterThatHoldsTheListOpenKeepsItsLine) {
  BoardDir board;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  const std::string holder = board.Scratch.Path("holder.sh");
  WriteWholeFile(holder, "#!/bin/sh\nexec 3>>freq.txt\n" + std::string(COMMAND_COM_BIN) +
                             " \"$@\"\nstatus=$?\nprintf '%s\\r\\n' '" + NewEntry +
                             "' >&3\nexit $status\n");
  chmod(holder.c_str(), 0755);
  const RunResult run = board.Run(holder);
  EXPECT_EQ(run.Output, Refused);
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), WithNewEntry());
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"freq.bak", "freq.txt"}));
}

// ---- Removed or moved away ----

TEST(ListChanged, AListRemovedOrMovedAwayIsNeverMadeAgain) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and setpriv for a second account";
  const char* const changes[] = {"rm -f freq.txt", "mv freq.txt moved.txt"};
  for (const char* how : changes) {
    for (const bool afterLoad : {false, true}) {
      SCOPED_TRACE(std::string(how) + (afterLoad ? ", after the load" : ", before the copy"));
      BoardDir board(0777);
      WriteWholeFile(board.In("freq.txt"), PrivateList);
      chmod(board.In("freq.txt").c_str(), 0600);
      const std::string change = As(Other, Other, how);
      const RunResult run =
          afterLoad ? board.RunChangedAfterLoad(change) : board.Run(board.Wrapper(change));
      EXPECT_EQ(run.Output, Refused);
      for (const std::string& name : board.Entries()) {
        EXPECT_TRUE(name == "freq.bak" || name == "moved.txt") << name;
      }
      EXPECT_EQ(ReadWholeFile(board.In("freq.bak")), PrivateSorted);
      EXPECT_EQ(ReadableBy(Other, Other, {board.Dir}).find("Private"), std::string::npos);
      // The board writes its list again: the next run sorts it.
      WriteWholeFile(board.In("freq.txt"), ThreeStations());
      EXPECT_EQ(board.Run().Output, SortedRunOutput(3));
      EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());
    }
  }
}

// What another account put in the list's place before the copy is told by the
// rule that refuses it, not by the bare errno the look-up turned it into.
TEST(ListChanged, WhatTookTheListsPlaceIsNamedByItsRule) {
  if (!HaveSetpriv()) GTEST_SKIP() << "needs root and setpriv for a second account";
  // The twin is named by whichever of the two names the look-up met first.
  const struct {
    const char* Change;
    const char* Words;
  } cases[] = {
      {"printf x > FREQ.TXT", "has a twin that differs only in case ("},
      {"rm -f freq.txt && mkfifo freq.txt", "is not a regular file (a FIFO)\n"},
      {"rm -f freq.txt && mkdir freq.txt", "Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Change);
    BoardDir board(0777);
    WriteWholeFile(board.In("freq.txt"), ThreeStations());
    const RunResult run = board.Run(board.Wrapper(As(Other, Other, c.Change)));
    EXPECT_EQ(run.Output, Refused);
    const size_t line = run.Errors.find("freqsort: error 75 in line 3: " + RealPath(board.Dir));
    ASSERT_NE(line, std::string::npos) << run.Errors;
    EXPECT_NE(
        run.Errors.find(
            std::string("cannot be read back after the command interpreter ended: ") + c.Words,
            line),
        std::string::npos)
        << run.Errors;
  }
}

// ---- The backup a root run makes ----

TEST(ListChanged, ABackupThatARootRunMakesBelongsToTheListsOwner) {
  BoardDir board(0755, Board, Board);
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  chown(board.In("freq.txt").c_str(), Board, Board);
  chmod(board.In("freq.txt").c_str(), 0600);
  EXPECT_EQ(board.Run().Output, SortedRunOutput(3));
  const struct stat backup = StatOf(board.In("freq.bak"));
  EXPECT_EQ(backup.st_uid, Board);
  EXPECT_EQ(backup.st_gid, Board);
  EXPECT_EQ(backup.st_mode & 0777, 0600u);
  // The board's own run goes on using it.
  if (!HaveSetpriv()) return;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  const RunResult own = board.Run("", Board, Board);
  EXPECT_EQ(own.Output, SortedRunOutput(3));
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());
}

// ---- What an interrupted copy left ----

// A copy killed between the link of its temporary and the rename leaves the
// sorted list under the temporary's name: the next run removes it. One that
// holds anything else is left and named on standard error; one of another
// account, or a link, is not the copy's.
TEST(ListChanged, TheNextRunRemovesWhatAKilledCopyLeftAndNamesAnyOther) {
  BoardDir board;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  ScratchDir state;
  RunOptions killed;
  killed.WorkingDirectory = board.Dir;
  killed.Environment["COMSPEC"] = std::nullopt;
  InjectFaults({.Calls = "renameat,renameat2", .Nth = 1, .Path = "", .Signal = SIGKILL}, state,
               killed);
  EXPECT_EQ(RunProgram(killed).Output, Refused);
  std::vector<std::string> left;
  for (const std::string& name : board.Entries()) {
    if (name.rfind(".freq.txt.copy-", 0) == 0) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadWholeFile(board.In(left[0])), ThreeStationsSorted());

  WriteWholeFile(board.In(".freq.txt.copy-Other1"), ThreeStations());  // an exchange's leftover
  WriteWholeFile(board.In(".freq.txt.copy-Theirs"), ThreeStationsSorted());
  chown(board.In(".freq.txt.copy-Theirs").c_str(), Other, Other);
  MakeLink("freq.bak", board.In(".freq.txt.copy-Linked"));
  const RunResult next = board.Run();
  EXPECT_EQ(next.Output, SortedRunOutput(3));
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());
  EXPECT_FALSE(FileExists(board.In(left[0])));
  EXPECT_TRUE(FileExists(board.In(".freq.txt.copy-Other1")));
  EXPECT_TRUE(FileExists(board.In(".freq.txt.copy-Theirs")));
  EXPECT_TRUE(FileExists(board.In(".freq.txt.copy-Linked")));
  EXPECT_EQ(next.Errors, "freqsort: warning: " + RealPath(board.In(".freq.txt.copy-Other1")) +
                             ": left by an interrupted copy back, and not the sorted list: "
                             "look at it, then remove it\n");
}

// ---- The result on disk ----

// The job flushes freq.txt and its directory once it has read the list back:
// the flush failing for a disk that cannot keep it is 75 with freq.txt sorted;
// one the file system cannot make passes. The copy's own failed flush of the
// directory is its failure, and the job's check decides.
TEST(ListChanged, AFailedFlushOfTheCopiedListIsReported) {
  struct Case {
    long Nth;  // the fsync failed: the copy's file, its directory, the job's file, its directory
    const char* Errno;
    bool Reported;
  };
  const Case cases[] = {
      {2, "EIO", false},   {3, "EIO", true},     {4, "EIO", true},    {4, "ENOSPC", true},
      {4, "EDQUOT", true}, {4, "EINVAL", false}, {4, "EROFS", false}, {3, "EOPNOTSUPP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Nth) + " " + c.Errno);
    BoardDir board;
    WriteWholeFile(board.In("freq.txt"), ThreeStations());
    ScratchDir state;
    RunOptions options;
    options.WorkingDirectory = board.Dir;
    options.Environment["COMSPEC"] = std::nullopt;
    InjectFaults({.Calls = "fsync", .Nth = c.Nth, .Errno = c.Errno, .Path = ""}, state, options);
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.Output, c.Reported ? Refused : SortedRunOutput(3));
    EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());
    EXPECT_EQ(ReadFaultOutcome(state).Faults, 1);
  }
}

// A COMSPEC of the sysop's own that copies without flushing: the job flushes
// the list and its directory itself.
TEST(ListChanged, AnOwnInterpretersCopyIsFlushedByTheJob) {
  BoardDir board;
  WriteWholeFile(board.In("freq.txt"), ThreeStations());
  const std::string own = board.OwnInterpreter("cat freq.bak > freq.txt");
  ScratchDir state;
  RunOptions options;
  options.WorkingDirectory = board.Dir;
  options.Environment["COMSPEC"] = own;
  InjectFaults({.Calls = "fsync", .Nth = 1, .Errno = "EIO", .Path = ""}, state, options);
  EXPECT_EQ(RunProgram(options).Output, Refused);
  EXPECT_EQ(ReadWholeFile(board.In("freq.txt")), ThreeStationsSorted());
}

}  // namespace
