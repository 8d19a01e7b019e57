// The kill sweep: a whole job on a list of 300 lines, ended at seeded random
// moments, over and over, by SIGKILL or by SIGINT, SIGTERM or SIGHUP sent to
// its process group (freqsort and its command.com): after a random delay
// within the run's time, at a random counted call of the run, or, half of
// the time, at a random call of the copy-back. Whenever it dies, freq.txt is
// the old list or the complete sorted list; no temporary file is left but by
// a SIGKILL in the instant between its link and its exchange with the list,
// when it holds the whole sorted list and the next night's run removes it, or
// between that exchange and the removal of the old list, when it holds the old
// list and the next run names it; and the next night's run, undisturbed,
// sorts the list as always.
//
// By default a few kills for each shard; with FREQSORT_SWEEP=full (the tests
// labelled "full") many.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/run.h"
#include "tests/support/trace.h"
#include "tests/sweep/sweep_job.h"

namespace {

// The absolute path of `path` as its entries are spelt on disk.
std::string RealPathOf(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string text = real != nullptr ? real : path;
  free(real);
  return text;
}

constexpr int Shards = 4;
constexpr int BoundedKillsPerShard = 8;
constexpr int FullKillsPerShard = 300;
constexpr double RunLimitSeconds = 30;  // a run that takes longer has hung

// The shared count of the injector, mapped here as the run's processes map it:
// the counted calls of the run so far.
struct CallCounter {
  ScratchDir state;
  void* Mapping = nullptr;

  CallCounter() {
    const std::string path = FaultCounterFile(state);
    WriteWholeFile(path, std::string(16, '\0'));
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    Mapping = mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (Mapping == MAP_FAILED) Mapping = nullptr;
  }
  ~CallCounter() {
    if (Mapping != nullptr) munmap(Mapping, 16);
  }
  CallCounter(const CallCounter&) = delete;
  CallCounter& operator=(const CallCounter&) = delete;

  void Reset() {
    std::memset(Mapping, 0, 16);
    WriteWholeFile(FaultReportFile(state), "");
  }
  long Calls() const {
    uint64_t calls;
    __atomic_load(static_cast<uint64_t*>(Mapping), &calls, __ATOMIC_SEQ_CST);
    return static_cast<long>(calls);
  }
};

// A counted run of freqsort: COMSPEC unset (the interpreter beside freqsort is
// the one a sysop's run finds), with the injector counting every call and
// failing none. Made once: the injector's state is set up with it.
RunOptions CountedJob(const CallCounter& counter) {
  RunOptions options = JobIn("");
  InjectFaults({.Calls = "all", .Nth = 0, .Path = ""}, counter.state, options);
  return options;
}

// The signals the sweep ends runs with, all sent to the whole process group.
constexpr int Signals[] = {SIGKILL, SIGINT, SIGTERM, SIGHUP};

// How the run is ended: after a delay, or once the run has made a number of
// calls, by a signal to its process group.
struct KillPlan {
  double DelaySeconds = -1;  // < 0: not by time
  long AtCall = 0;           // 0: not by count
  int Signal = SIGKILL;
};

struct KilledRun {
  bool Killed = false;  // ended by the plan's signal
  bool Hung = false;    // still running at the limit
  int ExitCode = -1;    // when it ended by itself
  int OtherSignal = 0;  // any other signal that ended it
  long CallsAtEnd = 0;  // the run's counted calls when it ended
  double Seconds = 0;   // how long it ran
  std::string Output, Errors;
};

// Runs freqsort in `directory` in a session and process group of its own,
// signals the whole group (freqsort and its command.com) as `plan` says, lets
// them end, a bounded while, and reaps both.
KilledRun RunAndKill(const std::string& directory, RunOptions options, CallCounter& counter,
                     const KillPlan& plan) {
  counter.Reset();
  ScratchDir streams;
  const std::string outPath = streams.Path("out"), errPath = streams.Path("err");
  options.WorkingDirectory = directory;
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("the run's output files cannot be made");

  const double start = Now();
  const pid_t pid = Launch(options, {NullDevice, out, err}, Session::Own);
  close(out);
  close(err);
  // The group exists once the child has its session; a kill before that would
  // miss it.
  while (getpgid(pid) != pid && Now() - start < RunLimitSeconds) sched_yield();

  KilledRun run;
  int status = 0;
  bool ended = false;
  auto poll = [&] {
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return ended;
  };
  if (plan.DelaySeconds >= 0) {
    const double until = start + plan.DelaySeconds;
    while (Now() < until && !poll()) {
      const timespec pause{0, 200 * 1000};
      nanosleep(&pause, nullptr);
    }
  } else {
    // Busy: the kill lands as close to the chosen call as the scheduler allows.
    while (counter.Calls() < plan.AtCall && !poll() && Now() - start < RunLimitSeconds) {
    }
  }
  run.Hung = !ended && Now() - start >= RunLimitSeconds;
  kill(-pid, plan.Signal);
  // A signal that can be handled gives the group time to clean up and end; the
  // orphaned command.com of a dead freqsort is ours then (a child subreaper).
  const double until = Now() + RunLimitSeconds;
  while (Now() < until) {
    int other;
    for (pid_t reaped; (reaped = waitpid(-pid, &other, WNOHANG)) > 0;) {
      if (reaped == pid) {
        status = other;
        ended = true;
      }
    }
    if (ended && kill(-pid, 0) != 0 && errno == ESRCH) break;
    const timespec pause{0, 200 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (!ended || kill(-pid, 0) == 0) run.Hung = true;
  // Whatever is left goes, so nothing touches the files while they are checked.
  kill(-pid, SIGKILL);
  if (!ended) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (;;) {
    int other;
    if (waitpid(-pid, &other, 0) < 0 && errno != EINTR) break;
  }
  run.Seconds = Now() - start;
  run.CallsAtEnd = counter.Calls();
  if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    run.Killed = WTERMSIG(status) == plan.Signal;
    if (!run.Killed) run.OtherSignal = WTERMSIG(status);
  }
  run.Output = ReadWholeFile(outPath);
  run.Errors = ReadWholeFile(errPath);
  return run;
}

struct Tally {
  long Runs = 0, Killed = 0, EndedByItself = 0, KilledInCopy = 0, OldListAfterKill = 0,
       SortedListAfterKill = 0, TemporariesLeft = 0, Problems = 0;
  std::map<int, long> BySignal;  // runs ended by each signal
};

class KillSweep : public testing::TestWithParam<int> {};

TEST_P(KillSweep, AKillAnywhereLeavesTheListWhole) {
  // Orphans of a killed freqsort come to this process, which reaps them.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const int shard = GetParam();
  const int kills = FullSweep() ? FullKillsPerShard : BoundedKillsPerShard;
  const SweepList list = MakeSweepList(300, 1987);
  CallCounter counter;
  ASSERT_NE(counter.Mapping, nullptr);
  const RunOptions job = CountedJob(counter);

  // One undisturbed run of each set-up: how long the job takes, how many calls
  // it makes and how many of them are the copy's.
  const JobSetup setups[] = {JobSetup::Fresh, JobSetup::Nightly, JobSetup::Capitals};
  struct Measure {
    long Total = 0, CopyCalls = 0;
    double Seconds = 0;
    long CopyStart() const { return Total - CopyCalls + 1; }  // the copy's first call
  } measures[3];
  for (int s = 0; s < 3; ++s) {
    ScratchDir dir;
    PrepareJob(dir.Root, list, setups[s]);
    const KilledRun run = RunAndKill(dir.Root, job, counter, {.AtCall = 1L << 40});
    ASSERT_FALSE(run.Killed);
    ASSERT_EQ(run.ExitCode, 0);
    ASSERT_EQ(TraceProblem(run.Errors, run.Output), "");
    ASSERT_EQ(run.Output, list.Screen);
    ASSERT_EQ(ReadWholeFile(dir.Path(ListFileOf(setups[s]))), list.Sorted);
    measures[s].Total = run.CallsAtEnd;
    measures[s].Seconds = run.Seconds;
    for (const FaultReportLine& line : ReadFaultOutcome(counter.state).Lines) {
      if (line.Program == "command.com") measures[s].CopyCalls = line.Calls;
    }
    ASSERT_GT(measures[s].CopyCalls, 0);
    ASSERT_GT(measures[s].Total, measures[s].CopyCalls);
  }

  Tally tally;
  int shown = 0;
  for (int i = 0; i < kills; ++i) {
    std::mt19937 random(static_cast<uint32_t>(1000 * shard + i));
    const int s = static_cast<int>(random() % 3);
    const JobSetup setup = setups[s];
    const Measure& measure = measures[s];
    KillPlan plan;
    // Each kind of moment meets each signal, in every shard's first kills.
    plan.Signal = Signals[(i / 4 + shard) % 4];
    switch (i % 4) {
      case 0:
        plan.DelaySeconds = measure.Seconds * 1.2 * static_cast<double>(random() % 10000) / 10000;
        break;
      case 1:
        plan.AtCall = 1 + static_cast<long>(random() % static_cast<uint32_t>(measure.Total));
        break;
      default:
        plan.AtCall = measure.CopyStart() +
                      static_cast<long>(random() % static_cast<uint32_t>(measure.CopyCalls));
        break;
    }
    ScratchDir dir;
    PrepareJob(dir.Root, list, setup);
    const std::string listName = ListFileOf(setup), backupName = BackupFileOf(setup);
    const KilledRun run = RunAndKill(dir.Root, job, counter, plan);
    ++tally.Runs;

    std::ostringstream problems;
    if (run.Hung) problems << " the run hung;";
    if (run.OtherSignal != 0) problems << " ended by signal " << run.OtherSignal << ";";
    if (const std::string trace = TraceProblem(run.Errors, run.Output); !trace.empty())
      problems << " " << trace << ";";
    const std::string after = ReadWholeFile(dir.Path(listName));
    const bool old = after == list.Original, sorted = after == list.Sorted;
    if (!old && !sorted)
      problems << " the list is neither old nor sorted (" << after.size() << " bytes);";
    // Only a SIGKILL between the link of the complete temporary file and its
    // exchange with the list may leave it (the next run removes it), or one
    // between that exchange and the removal of the old list, which it then
    // holds (the next run names it); the handled signals leave none.
    std::set<std::string> temporaries, oldLists;
    for (const std::string& name : DirectoryEntries(dir.Root)) {
      if (name == listName || name == backupName) continue;
      const std::string held = ReadWholeFile(dir.Path(name));
      if (IsCopyTemporary(name) && run.Killed && plan.Signal == SIGKILL && held == list.Sorted) {
        temporaries.insert(name);
      } else if (IsCopyTemporary(name) && run.Killed && plan.Signal == SIGKILL &&
                 held == list.Original && sorted) {
        oldLists.insert(name);
      } else {
        problems << " left " << name << ";";
      }
    }
    if (run.Killed) {
      ++tally.Killed;
      ++tally.BySignal[plan.Signal];
      if (run.CallsAtEnd >= measure.CopyStart()) ++tally.KilledInCopy;
      if (old) ++tally.OldListAfterKill;
      if (sorted) ++tally.SortedListAfterKill;
      if (!temporaries.empty() || !oldLists.empty()) ++tally.TemporariesLeft;
    } else if (!run.Hung && run.OtherSignal == 0) {
      ++tally.EndedByItself;
      if (run.ExitCode != 0) problems << " exit code " << run.ExitCode << ";";
      if (!sorted) problems << " ended by itself without sorting the list;";
      if (ReadWholeFile(dir.Path(backupName)) != list.Sorted)
        problems << " ended by itself without the sorted backup;";
      if (run.Output != list.Screen) problems << " ended by itself with another screen;";
    }

    // The next night: the same directory, nothing in the way.
    RunOptions next = JobIn(dir.Root);
    next.TimeoutSeconds = static_cast<int>(RunLimitSeconds);
    const RunResult rerun = RunProgram(next);
    // It names the old lists, and no other temporary.
    constexpr std::string_view LeftBy = ": left by an interrupted copy back";
    size_t named = 0;
    for (size_t at = rerun.Errors.find(LeftBy); at != std::string::npos;
         at = rerun.Errors.find(LeftBy, at + 1)) {
      ++named;
    }
    bool allNamed = named == oldLists.size();
    for (const std::string& name : oldLists) {
      allNamed = allNamed && rerun.Errors.find("freqsort: warning: " + RealPathOf(dir.Path(name)) +
                                               std::string(LeftBy)) != std::string::npos;
    }
    if (rerun.TimedOut || rerun.ExitCode != 0 || !allNamed ||
        !TraceProblem(rerun.Errors, rerun.Output).empty() || rerun.Output != list.Screen) {
      problems << " the next run failed (exit " << rerun.ExitCode
               << "): " << rerun.Output.substr(0, 300) << rerun.Errors.substr(0, 2000) << ";";
    }
    if (ReadWholeFile(dir.Path(listName)) != list.Sorted ||
        ReadWholeFile(dir.Path(backupName)) != list.Sorted) {
      problems << " the next run did not sort the list;";
    }
    std::set<std::string> expected = oldLists;
    expected.insert(listName);
    expected.insert(backupName);
    if (DirectoryEntries(dir.Root) != expected) problems << " the next run left other files;";

    if (!problems.str().empty()) {
      ++tally.Problems;
      if (++shown <= 20) {
        ADD_FAILURE() << "kill " << i << " (signal " << plan.Signal << ", delay "
                      << plan.DelaySeconds << " s, at call " << plan.AtCall << "; died at call "
                      << run.CallsAtEnd << " of " << measure.Total << "):" << problems.str();
      }
    }
  }
  std::printf(
      "[  sweep   ] kills, shard %d (%s): %ld runs on jobs of %ld, %ld and %ld counted calls "
      "(%ld of them the copy's): %ld ended by the signal (SIGKILL %ld, SIGINT %ld, SIGTERM %ld, "
      "SIGHUP %ld), %ld of them in the copy, %ld ended by themselves; after a signal %ld old "
      "lists, %ld sorted lists, %ld with a temporary file left; %ld problems\n",
      shard, FullSweep() ? "full" : "sample", tally.Runs, measures[0].Total, measures[1].Total,
      measures[2].Total, measures[1].CopyCalls, tally.Killed, tally.BySignal[SIGKILL],
      tally.BySignal[SIGINT], tally.BySignal[SIGTERM], tally.BySignal[SIGHUP], tally.KilledInCopy,
      tally.EndedByItself, tally.OldListAfterKill, tally.SortedListAfterKill, tally.TemporariesLeft,
      tally.Problems);
  EXPECT_EQ(tally.Problems, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, KillSweep, testing::Range(0, Shards));

}  // namespace
