// The fault sweep: a whole job on a list of 300 lines, run again and again with
// the N-th counted call of freqsort and its command.com failing, for every error
// and for once and persistent failures. Whatever fails, freq.txt is the old list
// or the complete sorted list, a report gives the number that the failed call's
// errno gives in its step (expected_numbers.cc), a copy that failed is 75 in
// line 3 with freq.txt as it was, and a job that reports nothing has both
// files sorted.
//
// By default a sample of N for each kind of fault; with FREQSORT_SWEEP=full
// (the tests labelled "full") every N until a run no longer meets the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/trace.h"
#include "tests/sweep/expected_numbers.h"
#include "tests/sweep/sweep_job.h"

namespace {

// Every call the injector counts but write: a persistent fault of these leaves
// standard output working, so the report that follows can be read.
constexpr const char* AllButWrite =
    "open,openat,creat,mkstemp,read,ftruncate,close,fstat,stat,lstat,fstatat,statx,rename,"
    "renameat,renameat2,unlink,unlinkat,readlink,fsync,fdatasync,lseek,fchmod,fchown,"
    "posix_spawn,posix_spawnp,opendir,readdir,readlinkat,flock,linkat,fcntl,flistxattr,fgetxattr,"
    "fsetxattr,fremovexattr";

// Every call but opendir. A listing that says ENOENT or ENOTDIR, no such
// directory, of a directory that is there cannot happen: the name as written,
// which it leaves, would make a second file beside the one it names.
constexpr const char* AllButOpendir =
    "open,openat,creat,mkstemp,read,write,ftruncate,close,fstat,stat,lstat,fstatat,statx,rename,"
    "renameat,renameat2,unlink,unlinkat,readlink,fsync,fdatasync,lseek,fchmod,fchown,"
    "posix_spawn,posix_spawnp,readdir,flistxattr,fgetxattr,fsetxattr,fremovexattr";

struct Flavor {
  const char* Name;
  const char* Errno;
  bool Persist;
  bool Short;         // a failing write moves half its bytes instead
  const char* Calls;  // the calls counted and failed
  const char* Path;   // only calls on these paths ("" any)
  JobSetup Start;
};

// Once: any call at all, standard output included. Persistent: every call but
// write from the N-th on, or every write to the list files from the N-th on; a
// persistent failure of standard output would only hide the report.
const Flavor Flavors[] = {
    {"EIO_once_fresh", "EIO", false, false, "all", "", JobSetup::Fresh},
    {"EIO_once_nightly", "EIO", false, false, "all", "", JobSetup::Nightly},
    {"ENOSPC_once_fresh", "ENOSPC", false, false, "all", "", JobSetup::Fresh},
    {"ENOSPC_once_nightly", "ENOSPC", false, false, "all", "", JobSetup::Nightly},
    {"EACCES_once_fresh", "EACCES", false, false, "all", "", JobSetup::Fresh},
    {"EACCES_once_nightly", "EACCES", false, false, "all", "", JobSetup::Nightly},
    {"ENOMEM_once_fresh", "ENOMEM", false, false, "all", "", JobSetup::Fresh},
    {"ENOMEM_once_nightly", "ENOMEM", false, false, "all", "", JobSetup::Nightly},
    {"EIO_persistent", "EIO", true, false, AllButWrite, "", JobSetup::Nightly},
    {"ENOSPC_persistent", "ENOSPC", true, false, AllButWrite, "", JobSetup::Nightly},
    {"EACCES_persistent", "EACCES", true, false, AllButWrite, "", JobSetup::Nightly},
    {"ENOMEM_persistent", "ENOMEM", true, false, AllButWrite, "", JobSetup::Fresh},
    {"EIO_persistent_writes", "EIO", true, false, "write", "freq.", JobSetup::Nightly},
    {"ENOSPC_persistent_writes", "ENOSPC", true, false, "write", "freq.", JobSetup::Fresh},
    {"EACCES_persistent_writes", "EACCES", true, false, "write", "freq.", JobSetup::Nightly},
    {"ENOMEM_persistent_writes", "ENOMEM", true, false, "write", "freq.", JobSetup::Nightly},
    {"EIO_once_capitals", "EIO", false, false, "all", "", JobSetup::Capitals},
    {"EACCES_once_capitals", "EACCES", false, false, "all", "", JobSetup::Capitals},
    {"EIO_persistent_capitals", "EIO", true, false, AllButWrite, "", JobSetup::Capitals},
    // One of each further row of the errno table.
    {"ENOENT_once_fresh", "ENOENT", false, false, AllButOpendir, "", JobSetup::Fresh},
    {"ENOENT_persistent", "ENOENT", true, false, AllButWrite, "", JobSetup::Nightly},
    {"ENOTDIR_once_nightly", "ENOTDIR", false, false, AllButOpendir, "", JobSetup::Nightly},
    {"EROFS_once_nightly", "EROFS", false, false, "all", "", JobSetup::Nightly},
    {"EMFILE_once_fresh", "EMFILE", false, false, "all", "", JobSetup::Fresh},
    {"ENXIO_once_nightly", "ENXIO", false, false, "all", "", JobSetup::Nightly},
    {"ENOMEDIUM_once_fresh", "ENOMEDIUM", false, false, "all", "", JobSetup::Fresh},
    {"EMEDIUMTYPE_once_nightly", "EMEDIUMTYPE", false, false, "all", "", JobSetup::Nightly},
    {"ESTALE_once_fresh", "ESTALE", false, false, "all", "", JobSetup::Fresh},  // any other
    {"short_write_once", "EIO", false, true, "write", "", JobSetup::Nightly},
    {"short_write_persistent", "EIO", true, true, "write", "freq.", JobSetup::Fresh},
};

// Names the flavor in the test's listing.
void PrintTo(const Flavor& flavor, std::ostream* out) { *out << flavor.Name; }

bool CountsCall(const Flavor& flavor, const std::string& call) {
  const std::string calls = std::string(",") + flavor.Calls + ",";
  return calls == ",all," || calls.find("," + call + ",") != std::string::npos;
}

// What one run left behind.
struct SweepRun {
  long Nth = 0;
  RunResult Result;
  FaultOutcome Faults;
  std::set<std::string> Entries;
  std::string List, Backup;
  bool BackupExists = false;
};

SweepRun RunJob(const SweepList& list, const Flavor& flavor, long nth) {
  ScratchDir dir, state;
  PrepareJob(dir.Root, list, flavor.Start);
  RunOptions options = JobIn(dir.Root);
  options.TimeoutSeconds = 30;
  InjectFaults({.Calls = flavor.Calls,
                .Nth = nth,
                .Errno = flavor.Errno,
                .Persist = flavor.Persist,
                .Short = flavor.Short,
                .Path = flavor.Path},
               state, options);
  SweepRun run;
  run.Nth = nth;
  run.Result = RunProgram(options);
  run.Faults = ReadFaultOutcome(state);
  run.Entries = DirectoryEntries(dir.Root);
  run.List = ReadWholeFile(dir.Path(ListFileOf(flavor.Start)));
  run.BackupExists = FileExists(dir.Path(BackupFileOf(flavor.Start)));
  run.Backup = ReadWholeFile(dir.Path(BackupFileOf(flavor.Start)));
  return run;
}

const FaultReportLine* ProcessLine(const SweepRun& run, const std::string& program) {
  for (const FaultReportLine& line : run.Faults.Lines) {
    if (line.Program == program) return &line;
  }
  return nullptr;
}

bool Faulted(const FaultReportLine* line) { return line != nullptr && line->Faults > 0; }

// `lines` is `full` with one run of neighbouring lines left out.
bool OneRunMissing(const std::vector<std::string>& lines, const std::vector<std::string>& full) {
  if (lines.size() >= full.size()) return false;
  size_t head = 0;
  while (head < lines.size() && lines[head] == full[head]) ++head;
  size_t tail = 0;
  while (tail < lines.size() - head &&
         lines[lines.size() - 1 - tail] == full[full.size() - 1 - tail]) {
    ++tail;
  }
  return head + tail == lines.size();
}

// What is wrong with a run; "" when it left what the job may leave.
std::string Judge(const SweepList& list, const Flavor& flavor, const SweepRun& run) {
  const RunResult& result = run.Result;
  if (const std::string problem = EndingProblem(list, result, run.List); !problem.empty())
    return problem;
  if (const std::string trace = TraceProblem(result.Errors, result.Output); !trace.empty())
    return trace;
  const FaultReportLine* sorter = ProcessLine(run, "freqsort");
  const FaultReportLine* copier = ProcessLine(run, "command.com");
  if (sorter == nullptr) return "freqsort ended without the injector's report";

  for (const std::string& name : run.Entries) {
    if (name == ListFileOf(flavor.Start) || name == BackupFileOf(flavor.Start)) continue;
    // A temporary file stays only when the copy's own removal of it failed too.
    if (IsCopyTemporary(name) && flavor.Persist && CountsCall(flavor, "unlink") &&
        Faulted(copier)) {
      continue;
    }
    return "left " + name + " beside freq.txt";
  }

  const ScreenOutput screen = ParseScreenOutput(result.Output);
  if (!screen.Malformed.empty()) return screen.Malformed;
  const std::vector<std::string> fullScreen = CrLfLines(list.Screen);
  // The copy command that cannot redirect its output to NUL says so on the
  // screen, and copies nothing.
  const bool copyToldOnScreen = Faulted(copier) && copier->FirstPath == "/dev/null" &&
                                screen.ScreenLines.size() == fullScreen.size() + 1 &&
                                LinePrefix(fullScreen, screen.ScreenLines);
  // The interpreter ran and the list is not the sorted one: the copy failed,
  // which the check of the copy-back reports as 75 in line 3.
  const bool copyFailed = copier != nullptr && run.List != list.Sorted;

  if (screen.Reported) {
    const std::string said =
        std::to_string(screen.Number) + " in line " + std::to_string(screen.Line);
    if (AllowedNumbers(screen.Line).count(screen.Number) == 0) {
      return "reported " + said + ", which that step cannot raise";
    }
    const bool checked = screen.Line == 3 && copier != nullptr;
    if (checked && copyFailed) {
      if (screen.Number != 75) return "reported " + said + " after a failed copy";
    } else {
      if (!Faulted(sorter)) return "reported " + said + " without a fault in freqsort";
      // The number the failed call gives by the errno table, in the step that met it.
      if (sorter->FirstErrno != flavor.Errno)
        return "the injector failed a call with " + sorter->FirstErrno;
      const bool backupThere = flavor.Start != JobSetup::Fresh || screen.Line == 109;
      const ExpectedReport expected =
          ExpectedNumber(screen.Line, *sorter, flavor.Persist, backupThere, copier != nullptr);
      if (expected.Number == 0) return "reported " + said + ", but " + expected.Why;
      if (screen.Number != expected.Number && screen.Number != expected.Or) {
        return "reported " + said + ", but " + expected.Why + " gives " +
               std::to_string(expected.Number);
      }
    }
    for (int fatal : screen.FatalReports) {
      if (FatalNumbers().count(fatal) == 0 ||
          ExpectedFatalNumbers(flavor.Errno, flavor.Short).count(fatal) == 0)
        return "fatal report of " + std::to_string(fatal) + " after " + said;
    }
    // One failing call makes one failure: the trap's own closing then works.
    if (!screen.FatalReports.empty() && !flavor.Persist)
      return "a fatal report after a single fault";
    // The screen is cleared after the load and complete before the final write.
    if (const std::string problem =
            ReportedScreenProblem(screen, list, said, checked && copyToldOnScreen);
        !problem.empty()) {
      return problem;
    }
    // Only the copy writes freq.txt; the check after it may fail on a list
    // that the copy did replace.
    if (run.List != list.Original && !checked)
      return "freq.txt was replaced although " + said + " came";
    // freq.bak: untouched, or the start of what the load or the final write wrote.
    const bool untouched =
        flavor.Start == JobSetup::Fresh ? !run.BackupExists : run.Backup == list.OldBackup;
    if (!untouched && !(run.BackupExists &&
                        (IsPrefix(run.Backup, list.Loaded) || IsPrefix(run.Backup, list.Sorted)))) {
      return "freq.bak holds no start of the list after " + said + " (" +
             std::to_string(run.Backup.size()) + " bytes)";
    }
    if (screen.Line == 3 && run.Backup != list.Sorted)
      return "freq.bak is not the sorted list after " + said;
    return "";
  }

  // No report: the job ran to its end, and the copy replaced the list.
  if (run.Backup != list.Sorted) return "no report, but freq.bak does not hold the sorted list";
  if (run.List != list.Sorted) return "no report, but freq.txt was not replaced";
  if (screen.ScreenLines == fullScreen) return "";
  // A failed write to the redirected screen is ignored: the texts it carried are lost.
  const bool screenWriteFailed =
      Faulted(sorter) && sorter->FirstCall == "write" && sorter->FirstPath.rfind("pipe:", 0) == 0;
  if (screenWriteFailed && !flavor.Persist && OneRunMissing(screen.ScreenLines, fullScreen))
    return "";
  return "no report, but the screen is not the job's";
}

// The Ns of the bounded form: a fixed sample of freqsort's calls and of the copy's.
std::vector<long> SampleOfCalls(long total, long copierCalls, uint32_t seed) {
  std::mt19937 random(seed);
  std::set<long> chosen;
  const long sorterCalls = total - copierCalls;
  auto pick = [&](long from, long to, size_t count) {
    if (to < from) return;
    const size_t want = std::min(count, static_cast<size_t>(to - from + 1));
    const size_t before = chosen.size();
    while (chosen.size() < before + want) {
      chosen.insert(from + static_cast<long>(random() % static_cast<uint32_t>(to - from + 1)));
    }
  };
  pick(1, sorterCalls, 30);
  pick(sorterCalls + 1, total, 12);
  return {chosen.begin(), chosen.end()};
}

// A seed of the flavor's own, the same with every compiler (FNV-1a).
uint32_t NameSeed(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

struct Tally {
  long Runs = 0, Faulted = 0, Reports = 0, FatalRuns = 0, CopyFailures = 0, Problems = 0;
  std::map<std::pair<int, int>, long> Reported;  // (number, line) and how often
};

std::string Describe(const SweepRun& run) {
  std::ostringstream text;
  text << "N=" << run.Nth;
  for (const FaultReportLine& line : run.Faults.Lines) {
    if (line.Faults > 0)
      text << " (" << line.Program << " failed its call " << line.FirstFault << ", "
           << line.FirstCall << " on " << line.FirstPath << ")";
  }
  return text.str();
}

class FaultSweep : public testing::TestWithParam<Flavor> {};

TEST_P(FaultSweep, NoFailingCallLosesTheList) {
  const Flavor& flavor = GetParam();
  const bool full = FullSweep();
  const SweepList list = MakeSweepList(300, 1987);

  // A run that counts the calls and fails none: the job as it must end.
  const SweepRun counted = RunJob(list, flavor, 0);
  ASSERT_EQ(Judge(list, flavor, counted), "");
  ASSERT_EQ(counted.List, list.Sorted);
  ASSERT_EQ(counted.Result.Output, list.Screen);
  const long total = counted.Faults.TotalCalls;
  const FaultReportLine* copier = ProcessLine(counted, "command.com");
  ASSERT_GT(total, 0);
  ASSERT_NE(copier, nullptr);

  std::vector<long> plan;
  if (!full) plan = SampleOfCalls(total, copier->Calls, NameSeed(flavor.Name));
  Tally tally;
  int shown = 0;
  bool metNoFault = false;
  for (long i = 0; full ? !metNoFault : i < static_cast<long>(plan.size()); ++i) {
    const long nth = full ? i + 1 : plan[static_cast<size_t>(i)];
    // A fault can make a run take more calls than the count, never without end.
    ASSERT_LE(nth, 4 * total + 100) << "the runs keep meeting the fault";
    const SweepRun run = RunJob(list, flavor, nth);
    ++tally.Runs;
    metNoFault = run.Faults.Faults == 0;
    if (!metNoFault) ++tally.Faulted;
    const ScreenOutput screen = ParseScreenOutput(run.Result.Output);
    if (screen.Reported) {
      ++tally.Reports;
      ++tally.Reported[{screen.Number, screen.Line}];
      if (!screen.FatalReports.empty()) ++tally.FatalRuns;
    }
    if (ProcessLine(run, "command.com") != nullptr && run.List == list.Original)
      ++tally.CopyFailures;
    const std::string problem = Judge(list, flavor, run);
    if (!problem.empty()) {
      ++tally.Problems;
      // The first few in full; the count tells the rest.
      if (++shown <= 20) ADD_FAILURE() << flavor.Name << " " << Describe(run) << ": " << problem;
    }
  }
  std::ostringstream pairs;
  for (const auto& [pair, count] : tally.Reported)
    pairs << " " << pair.first << "/" << pair.second << "x" << count;
  std::printf(
      "[  sweep   ] %s (%s): %ld runs of %ld counted calls, %ld met the fault, %ld reported,"
      " %ld with a fatal report, %ld copies failed, %ld problems; reported:%s\n",
      flavor.Name, full ? "full" : "sample", tally.Runs, total, tally.Faulted, tally.Reports,
      tally.FatalRuns, tally.CopyFailures, tally.Problems, pairs.str().c_str());
  // A sweep that never met its fault would prove nothing.
  EXPECT_GT(tally.Faulted, 0);
  EXPECT_EQ(tally.Problems, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSweep, testing::ValuesIn(Flavors),
                         [](const testing::TestParamInfo<Flavor>& flavor) {
                           return std::string(flavor.param.Name);
                         });

}  // namespace
