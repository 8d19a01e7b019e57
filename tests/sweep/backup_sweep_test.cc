// The backup's rules under failing calls: in set-ups that make the job unlink
// a hard-linked freq.bak, narrow its bits, and set or remove its access ACL,
// each counted call of that work (unlinkat, fchmod and the ACL's fgetxattr,
// fsetxattr, fremovexattr) fails in turn, with each errno of the table below.
// A report gives the number the failed call's errno gives in its step
// (expected_numbers.cc), freq.txt is then as it was, and the other names of
// a hard-linked freq.bak keep their bytes whatever happens.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "tests/support/attributes.h"
#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/trace.h"
#include "tests/sweep/expected_numbers.h"
#include "tests/sweep/sweep_job.h"

namespace {

constexpr const char* BackupCalls = "unlinkat,fchmod,fgetxattr,fsetxattr,fremovexattr";
const char* const Errnos[] = {"EIO", "EPERM", "EOPNOTSUPP", "ENOENT"};

struct JobStart {
  const char* Name;
  bool Backup;  // freq.bak from last night is there
  // After the list (and the backup): `job` and `outside` are the directories.
  // False when the machine cannot make the set-up.
  std::function<bool(const ScratchDir& job, const ScratchDir& outside)> Prepare;
};

void PrintTo(const JobStart& setup, std::ostream* out) { *out << setup.Name; }

const JobStart Setups[] = {
    {"HardLinkedBackup", true,
     [](const ScratchDir& job, const ScratchDir& outside) {
       return link(job.Path("freq.bak").c_str(), outside.Path("snapshot").c_str()) == 0;
     }},
    {"PrivateList", true,
     [](const ScratchDir& job, const ScratchDir&) {
       return chmod(job.Path("freq.txt").c_str(), 0600) == 0;
     }},
    {"ListWithAnAcl", true,
     [](const ScratchDir& job, const ScratchDir&) {
       return AclEntryAdded(job.Path("freq.txt"), "u:4321:r");
     }},
    {"BackupWithAnAcl", true,
     [](const ScratchDir& job, const ScratchDir&) {
       return AclEntryAdded(job.Path("freq.bak"), "u:4322:rw");
     }},
    {"NewBackupForAListWithAnAcl", false,
     [](const ScratchDir& job, const ScratchDir&) {
       return AclEntryAdded(job.Path("freq.txt"), "u:4321:rw");
     }},
};

struct BackupRun {
  RunResult Result;
  FaultOutcome Faults;
  std::string List, Backup;
  std::map<std::string, std::string> OutsideBefore, Outside;
  bool Prepared = false;
};

BackupRun RunOnce(const SweepList& list, const JobStart& setup, const char* error, long nth) {
  ScratchDir job, outside, state;
  PrepareJob(job.Root, list, setup.Backup ? JobSetup::Nightly : JobSetup::Fresh);
  BackupRun run;
  run.Prepared = setup.Prepare(job, outside);
  if (!run.Prepared) return run;
  run.OutsideBefore = TreeOf(outside.Root);
  RunOptions options = JobIn(job.Root);
  options.TimeoutSeconds = 30;
  InjectFaults({.Calls = BackupCalls, .Nth = nth, .Errno = error, .Path = ""}, state, options);
  run.Result = RunProgram(options);
  run.Faults = ReadFaultOutcome(state);
  run.List = ReadWholeFile(job.Path("freq.txt"));
  run.Backup = ReadWholeFile(job.Path("freq.bak"));
  run.Outside = TreeOf(outside.Root);
  return run;
}

bool Ran(const BackupRun& run, const std::string& program) {
  for (const FaultReportLine& line : run.Faults.Lines) {
    if (line.Program == program) return true;
  }
  return false;
}

const FaultReportLine* Line(const BackupRun& run, const std::string& program) {
  for (const FaultReportLine& line : run.Faults.Lines) {
    if (line.Program == program && line.Faults > 0) return &line;
  }
  return nullptr;
}

// What is wrong with a run; "" when it ended as the rules say.
std::string Judge(const SweepList& list, const JobStart& setup, const BackupRun& run) {
  if (run.Result.TimedOut || run.Result.ExitCode != 0 ||
      !TraceProblem(run.Result.Errors, run.Result.Output).empty())
    return "the run did not end cleanly: " + run.Result.Errors.substr(0, 500);
  if (run.Outside != run.OutsideBefore) return "a file outside the job's directory changed";
  const FaultReportLine* sorter = Line(run, "freqsort");
  const ScreenOutput screen = ParseScreenOutput(run.Result.Output);
  if (!screen.Malformed.empty()) return screen.Malformed;
  if (screen.Reported) {
    const std::string said = std::to_string(screen.Number) + " at " + std::to_string(screen.Line);
    // A failed copy back is found by its check: 75 at 3, the list as it was.
    if (sorter == nullptr && Line(run, "command.com") != nullptr && screen.Number == 75 &&
        screen.Line == 3 && run.List == list.Original) {
      return "";
    }
    if (sorter == nullptr) return "reported " + said + " without a fault in freqsort";
    const bool backupThere = setup.Backup || screen.Line == 109;
    const ExpectedReport expected =
        ExpectedNumber(screen.Line, *sorter, false, backupThere, Ran(run, "command.com"));
    if (screen.Number != expected.Number)
      return "reported " + said + ", but " + expected.Why + " gives " +
             std::to_string(expected.Number);
    if (run.List != list.Original) return "freq.txt was replaced although " + said + " came";
    return "";
  }
  if (sorter != nullptr) {
    for (const int line : {100, 101, 109}) {
      const ExpectedReport expected =
          ExpectedNumber(line, *sorter, false, setup.Backup, Ran(run, "command.com"));
      if (expected.Number != 0)
        return "no report, but " + expected.Why + " at " + std::to_string(line) + " gives " +
               std::to_string(expected.Number);
    }
  }
  if (run.Backup != list.Sorted) return "no report, but freq.bak does not hold the sorted list";
  if (run.List != list.Sorted) return "no report, but freq.txt is not the sorted list";
  return "";
}

class BackupSweep : public testing::TestWithParam<JobStart> {};

TEST_P(BackupSweep, EachFailedCallOfTheBackupsRulesGivesItsNumber) {
  const JobStart& setup = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "names other accounts in ACLs: run as root";
  const SweepList list = MakeSweepList(40, 2026);
  const BackupRun counted = RunOnce(list, setup, "EIO", 0);
  if (!counted.Prepared)
    GTEST_SKIP() << "the temporary directory's file system cannot make " << setup.Name
                 << " (no ACLs or hard links)";
  ASSERT_EQ(counted.Result.Output, list.Screen);
  ASSERT_EQ(counted.List, list.Sorted);
  ASSERT_EQ(Judge(list, setup, counted), "");
  const long total = counted.Faults.TotalCalls;
  ASSERT_GT(total, 0);

  long faulted = 0;
  std::string reported;
  for (const char* error : Errnos) {
    for (long nth = 1; nth <= total; ++nth) {
      const BackupRun run = RunOnce(list, setup, error, nth);
      if (const FaultReportLine* sorter = Line(run, "freqsort")) {
        ++faulted;
        const ScreenOutput screen = ParseScreenOutput(run.Result.Output);
        reported +=
            std::string(" ") + error + ":" + sorter->FirstCall + "=" +
            (screen.Reported ? std::to_string(screen.Number) + "/" + std::to_string(screen.Line)
                             : "none");
      }
      const std::string problem = Judge(list, setup, run);
      EXPECT_EQ(problem, "") << error << " at call " << nth << ": " << run.Result.Output;
    }
  }
  std::printf("[  sweep   ] %s: %ld counted calls; freqsort's failed call and its report:%s\n",
              setup.Name, total, reported.c_str());
  EXPECT_GT(faulted, 0);
}

INSTANTIATE_TEST_SUITE_P(Setups, BackupSweep, testing::ValuesIn(Setups),
                         [](const testing::TestParamInfo<JobStart>& setup) {
                           return std::string(setup.param.Name);
                         });

}  // namespace
