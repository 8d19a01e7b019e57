// The fault injector the tests load with LD_PRELOAD: each call it knows is
// counted and failed as asked inside a sanitized program (this test program,
// started again as a probe), and its faults reach the real command.com and
// freqsort, across the process boundary of the copy-back command.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---- The probe ----
//
// Started with FAULT_PROBE_DIR set, this program makes a fixed series of calls
// on files in that directory before any test runs, writes one line per call,
// "<name> <result>" (the call's non-negative result, or "E" and the errno), and
// ends. Each call the injector knows appears; close appears four times.

using Steps = std::vector<std::pair<std::string, std::string>>;

int Spawn(bool searching, const std::string& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t child;
  const int error = searching ? posix_spawnp(&child, path.c_str(), nullptr, nullptr, argv, environ)
                              : posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    errno = error;
    return -1;
  }
  int status;
  waitpid(child, &status, 0);
  return 0;
}

[[noreturn]] void RunProbe(const std::string& dir) {
  std::string out;
  auto step = [&out](const char* name, const std::function<long()>& call) {
    errno = 0;
    const long result = call();
    const int error = errno;  // before anything else can change it
    out += std::string(name) + " " +
           (result < 0 ? "E" + std::to_string(error) : std::to_string(result)) + "\n";
  };
  const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c", d = dir + "/d", e = dir + "/e",
                    f = dir + "/f", tool = dir + "/true";
  symlink("/bin/true", tool.c_str());
  char buffer[64];
  struct stat info;
  int fd = -1;
  step("open", [&] { return fd = open(a.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); });
  step("write", [&] { return write(fd, "0123456789ab", 12); });
  step("ftruncate", [&] { return ftruncate(fd, 12); });
  step("fsync", [&] { return fsync(fd); });
  step("fdatasync", [&] { return fdatasync(fd); });
  step("fchmod", [&] { return fchmod(fd, 0644); });
  step("fchown", [&] { return fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(-1)); });
  step("fsetxattr", [&] { return fsetxattr(fd, "user.probe", "v", 1, 0); });
  step("flistxattr", [&] { return flistxattr(fd, buffer, sizeof buffer); });
  step("fgetxattr", [&] { return fgetxattr(fd, "user.probe", buffer, sizeof buffer); });
  step("fremovexattr", [&] { return fremovexattr(fd, "user.probe"); });
  step("lseek", [&] { return lseek(fd, 0, SEEK_SET); });
  step("fstat", [&] { return fstat(fd, &info); });
  step("flock", [&] { return flock(fd, LOCK_EX | LOCK_NB); });
  step("fcntl", [&] { return fcntl(fd, F_GETFL); });
  step("close", [&] { return close(fd); });
  step("openat", [&] { return fd = openat(AT_FDCWD, a.c_str(), O_RDONLY); });
  step("read", [&] { return read(fd, buffer, 12); });
  step("close", [&] { return close(fd); });
  step("creat", [&] { return fd = creat(b.c_str(), 0644); });
  step("close", [&] { return close(fd); });
  step("stat", [&] { return stat(a.c_str(), &info); });
  step("lstat", [&] { return lstat(a.c_str(), &info); });
  step("fstatat", [&] { return fstatat(AT_FDCWD, a.c_str(), &info, 0); });
  step("statx", [&] {
    struct statx extended;
    return statx(AT_FDCWD, a.c_str(), 0, STATX_SIZE, &extended);
  });
  step("rename", [&] { return rename(b.c_str(), c.c_str()); });
  step("renameat", [&] { return renameat(AT_FDCWD, c.c_str(), AT_FDCWD, d.c_str()); });
  step("renameat2", [&] { return renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, e.c_str(), 0); });
  step("unlink", [&] { return unlink(e.c_str()); });
  step("readlink", [&] { return readlink(tool.c_str(), buffer, sizeof buffer); });
  step("readlinkat", [&] { return readlinkat(AT_FDCWD, tool.c_str(), buffer, sizeof buffer); });
  step("linkat", [&] { return linkat(AT_FDCWD, a.c_str(), AT_FDCWD, f.c_str(), 0); });
  std::string temporary = dir + "/tmp-XXXXXX";
  step("mkstemp", [&] { return fd = mkstemp(temporary.data()); });
  step("close", [&] { return close(fd); });
  step("unlinkat", [&] { return unlinkat(AT_FDCWD, temporary.c_str(), 0); });
  DIR* stream = nullptr;
  step("opendir", [&] { return (stream = opendir(dir.c_str())) != nullptr ? 0 : -1; });
  step("readdir", [&] { return stream != nullptr && readdir(stream) != nullptr ? 0 : -1; });
  if (stream != nullptr) closedir(stream);
  step("posix_spawn", [&] { return Spawn(false, tool); });
  step("posix_spawnp", [&] { return Spawn(true, tool); });
  // One write at the end: standard output is no file of the probe's directory,
  // but a single write keeps the probe's own output out of every count anyway.
  if (write(1, out.data(), out.size()) < 0) std::_Exit(3);
  std::exit(0);
}

// Before main: the probe must not share the run with the test framework.
[[maybe_unused]] const bool kIsProbe = [] {
  if (const char* dir = std::getenv("FAULT_PROBE_DIR")) RunProbe(dir);
  return false;
}();

// ---- Running it ----

std::string ThisProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

struct ProbeRun {
  RunResult Result;
  Steps Lines;
  FaultOutcome Faults;
};

// A plan that fails the `nth` counted call of `calls` with `error`, once.
FaultPlan Failing(const std::string& calls, long nth, const std::string& error = "ENOMEDIUM") {
  FaultPlan plan;
  plan.Calls = calls;
  plan.Nth = nth;
  plan.Errno = error;
  return plan;
}

ProbeRun RunProbeWith(FaultPlan plan) {
  ScratchDir files, state;
  if (plan.Path.empty()) plan.Path = files.Root;  // keep the count to the probe's own files
  RunOptions options;
  options.Program = ThisProgram();
  options.Environment["FAULT_PROBE_DIR"] = files.Root;
  InjectFaults(plan, state, options);
  ProbeRun run;
  run.Result = RunProgram(options);
  for (size_t at = 0; at < run.Result.Output.size();) {
    const size_t end = run.Result.Output.find('\n', at);
    const std::string line = run.Result.Output.substr(at, end - at);
    const size_t blank = line.find(' ');
    run.Lines.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    at = end == std::string::npos ? end : end + 1;
  }
  run.Faults = ReadFaultOutcome(state);
  return run;
}

std::vector<std::string> ResultsOf(const Steps& lines, const std::string& name) {
  std::vector<std::string> results;
  for (const auto& [step, result] : lines) {
    if (step == name) results.push_back(result);
  }
  return results;
}

const std::string kFailed = "E" + std::to_string(ENOMEDIUM);  // an errno no call here meets

TEST(FaultInjectProbe, CountsEveryCallOnceAndChangesNothingWithoutAFault) {
  const ProbeRun first = RunProbeWith({});
  ASSERT_EQ(first.Result.ExitCode, 0) << first.Result.Errors;
  ASSERT_EQ(first.Lines.size(), 39u) << first.Result.Output;
  for (const auto& [step, result] : first.Lines) EXPECT_NE(result[0], 'E') << step;
  EXPECT_EQ(first.Faults.TotalCalls, 39);
  EXPECT_EQ(first.Faults.Faults, 0);
  // The probe and the two programs it started each reported at their exit.
  ASSERT_EQ(first.Faults.Lines.size(), 3u);
  EXPECT_EQ(first.Faults.Lines.back().Program, "fault_inject_tests");  // the probe ends last
  EXPECT_EQ(first.Faults.Lines.back().Calls, 39);

  const ProbeRun second = RunProbeWith({});
  EXPECT_EQ(second.Faults.TotalCalls, first.Faults.TotalCalls);
  ASSERT_EQ(second.Faults.Lines.size(), first.Faults.Lines.size());
  for (size_t i = 0; i < first.Faults.Lines.size(); ++i) {
    EXPECT_EQ(second.Faults.Lines[i].Program, first.Faults.Lines[i].Program);
    EXPECT_EQ(second.Faults.Lines[i].Calls, first.Faults.Lines[i].Calls);
  }

  // A fault beyond the last call, or on a path the run never uses, never fires.
  FaultPlan elsewhere = Failing("all", 1);
  elsewhere.Persist = true;
  elsewhere.Path = "no-such-name";
  for (const FaultPlan& plan : {Failing("all", 40), elsewhere}) {
    const ProbeRun quiet = RunProbeWith(plan);
    EXPECT_EQ(quiet.Result.Output, first.Result.Output);
    EXPECT_EQ(quiet.Faults.Faults, 0);
  }
}

TEST(FaultInjectProbe, FailsTheFirstCallOfEachNameWithTheChosenErrno) {
  const std::map<std::string, long> counts = {
      {"open", 1},       {"write", 1},     {"ftruncate", 1},   {"fsync", 1},
      {"fdatasync", 1},  {"fchmod", 1},    {"fchown", 1},      {"lseek", 1},
      {"fstat", 1},      {"close", 4},     {"openat", 1},      {"read", 1},
      {"creat", 1},      {"stat", 1},      {"lstat", 1},       {"fstatat", 1},
      {"statx", 1},      {"rename", 1},    {"renameat", 1},    {"renameat2", 1},
      {"unlink", 1},     {"readlink", 1},  {"mkstemp", 1},     {"unlinkat", 1},
      {"opendir", 1},    {"readdir", 1},   {"posix_spawn", 1}, {"posix_spawnp", 1},
      {"readlinkat", 1}, {"flock", 1},     {"linkat", 1},      {"fcntl", 1},
      {"flistxattr", 1}, {"fgetxattr", 1}, {"fsetxattr", 1},   {"fremovexattr", 1}};
  for (const auto& [name, count] : counts) {
    SCOPED_TRACE(name);
    const ProbeRun run = RunProbeWith(Failing(name, 1));
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Errors;
    const std::vector<std::string> results = ResultsOf(run.Lines, name);
    ASSERT_EQ(results.size(), static_cast<size_t>(count)) << run.Result.Output;
    EXPECT_EQ(results[0], kFailed);
    for (size_t i = 1; i < results.size(); ++i) EXPECT_NE(results[i], kFailed);
    // Every call before the failed one went through untouched.
    for (const auto& [step, result] : run.Lines) {
      if (step == name) break;
      EXPECT_NE(result[0], 'E') << step;
    }
    EXPECT_EQ(run.Faults.TotalCalls, count);
    EXPECT_EQ(run.Faults.Faults, 1);
    ASSERT_FALSE(run.Faults.Lines.empty());
    const FaultReportLine& probe = run.Faults.Lines.back();
    EXPECT_EQ(probe.Faults, 1);
    EXPECT_EQ(probe.FirstFault, 1);
    EXPECT_EQ(probe.FirstCall, name);
    EXPECT_NE(probe.FirstPath.find("/"), std::string::npos) << probe.FirstPath;
  }
}

TEST(FaultInjectProbe, FailsOnceOrFromTheNthCallOn) {
  struct Case {
    bool Persist;
    std::vector<std::string> Closes;
    long Faults;
  };
  const std::string ok = "0";
  for (const Case& c :
       {Case{false, {ok, kFailed, ok, ok}, 1}, Case{true, {ok, kFailed, kFailed, kFailed}, 3}}) {
    SCOPED_TRACE(c.Persist);
    FaultPlan plan = Failing("close", 2);
    plan.Persist = c.Persist;
    const ProbeRun run = RunProbeWith(plan);
    EXPECT_EQ(ResultsOf(run.Lines, "close"), c.Closes);
    EXPECT_EQ(run.Faults.Faults, c.Faults);
    ASSERT_FALSE(run.Faults.Lines.empty());
    EXPECT_EQ(run.Faults.Lines.back().FirstFault, 2);
  }
}

TEST(FaultInjectProbe, ShortTransferMovesHalfTheBytes) {
  // The file is cut to 12 bytes after the write, so a full read gives 12.
  struct Case {
    std::string Calls, Written, Read;
  };
  for (const Case& c : {Case{"write", "6", "12"}, Case{"read", "12", "6"}}) {
    SCOPED_TRACE(c.Calls);
    FaultPlan plan = Failing(c.Calls, 1);
    plan.Short = true;
    const ProbeRun run = RunProbeWith(plan);
    EXPECT_EQ(ResultsOf(run.Lines, "write"), std::vector<std::string>{c.Written});
    EXPECT_EQ(ResultsOf(run.Lines, "read"), std::vector<std::string>{c.Read});
    EXPECT_EQ(run.Faults.Faults, 1);
  }
}

TEST(FaultInjectProbe, RefusesAnUnknownSetting) {
  FaultPlan misspeltCall, misspeltErrno;
  misspeltCall.Calls = "write,wirte";
  misspeltErrno.Errno = "ENOPE";
  for (const FaultPlan& plan : {misspeltCall, misspeltErrno}) {
    const ProbeRun run = RunProbeWith(plan);
    EXPECT_EQ(run.Result.ExitCode, 125);
    EXPECT_NE(run.Result.Errors.find("fault_inject: unknown"), std::string::npos);
    EXPECT_TRUE(run.Lines.empty());
  }
}

// ---- The real programs ----

TEST(FaultInjectPrograms, CommandComCopyFailsAndLeavesTheDestination) {
  struct Case {
    std::string Calls, Errno, Path;
  };
  // The new file has no name while it is written: its writes are the first.
  for (const Case& c :
       {Case{"write", "ENOSPC", ""}, Case{"read", "EIO", "src.txt"}, Case{"fsync", "EIO", ""},
        Case{"linkat", "EIO", ""}, Case{"renameat", "EACCES", ""}}) {
    SCOPED_TRACE(c.Calls);
    ScratchDir dir, state;
    WriteWholeFile(dir.Path("src.txt"), std::string(5000, 'n'));
    WriteWholeFile(dir.Path("dst.txt"), "old content\r\n");
    RunOptions options;
    options.Program = COMMAND_COM_BIN;
    options.Arguments = {"/C", "COPY src.txt dst.txt"};
    options.WorkingDirectory = dir.Root;
    FaultPlan plan = Failing(c.Calls, 1, c.Errno);
    plan.Path = c.Path;
    InjectFaults(plan, state, options);
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.ExitCode, 1) << result.Output << result.Errors;
    EXPECT_EQ(ReadWholeFile(dir.Path("dst.txt")), "old content\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root), fs::directory_iterator()), 2)
        << "a temporary file was left behind";
    const FaultOutcome outcome = ReadFaultOutcome(state);
    ASSERT_EQ(outcome.Lines.size(), 1u);
    EXPECT_EQ(outcome.Lines[0].Program, "command.com");
    EXPECT_EQ(outcome.Lines[0].Faults, 1);
    EXPECT_EQ(outcome.Lines[0].FirstCall, c.Calls);
  }
}

// The whole job with the copy-back command: one count over both processes, the
// same for the same start, and a fault that lands in the child.
TEST(FaultInjectPrograms, CountsTheWholeJobAlikeAndReachesTheChild) {
  const std::string list =
      WithCrLf({ListLine("Second", "  146.520"), ListLine("First", "   27.255")});
  auto runJob = [&list](const FaultPlan& plan, ScratchDir& dir, ScratchDir& state) {
    WriteWholeFile(dir.Path("freq.txt"), list);
    RunOptions options = JobIn(dir.Root);
    InjectFaults(plan, state, options);
    return RunProgram(options);
  };
  std::vector<FaultOutcome> counts;
  for (int round = 0; round < 2; ++round) {
    ScratchDir dir, state;
    const RunResult result = runJob({}, dir, state);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")),
              AsRecord(ListLine("First", "   27.255")) + AsRecord(ListLine("Second", "  146.520")));
    counts.push_back(ReadFaultOutcome(state));
  }
  ASSERT_EQ(counts[0].Lines.size(), 2u);
  // The child ends first, so it reports first.
  EXPECT_EQ(counts[0].Lines[0].Program, "command.com");
  EXPECT_EQ(counts[0].Lines[1].Program, "freqsort");
  EXPECT_EQ(counts[0].TotalCalls, counts[0].Lines[0].Calls + counts[0].Lines[1].Calls);
  EXPECT_GT(counts[0].Lines[0].Calls, 0);
  EXPECT_EQ(counts[1].TotalCalls, counts[0].TotalCalls);
  EXPECT_EQ(counts[1].Lines[0].Calls, counts[0].Lines[0].Calls);

  // The job's only rename is the copy's exchange: the fault fires in the
  // child, and the list stays as it was.
  ScratchDir dir, state;
  runJob(Failing("renameat2", 1, "EIO"), dir, state);
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), list);
  const FaultOutcome outcome = ReadFaultOutcome(state);
  ASSERT_EQ(outcome.Lines.size(), 2u);
  EXPECT_EQ(outcome.Lines[0].Program, "command.com");
  EXPECT_EQ(outcome.Lines[0].Faults, 1);
  EXPECT_EQ(outcome.Lines[1].Faults, 0);
}

}  // namespace
