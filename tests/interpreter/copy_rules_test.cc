// COPY under the rules of the two files: what it refuses to read or write
// (anything but a regular file or NUL, names that match several entries,
// links it may not follow), and its temporary file, which no SIGINT, SIGTERM
// or SIGHUP leaves behind, unnamed or, where it cannot be, named.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/run.h"

extern char** environ;

namespace {

constexpr uid_t Intruder = 4321;  // another user than the one who runs the tests
constexpr uid_t Owner = 4000;

const std::string Alpha = "alpha\r\n";

struct Refusal {
  const char* Text;
  bool NeedsRoot = false;     // makes other users' links
  bool NeedsDevice = false;   // a link to a device, made in the scratch directory
  const char* Why = nullptr;  // words the line on standard error must hold
};

// Every line is refused with "Access denied", in bounded time, and leaves
// every file as it was: no FIFO waited on, no device read or written.
TEST(CopyRules, RefusesWhatIsNoRegularFileOrNoUniqueNameOrAnUntrustedLink) {
  const auto setUp = [](const ScratchDir& dir, const ScratchDir& outside) {
    WriteWholeFile(dir.Path("a.txt"), Alpha);
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
    MakeSocket(dir.Path("sock"));
    if (CanMakeDevices()) {
      MakeDevice(outside.Path("zero"), Device::Zero);
      MakeLink(outside.Path("zero"), dir.Path("zero"));
    }
    MakeLink("loop", dir.Path("loop"));
    WriteWholeFile(dir.Path("twin.txt"), "one\r\n");
    WriteWholeFile(dir.Path("TWIN.TXT"), "two\r\n");
    if (geteuid() == 0) {
      WriteWholeFile(outside.Path("victim.txt"), "not to be written\r\n");
      ASSERT_EQ(chown(outside.Path("victim.txt").c_str(), Owner, Owner), 0);
      MakeLink(outside.Path("victim.txt"), dir.Path("theirs"), Intruder);
      MakeLink(outside.Path("new.txt"), dir.Path("dangling"), Intruder);
    }
  };
  const Refusal refusals[] = {
      {"COPY fifo c.txt"},
      {"COPY a.txt fifo"},
      {"COPY zero c.txt", false, true},
      {"COPY a.txt zero", false, true},
      {"COPY sock c.txt"},
      {"COPY a.txt sock"},
      {"COPY twin.txt c.txt", false, false, "matches two or more files that differ only in case"},
      {"COPY a.txt Twin.Txt", false, false, "matches two or more files that differ only in case"},
      {"COPY loop c.txt"},
      {"COPY a.txt loop"},
      {"COPY a.txt c.txt < fifo"},
      {"COPY a.txt c.txt > fifo"},
      {"COPY a.txt c.txt >> zero", false, true},
      {"COPY a.txt c.txt > twin.txt"},
      {"COPY theirs c.txt", true},
      {"COPY a.txt theirs", true},
      {"COPY a.txt dangling", true},
      {"COPY a.txt c.txt > dangling", true},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.Text);
    if (refusal.NeedsRoot && geteuid() != 0) continue;
    if (refusal.NeedsDevice && !CanMakeDevices()) continue;
    ScratchDir dir, outside;
    setUp(dir, outside);
    if (testing::Test::HasFatalFailure()) return;
    const auto before = TreeOf(dir.Root);
    const auto beforeOutside = TreeOf(outside.Root);
    const RunResult run = RunLine(dir.Root, refusal.Text);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "Access denied\r\n");
    if (refusal.Why != nullptr) {
      EXPECT_NE(run.Errors.find(refusal.Why), std::string::npos) << run.Errors;
    }
    EXPECT_EQ(TreeOf(dir.Root), before);
    EXPECT_EQ(TreeOf(outside.Root), beforeOutside);
  }
}

// The null device keeps its name, and a link of another user to that user's
// own file is followed.
TEST(CopyRules, NulAndTheOwnerMatchStillCopy) {
  ScratchDir dir, outside;
  WriteWholeFile(dir.Path("a.txt"), Alpha);
  EXPECT_EQ(RunLine(dir.Root, "COPY a.txt NUL > nul").ExitCode, 0);
  EXPECT_EQ(RunLine(dir.Root, "COPY Nul c.txt < NUL > NUL").ExitCode, 0);
  EXPECT_EQ(ReadWholeFile(dir.Path("c.txt")), "");
  if (geteuid() != 0) return;
  WriteWholeFile(outside.Path("theirs.txt"), "old\r\n");
  ASSERT_EQ(chown(outside.Path("theirs.txt").c_str(), Intruder, Intruder), 0);
  MakeLink(outside.Path("theirs.txt"), dir.Path("theirs"), Intruder);
  EXPECT_EQ(RunLine(dir.Root, "COPY a.txt THEIRS > NUL").ExitCode, 0);
  EXPECT_EQ(ReadWholeFile(outside.Path("theirs.txt")), Alpha);
  struct stat info;
  ASSERT_EQ(stat(outside.Path("theirs.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, Intruder);
}

// ---- The temporary file on failures ----

// A copy of 64 KB over dst.bin, run with the fault injector.
struct InjectedCopy {
  ScratchDir Dir, State;
  std::string Source = std::string(64u << 10, 's');

  InjectedCopy() {
    WriteWholeFile(Dir.Path("src.bin"), Source);
    WriteWholeFile(Dir.Path("dst.bin"), "old\r\n");
  }
  // A plan that fails (or signals at) the `nth` of `calls`; 0: counts only.
  static FaultPlan Plan(const std::string& calls, long nth = 0, const std::string& error = "EIO") {
    FaultPlan plan;
    plan.Calls = calls;
    plan.Nth = nth;
    plan.Errno = error;
    return plan;
  }
  RunResult Run(const FaultPlan& plan, std::optional<long> fileSizeLimit = std::nullopt) {
    RunOptions options;
    options.Program = COMMAND_COM_BIN;
    options.Arguments = {"/C", "COPY src.bin dst.bin > NUL"};
    options.WorkingDirectory = Dir.Root;
    options.FileSizeLimit = fileSizeLimit;
    options.TimeoutSeconds = 20;
    InjectFaults(plan, State, options);
    return RunProgram(options);
  }
  // The directory holds the two files and nothing else: no temporary.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& [name, content] : TreeOf(Dir.Root)) names.push_back(name);
    return names;
  }
  // What the call the injector failed in command.com opened for ("" if none).
  std::string FailedKind() const {
    for (const FaultReportLine& line : ReadFaultOutcome(State).Lines)
      if (line.Program == "command.com" && line.Faults > 0) return line.FirstKind;
    return "";
  }
};

const std::vector<std::string> CopyFiles{"dst.bin", "src.bin"};

// A copy that a file-size limit fails takes its temporary with it, unnamed and
// named (the O_TMPFILE open failed as a file system without it fails it).
TEST(CopyRules, AFailedCopyLeavesNoTemporaryNamedOrNot) {
  InjectedCopy copy;
  const RunResult unnamed = copy.Run(InjectedCopy::Plan("openat"), 4096);
  EXPECT_NE(unnamed.ExitCode, 0);
  EXPECT_EQ(ReadWholeFile(copy.Dir.Path("dst.bin")), "old\r\n");
  EXPECT_EQ(copy.Entries(), CopyFiles);
  const long openats = ReadFaultOutcome(copy.State).TotalCalls;

  bool named = false;
  for (long nth = 1; nth <= openats; ++nth) {
    SCOPED_TRACE("openat " + std::to_string(nth));
    const RunResult run =
        copy.Run(InjectedCopy::Plan("openat", nth, std::to_string(EOPNOTSUPP)), 4096);
    named = named || copy.FailedKind() == "tmpfile";
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_EQ(ReadWholeFile(copy.Dir.Path("dst.bin")), "old\r\n");
    EXPECT_EQ(copy.Entries(), CopyFiles);
  }
  EXPECT_TRUE(named) << "no run took the named temporary";
}

// An unnamed file that cannot be linked in (no /proc, no right to link a
// descriptor: every linkat fails with ENOENT) is copied into a named one.
TEST(CopyRules, AnUnnamedFileThatCannotBeLinkedInFallsBackToANamedOne) {
  InjectedCopy copy;
  FaultPlan everyLink = InjectedCopy::Plan("linkat", 1, "ENOENT");
  everyLink.Persist = true;
  const RunResult run = copy.Run(everyLink);
  EXPECT_GE(ReadFaultOutcome(copy.State).Faults, 1);
  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(ReadWholeFile(copy.Dir.Path("dst.bin")), copy.Source);
  EXPECT_EQ(copy.Entries(), CopyFiles);
}

// SIGTERM raised just as the linked-in temporary is renamed over the target
// waits for the rename: the copy is in place and no temporary is left.
TEST(CopyRules, ASignalBetweenLinkingInAndTheRenameWaitsForTheRename) {
  InjectedCopy copy;
  FaultPlan signalAtRename = InjectedCopy::Plan("renameat", 1);
  signalAtRename.Path = ".copy-";  // the rename of the temporary
  signalAtRename.Signal = SIGTERM;
  const RunResult run = copy.Run(signalAtRename);
  EXPECT_EQ(run.Signal, SIGTERM);
  EXPECT_EQ(ReadWholeFile(copy.Dir.Path("dst.bin")), copy.Source);
  EXPECT_EQ(copy.Entries(), CopyFiles);
}

// ---- Ended by a signal ----

bool HasCopyTemporary(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind(".dst.bin.copy-", 0) == 0) return true;
  }
  return false;
}

// A copy of 32 MB over dst.bin, with `environment` added to this process's.
struct SignalledCopy {
  ScratchDir Dir;
  std::string Source;

  SignalledCopy() {
    Source.resize(32u << 20);
    for (size_t i = 0; i < Source.size(); i += 4096) Source[i] = static_cast<char>(i >> 12);
    WriteWholeFile(Dir.Path("src.bin"), Source);
    WriteWholeFile(Dir.Path("dst.bin"), "old\r\n");
  }

  // Runs the copy and sends `signal` once `due` says so (never: it runs to its
  // end), and gives the way it ended and whether `due` fired.
  int Run(const std::vector<std::string>& environment, int signal,
          const std::function<bool(double)>& due, bool& sent) {
    RunOptions options;
    options.Program = COMMAND_COM_BIN;
    options.Arguments = {"/C", "COPY src.bin dst.bin"};
    options.WorkingDirectory = Dir.Root;
    for (const std::string& entry : environment) {
      const size_t equals = entry.find('=');
      options.Environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    const double start = Now();
    const pid_t pid = Launch(options, {NullDevice, NullDevice, 2}, Session::Same);
    sent = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (!sent && due(Now() - start)) {
        kill(pid, signal);
        sent = true;
      }
      if (Now() - start > 30) kill(pid, SIGKILL);
    }
    return status;
  }
};

// Unnamed, the temporary is never left: a signal at any moment of the copy
// leaves the destination as it was or as the source, and nothing else.
TEST(CopyRules, ASignalDuringTheCopyLeavesNoTemporary) {
  SignalledCopy copy;
  bool sent = false;
  const double start = Now();
  const int whole = copy.Run(
      {}, SIGTERM, [](double) { return false; }, sent);
  const double seconds = Now() - start;
  ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0);
  ASSERT_EQ(ReadWholeFile(copy.Dir.Path("dst.bin")), copy.Source);

  int signalled = 0;
  for (int i = 0; i < 12; ++i) {
    WriteWholeFile(copy.Dir.Path("dst.bin"), "old\r\n");
    const int signal = std::vector<int>{SIGINT, SIGTERM, SIGHUP}[i % 3];
    const double at = seconds * i / 12;
    const int status = copy.Run(
        {}, signal, [at](double t) { return t >= at; }, sent);
    if (WIFSIGNALED(status)) {
      ++signalled;
      EXPECT_EQ(WTERMSIG(status), signal);
    }
    const std::string after = ReadWholeFile(copy.Dir.Path("dst.bin"));
    EXPECT_TRUE(after == "old\r\n" || after == copy.Source) << i;
    EXPECT_FALSE(HasCopyTemporary(copy.Dir.Root)) << "signal " << signal << " at " << at << " s";
  }
  EXPECT_GT(signalled, 0);
}

// Where no unnamed file can be made (here the O_TMPFILE open fails with
// EOPNOTSUPP, as on a file system without it), the temporary is named from
// its creation on: each of the three signals, sent while it can be seen,
// removes it.
TEST(CopyRules, ANamedTemporaryIsRemovedBySignals) {
  SignalledCopy copy;
  ScratchDir state;
  // The injector's settings for a run, its count started afresh.
  const auto injecting = [&state](long nth) {
    RunOptions options;
    InjectFaults({.Calls = "openat", .Nth = nth, .Errno = std::to_string(EOPNOTSUPP), .Path = ""},
                 state, options);
    std::vector<std::string> environment{"LD_PRELOAD=" + options.Preload,
                                         "ASAN_OPTIONS=verify_asan_link_order=0"};
    for (const auto& [name, value] : options.Environment)
      environment.push_back(name + "=" + *value);
    return environment;
  };
  bool sent = false;
  copy.Run(
      injecting(0), SIGTERM, [](double) { return false; }, sent);
  const long openats = ReadFaultOutcome(state).TotalCalls;
  ASSERT_GT(openats, 0);

  const auto sees = [&copy](double) { return HasCopyTemporary(copy.Dir.Root); };
  int removed = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    // The one openat whose EOPNOTSUPP leads to a named temporary: the others
    // fail the copy, or are the directory's sync, which does not count.
    for (long nth = 1; nth <= openats; ++nth) {
      WriteWholeFile(copy.Dir.Path("dst.bin"), "old\r\n");
      const int status = copy.Run(injecting(nth), signal, sees, sent);
      EXPECT_FALSE(HasCopyTemporary(copy.Dir.Root)) << "openat " << nth;
      if (!sent) continue;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "openat " << nth;
      // Held back during the rename, the signal may end the copy just after it.
      const std::string after = ReadWholeFile(copy.Dir.Path("dst.bin"));
      EXPECT_TRUE(after == "old\r\n" || after == copy.Source);
      ++removed;
      break;
    }
  }
  EXPECT_EQ(removed, 3);
}

// The job's list is exchanged out at the copy's last moment for what looks
// like another file, and the exchange back fails: the copy says so, and the
// warning names what it left and the destination as written, also when the
// command gave none ("." then stands for it).
TEST(CopyRules, AnExchangeThatCannotBeTakenBackIsWarnedOfWithTheDestinationAsWritten) {
  const struct {
    const char* Command;
    const char* Destination;  // as the warning shows it
  } cases[] = {
      {"COPY ../src/freq.txt", "."},
      {"COPY ../src/freq.txt freq.txt", "freq.txt"},
      {"COPY ../src/freq.txt FREQ.TXT", "FREQ.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    ScratchDir top;
    const std::string board = top.Path("board"), src = top.Path("src");
    std::filesystem::create_directory(board);
    std::filesystem::create_directory(src);
    WriteWholeFile(board + "/freq.txt", "old\r\n");
    WriteWholeFile(src + "/freq.txt", Alpha);
    struct stat list {
    }, directory{};
    ASSERT_EQ(stat((board + "/freq.txt").c_str(), &list), 0);
    ASSERT_EQ(stat(board.c_str(), &directory), 0);
    char entry[512];
    snprintf(
        entry, sizeof entry, "%llu:%llu:%llu:%lld.%09ld:%lld.%09ld:%llu:%llu",
        static_cast<unsigned long long>(list.st_dev), static_cast<unsigned long long>(list.st_ino),
        static_cast<unsigned long long>(list.st_size), static_cast<long long>(list.st_mtim.tv_sec),
        list.st_mtim.tv_nsec, static_cast<long long>(list.st_ctim.tv_sec), list.st_ctim.tv_nsec,
        static_cast<unsigned long long>(directory.st_dev),
        static_cast<unsigned long long>(directory.st_ino));
    ScratchDir state;
    RunOptions options;
    options.Program = COMMAND_COM_BIN;
    options.Arguments = {"/C", c.Command};
    options.WorkingDirectory = board;
    options.TimeoutSeconds = 20;
    options.Environment["FREQSORT_LIST"] = std::string(entry);
    // Counted on the temporary only: the exchange (1), the look at what came
    // out (2, failed: not the list) and the exchange back (3, failed).
    InjectFaults(
        {.Calls = "fstatat,renameat2", .Nth = 2, .Errno = "EIO", .Persist = true, .Path = ".copy-"},
        state, options);
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "Destination is not the list that was loaded\r\n");
    EXPECT_NE(run.Errors.find("command.com: warning: .freq.txt.copy-"), std::string::npos)
        << run.Errors;
    EXPECT_NE(run.Errors.find(std::string(": the file that stood in place of ") + c.Destination +
                              ", which could not be given its name back\n"),
              std::string::npos)
        << run.Errors;
  }
}

}  // namespace
