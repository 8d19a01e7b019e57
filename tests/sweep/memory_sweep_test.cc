// The memory sweeps: whole jobs of freqsort and its command.com, built as the
// release build builds them (without sanitizers, tests/plain), run out of
// memory in two ways.
// - The allocation sweep: the N-th allocation of freqsort, or separately of
//   command.com, fails (tests/support/alloc_inject.c), once or from then on,
//   for every N until a run no longer meets the failure.
// - Address-space limits: whole runs under RLIMIT_AS, at limits between the
//   one where the loader can no longer start the program (those runs are left
//   out) and the one where the job runs through, both found by bisection.
// Whatever runs out, the program ends with exit code 0, never by a signal;
// freq.txt is the old list or the complete sorted list; a report gives the
// number that a lack of memory gives at its step (7 or 14; 75 for the check
// of the copy-back, also after a copy that failed) and nothing else; and a
// failed copy leaves no temporary file behind.
//
// By default a sample of N and of limits; with FREQSORT_SWEEP=full (the tests
// labelled "full") every N and every page between the two limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/trace.h"
#include "tests/sweep/sweep_job.h"

namespace {

constexpr long Page = 4096;

// The number a lack of memory gives at each step that takes memory: 14 for a
// text (the file names at 2, the sort's working arrays at 108); 7 for an open
// (100, 101, 109), for finding and starting the interpreter (3) and for the
// growth of the record table past 500 (103); 7 at 0 when the job cannot begin.
// No other step takes memory, so no other line may be reported. The check of
// the copy-back, in line 3 too, gives 75 (MemoryNumberAt does not say it).
int MemoryNumberAt(int line) {
  static const std::map<int, int> numbers{{0, 7},   {2, 14},  {3, 7},    {100, 7},
                                          {101, 7}, {103, 7}, {108, 14}, {109, 7}};
  const auto found = numbers.find(line);
  return found == numbers.end() ? 0 : found->second;
}

// Whether a report of 75 in line 3 is the check of the copy-back's: after a
// copy that failed for want of memory in command.com, or with freqsort's own
// memory short for the check.
bool CheckReport(int number, int line) { return number == 75 && line == 3; }

// What command.com says when its memory runs out.
const std::string NoMemoryLine = "Insufficient memory";

// One process's line of the injector's report.
struct AllocReport {
  bool Present = false;
  long Allocations = 0, Faults = 0, Size = 0;
  std::string Call;
};

AllocReport ReadAllocReport(const std::string& file, const std::string& program) {
  AllocReport report;
  std::istringstream lines(ReadWholeFile(file));
  std::string text;
  while (std::getline(lines, text)) {
    std::istringstream fields(text);
    std::string field;
    AllocReport line;
    std::string name;
    while (fields >> field) {
      const auto equals = field.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = field.substr(0, equals), value = field.substr(equals + 1);
      if (key == "program") name = value;
      if (key == "allocations") line.Allocations = std::stol(value);
      if (key == "faults") line.Faults = std::stol(value);
      if (key == "size") line.Size = std::stol(value);
      if (key == "call") line.Call = value;
    }
    if (name == program) {
      line.Present = true;
      report = line;
    }
  }
  return report;
}

// What one run left behind.
struct MemoryRun {
  RunResult Result;
  AllocReport Counted;  // the injector's report of the targeted program
  std::set<std::string> Entries;
  std::string List, Backup;
  bool BackupExists = false;
};

// How a run ran out of memory, as far as the judge may know it.
struct Shortage {
  bool Sorter = false;   // freqsort may have lacked memory
  bool Copier = false;   // command.com may have lacked memory
  bool Persist = false;  // once short, always short: the trap's texts may fail too
  bool Certain = false;  // the injector says that Sorter or Copier did lack memory
};

MemoryRun RunJob(const SweepList& list, JobSetup setup, RunOptions options) {
  ScratchDir dir;
  PrepareJob(dir.Root, list, setup);
  options.Program = FREQSORT_PLAIN_BIN;
  options.WorkingDirectory = dir.Root;
  // The interpreter the program finds beside itself, as a sysop's run does.
  options.Environment["COMSPEC"] = std::nullopt;
  options.TimeoutSeconds = 30;
  MemoryRun run;
  run.Result = RunProgram(options);
  run.Entries = DirectoryEntries(dir.Root);
  run.List = ReadWholeFile(dir.Path(ListFileOf(setup)));
  run.BackupExists = FileExists(dir.Path(BackupFileOf(setup)));
  run.Backup = ReadWholeFile(dir.Path(BackupFileOf(setup)));
  return run;
}

// The fatal report that stands alone when the trap found no memory for its
// own texts: the first failure's three lines could not be built.
const std::string TrapTextsFailed =
    "\r\nOut of string space in line 3 of module FREQSORT at address 0002:0001\r\n";

// What is wrong with freq.bak after a report of a failure in line `line`
// ("" when nothing): untouched up to the open of the list, the sorted list
// once the copy-back has begun, else the start of what the load or the final
// write wrote (-1: a line that is not known).
std::string BackupProblem(const SweepList& list, JobSetup setup, const MemoryRun& run, int line) {
  const bool untouched =
      setup == JobSetup::Fresh ? !run.BackupExists : run.Backup == list.OldBackup;
  if (line == 0 || line == 2 || line == 99 || line == 100)
    return untouched ? "" : "freq.bak was touched before the backup's open";
  if (line == 3) return run.Backup == list.Sorted ? "" : "freq.bak is not the sorted list";
  if (untouched) return "";
  if (run.BackupExists && (IsPrefix(run.Backup, list.Loaded) || IsPrefix(run.Backup, list.Sorted)))
    return "";
  return "freq.bak holds no start of the list (" + std::to_string(run.Backup.size()) + " bytes)";
}

// What is wrong with a run; "" when it left what the job may leave.
std::string Judge(const SweepList& list, JobSetup setup, const MemoryRun& run,
                  const Shortage& shortage) {
  const RunResult& result = run.Result;
  if (const std::string problem = EndingProblem(list, result, run.List); !problem.empty())
    return problem;
  for (const std::string& name : run.Entries) {
    if (name != ListFileOf(setup) && name != BackupFileOf(setup))
      return "left " + name + " beside freq.txt";
  }
  const std::vector<std::string> fullScreen = CrLfLines(list.Screen);
  const std::string& output = result.Output;
  const bool reported = output.find("We Have Encountered an ERROR #") != std::string::npos ||
                        output.find(" of module FREQSORT at address ") != std::string::npos;
  const ScreenOutput parsed = ParseScreenOutput(output);
  const bool checkReport =
      parsed.Malformed.empty() && parsed.Reported && CheckReport(parsed.Number, parsed.Line);
  // The copy failed for want of memory in command.com: the check reports it.
  const bool copyFailed = checkReport && run.List != list.Sorted;
  if (reported) {
    if (!shortage.Sorter && !(copyFailed && shortage.Copier))
      return "a report without a shortage in freqsort";
    if (const std::string trace = TraceProblem(result.Errors, output);
        !trace.empty() && !(copyFailed && !shortage.Certain))
      return trace;
    // Only the copy writes freq.txt: a report after it is the check's, whose
    // three lines may have found no memory for their texts either.
    const bool afterCopy =
        checkReport ||
        (IsPrefix(list.Screen, output) && output.size() > list.Screen.size() &&
         output.compare(list.Screen.size(), std::string::npos, TrapTextsFailed) == 0);
    if (run.List != list.Original && !afterCopy)
      return "freq.txt was replaced although a report came";
  }

  // The job that could not begin: the report of 7 in line 0, and nothing else.
  if (output == TrapReport(7, 0)) return BackupProblem(list, setup, run, 0);
  // Short from then on, the trap had no memory for its texts either.
  if (output.size() >= TrapTextsFailed.size() &&
      output.compare(output.size() - TrapTextsFailed.size(), std::string::npos, TrapTextsFailed) ==
          0) {
    if (!shortage.Persist) return "the trap's texts failed after a single failed allocation";
    const std::string before = output.substr(0, output.size() - TrapTextsFailed.size());
    if (!IsPrefix(before, list.Screen))
      return "the screen before the fatal report is not the job's";
    return BackupProblem(list, setup, run, -1);
  }

  const ScreenOutput& screen = parsed;
  if (!screen.Malformed.empty()) return screen.Malformed;
  // command.com out of memory says so on the screen when it had not yet sent
  // its output to NUL.
  const bool toldOnScreen = screen.ScreenLines.size() == fullScreen.size() + 1 &&
                            LinePrefix(fullScreen, screen.ScreenLines) &&
                            screen.ScreenLines.back() == NoMemoryLine;
  if (screen.Reported) {
    const std::string said =
        std::to_string(screen.Number) + " in line " + std::to_string(screen.Line);
    if (MemoryNumberAt(screen.Line) != screen.Number && !checkReport)
      return "reported " + said + ", which is not what a lack of memory gives there";
    if (copyFailed && !shortage.Copier && !shortage.Sorter)
      return "reported " + said + " without a shortage in either program";
    for (int fatal : screen.FatalReports) {
      if (fatal != 14) return "fatal report of " + std::to_string(fatal) + " after " + said;
    }
    if (!screen.FatalReports.empty() && !shortage.Persist)
      return "a fatal report after a single failed allocation";
    const bool copyTold = copyFailed && shortage.Copier && toldOnScreen;
    if (const std::string problem = ReportedScreenProblem(screen, list, said, copyTold);
        !problem.empty()) {
      return problem;
    }
    const std::string backup = BackupProblem(list, setup, run, screen.Line);
    return backup.empty() ? "" : backup + " after " + said;
  }

  // No report: the job ran to its end, and the copy replaced the list.
  if (shortage.Certain && shortage.Sorter) return "a failed allocation of freqsort went unreported";
  if (run.Backup != list.Sorted) return "no report, but freq.bak does not hold the sorted list";
  if (run.List != list.Sorted) return "no report, but freq.txt was kept";
  if (const std::string trace = TraceProblem(result.Errors, output); !trace.empty()) return trace;
  if (screen.ScreenLines != fullScreen) return "no report, but the screen is not the job's";
  return "";
}

struct Tally {
  long Runs = 0, Short = 0, Reports = 0, FatalRuns = 0, FatalAlone = 0, CopyFailures = 0,
       Problems = 0;
  std::map<std::pair<int, int>, long> Reported;  // (number, line) and how often
  int Shown = 0;

  void Count(const SweepList& list, const MemoryRun& run, bool wasShort) {
    ++Runs;
    if (wasShort) ++Short;
    const std::string& output = run.Result.Output;
    ScreenOutput screen = ParseScreenOutput(output);
    if (output == TrapReport(7, 0)) screen.Number = 7, screen.Line = 0;
    // The fatal report alone: the trap's texts failed; its own line is not told.
    if (output.find(TrapTextsFailed) != std::string::npos && !screen.Reported) {
      ++Reports;
      ++FatalRuns;
      ++FatalAlone;
      return;
    }
    if (screen.Reported) {
      ++Reports;
      ++Reported[{screen.Number, screen.Line}];
      if (!screen.FatalReports.empty()) ++FatalRuns;
      if (CheckReport(screen.Number, screen.Line) && run.List == list.Original) ++CopyFailures;
    }
  }

  // Counts a problem; the first few in full, the count tells the rest.
  void Problem(const std::string& what) {
    ++Problems;
    if (++Shown <= 20) ADD_FAILURE() << what;
  }

  std::string Pairs() const {
    std::ostringstream pairs;
    for (const auto& [pair, count] : Reported)
      pairs << " " << pair.first << "/" << pair.second << "x" << count;
    if (FatalAlone > 0) pairs << " fatal-alone x" << FatalAlone;
    return pairs.str();
  }
};

// ---- The allocation sweep ----

struct AllocFlavor {
  const char* Name;
  const char* Program;  // whose allocations fail
  bool Persist;
  JobSetup Start;
};

// freqsort with and without a backup and with the names in capitals (the
// names then take a directory listing each); command.com with lower-case and
// capital names, which it resolves the same way.
const AllocFlavor AllocFlavors[] = {
    {"freqsort_once_fresh", "freqsort", false, JobSetup::Fresh},
    {"freqsort_once_nightly", "freqsort", false, JobSetup::Nightly},
    {"freqsort_once_capitals", "freqsort", false, JobSetup::Capitals},
    {"freqsort_persistent_fresh", "freqsort", true, JobSetup::Fresh},
    {"freqsort_persistent_nightly", "freqsort", true, JobSetup::Nightly},
    {"freqsort_persistent_capitals", "freqsort", true, JobSetup::Capitals},
    {"command_com_once_nightly", "command.com", false, JobSetup::Nightly},
    {"command_com_once_capitals", "command.com", false, JobSetup::Capitals},
    {"command_com_persistent_nightly", "command.com", true, JobSetup::Nightly},
    {"command_com_persistent_capitals", "command.com", true, JobSetup::Capitals},
};

// Names the flavor in the test's listing.
void PrintTo(const AllocFlavor& flavor, std::ostream* out) { *out << flavor.Name; }

MemoryRun RunWithFailingAllocation(const SweepList& list, const AllocFlavor& flavor, long nth) {
  ScratchDir state;
  const std::string report = state.Path("alloc-report");
  RunOptions options;
  options.Preload = ALLOC_INJECT_LIB;
  options.Environment["ALLOC_PROGRAM"] = flavor.Program;
  options.Environment["ALLOC_NTH"] = std::to_string(nth);
  options.Environment["ALLOC_PERSIST"] = flavor.Persist ? "1" : "0";
  options.Environment["ALLOC_REPORT"] = report;
  MemoryRun run = RunJob(list, flavor.Start, options);
  run.Counted = ReadAllocReport(report, flavor.Program);
  return run;
}

std::string Describe(const AllocFlavor& flavor, long nth, const MemoryRun& run) {
  std::ostringstream text;
  text << flavor.Name << " N=" << nth;
  if (run.Counted.Faults > 0)
    text << " (" << run.Counted.Call << " of " << run.Counted.Size << " bytes failed)";
  return text.str();
}

// The Ns of the bounded form: the first allocation, the last, and a seeded
// sample between.
std::vector<long> SampleOfAllocations(long total, uint32_t seed) {
  std::mt19937 random(seed);
  std::set<long> chosen{1, total};
  const size_t want = std::min<size_t>(10, static_cast<size_t>(total));
  while (chosen.size() < want) chosen.insert(1 + static_cast<long>(random() % total));
  return {chosen.begin(), chosen.end()};
}

// A seed of the flavor's own, the same with every compiler (FNV-1a).
uint32_t NameSeed(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

class AllocationSweep : public testing::TestWithParam<AllocFlavor> {};

TEST_P(AllocationSweep, NoFailedAllocationLosesTheListOrTheReport) {
  const AllocFlavor& flavor = GetParam();
  const bool full = FullSweep();
  // More than 500 lines, so that the record table grows.
  const SweepList list = MakeSweepList(600, 1993);
  const bool sorter = std::strcmp(flavor.Program, "freqsort") == 0;

  // A run that counts and fails nothing: the job as it must end.
  const MemoryRun counted = RunWithFailingAllocation(list, flavor, 0);
  ASSERT_EQ(Judge(list, flavor.Start, counted, {}), "");
  ASSERT_EQ(counted.List, list.Sorted);
  ASSERT_EQ(counted.Result.Output, list.Screen);
  ASSERT_TRUE(counted.Counted.Present) << flavor.Program << " gave no count";
  const long total = counted.Counted.Allocations;
  ASSERT_GT(total, 0);

  std::vector<long> plan;
  if (!full) plan = SampleOfAllocations(total, NameSeed(flavor.Name));
  Tally tally;
  bool metNoFailure = false;
  for (long i = 0; full ? !metNoFailure : i < static_cast<long>(plan.size()); ++i) {
    const long nth = full ? i + 1 : plan[static_cast<size_t>(i)];
    // A failure can make a run take more allocations than the count, never
    // without end.
    ASSERT_LE(nth, 4 * total + 100) << "the runs keep meeting the failure";
    const MemoryRun run = RunWithFailingAllocation(list, flavor, nth);
    ASSERT_TRUE(run.Counted.Present) << Describe(flavor, nth, run) << ": no count";
    const bool wasShort = run.Counted.Faults > 0;
    metNoFailure = !wasShort;
    tally.Count(list, run, wasShort);
    const Shortage shortage{sorter && wasShort, !sorter && wasShort, flavor.Persist, true};
    const std::string problem = Judge(list, flavor.Start, run, shortage);
    if (!problem.empty()) tally.Problem(Describe(flavor, nth, run) + ": " + problem);
  }
  std::printf(
      "[  memory  ] %s (%s): %ld runs of %ld counted allocations, %ld met the failure, %ld "
      "reported, %ld with a fatal report, %ld copies failed, %ld problems; reported:%s\n",
      flavor.Name, full ? "full" : "sample", tally.Runs, total, tally.Short, tally.Reports,
      tally.FatalRuns, tally.CopyFailures, tally.Problems, tally.Pairs().c_str());
  EXPECT_GT(tally.Short, 0);
  EXPECT_EQ(tally.Problems, 0);
}

INSTANTIATE_TEST_SUITE_P(Allocations, AllocationSweep, testing::ValuesIn(AllocFlavors),
                         [](const testing::TestParamInfo<AllocFlavor>& flavor) {
                           return std::string(flavor.param.Name);
                         });

// The very first allocation of freqsort's main is the failure reserve, taken
// before the trap is armed: without it the job does not begin, and says so.
TEST(FailedAllocation, WithoutTheFailureReserveTheJobReports7InLine0) {
  const SweepList list = MakeSweepList(20, 7);
  const MemoryRun run =
      RunWithFailingAllocation(list, {"first", "freqsort", false, JobSetup::Nightly}, 1);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Result.Output, TrapReport(7, 0));
  EXPECT_EQ(run.Result.Errors,
            "freqsort: error 7 in line 0: not enough memory to start: none for the reports of a "
            "failure\n");
  EXPECT_EQ(run.List, list.Original);
  EXPECT_EQ(run.Backup, list.OldBackup);
}

// From the second allocation on none succeeds: the list's open fails with 7,
// and the trap's texts with 14, to the fatal report. Both lines on standard
// error are still written, from fixed storage.
TEST(FailedAllocation, WithNoMemoryLeftBothFailuresAreTold) {
  const SweepList list = MakeSweepList(20, 7);
  const MemoryRun run =
      RunWithFailingAllocation(list, {"from the second", "freqsort", true, JobSetup::Nightly}, 2);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Result.Output, TrapTextsFailed);
  EXPECT_TRUE(std::regex_match(
      run.Result.Errors,
      std::regex("freqsort: error 7 in line 100: /[^\n]*/freq.txt: no memory left to open it\n"
                 "freqsort: error 14 in line 3: no memory left to build the report's texts\n")))
      << run.Result.Errors;
  EXPECT_EQ(run.List, list.Original);
}

// command.com on its own, copying over an existing file: every failed
// allocation, once or from then on, is a failed copy that says so and exits
// 1, with the destination as it was and no temporary file beside it.
TEST(FailedAllocation, CommandComWithoutMemoryFailsItsCopyAndKeepsTheDestination) {
  for (const bool persist : {false, true}) {
    bool metNoFailure = false;
    for (long nth = 1; !metNoFailure; ++nth) {
      ASSERT_LE(nth, 200) << "the runs keep meeting the failure";
      ScratchDir dir, state;
      WriteWholeFile(dir.Path("new.txt"), "the new list\r\n");
      WriteWholeFile(dir.Path("old.txt"), "the old list\r\n");
      RunOptions options;
      options.Program = COMMAND_COM_PLAIN_BIN;
      options.Arguments = {"/C", "COPY NEW.TXT OLD.TXT"};
      options.WorkingDirectory = dir.Root;
      options.Preload = ALLOC_INJECT_LIB;
      options.Environment["ALLOC_PROGRAM"] = "command.com";
      options.Environment["ALLOC_NTH"] = std::to_string(nth);
      options.Environment["ALLOC_PERSIST"] = persist ? "1" : "0";
      options.Environment["ALLOC_REPORT"] = state.Path("alloc-report");
      const RunResult result = RunProgram(options);
      const AllocReport counted = ReadAllocReport(state.Path("alloc-report"), "command.com");
      ASSERT_TRUE(counted.Present);
      metNoFailure = counted.Faults == 0;
      const std::string what = std::string(persist ? "from" : "at") + " N=" + std::to_string(nth);
      EXPECT_EQ(result.Signal, 0) << what;
      // A copy that fails says why on a line of its own.
      EXPECT_TRUE(result.Errors.empty() || result.Errors.starts_with("command.com: ")) << what;
      EXPECT_EQ(DirectoryEntries(dir.Root), (std::set<std::string>{"new.txt", "old.txt"})) << what;
      if (metNoFailure) {
        EXPECT_EQ(result.ExitCode, 0) << what;
        EXPECT_EQ(ReadWholeFile(dir.Path("old.txt")), "the new list\r\n") << what;
      } else {
        EXPECT_EQ(result.ExitCode, 1) << what;
        EXPECT_EQ(result.Output, NoMemoryLine + "\r\n") << what;
        EXPECT_EQ(ReadWholeFile(dir.Path("old.txt")), "the old list\r\n") << what;
      }
    }
  }
}

// ---- Address-space limits ----

MemoryRun RunUnderLimit(const SweepList& list, long limit) {
  RunOptions options;
  options.AddressSpaceLimit = limit;
  return RunJob(list, JobSetup::Nightly, options);
}

// The program never came to run: the exec or the dynamic loader failed (the
// test's child exits 127 when the exec fails; the loader says why on standard
// error and exits 127).
bool LoaderFailed(const MemoryRun& run) {
  const RunResult& result = run.Result;
  return result.ExitCode == 127 && result.Output.empty() &&
         (result.Errors.empty() ||
          result.Errors.find("error while loading shared libraries") != std::string::npos ||
          result.Errors.find("cannot allocate") != std::string::npos);
}

bool RanThrough(const SweepList& list, const MemoryRun& run) {
  return run.Result.ExitCode == 0 && run.Result.Output == list.Screen &&
         TraceProblem(run.Result.Errors, run.Result.Output).empty() && run.List == list.Sorted &&
         run.Backup == list.Sorted;
}

// The lowest page-aligned limit in (low, high] for which `holds` is true,
// where it is false at low and true at high.
template <typename Holds>
long LowestLimit(long low, long high, Holds holds) {
  while (high - low > Page) {
    const long middle = (low + (high - low) / 2) / Page * Page;
    if (holds(middle)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

TEST(AddressSpaceLimit, EveryLimitBetweenTheLoaderAndAFullRunEndsInTheJobOrItsReport) {
  const bool full = FullSweep();
  // As many lines as a board's list has: the table grows past 500.
  const SweepList list = MakeSweepList(2000, 2024);
  const long floor = 1024 * 1024, ceiling = 512L * 1024 * 1024;
  ASSERT_TRUE(LoaderFailed(RunUnderLimit(list, floor))) << RunUnderLimit(list, floor).Result.Errors;
  ASSERT_TRUE(RanThrough(list, RunUnderLimit(list, ceiling)));

  const long starts = LowestLimit(
      floor, ceiling, [&](long limit) { return !LoaderFailed(RunUnderLimit(list, limit)); });
  const long runsThrough = LowestLimit(starts - Page, ceiling, [&](long limit) {
    return RanThrough(list, RunUnderLimit(list, limit));
  });
  std::printf("[  memory  ] the loader fails below %ld KiB; the job runs through from %ld KiB\n",
              starts / 1024, runsThrough / 1024);
  ASSERT_LT(starts, runsThrough);

  // Every page between the two, or a sample with both ends.
  std::vector<long> limits;
  if (full) {
    for (long limit = starts; limit < runsThrough; limit += Page) limits.push_back(limit);
  } else {
    const long pages = (runsThrough - starts) / Page;
    for (long i = 0; i < 16; ++i) limits.push_back(starts + pages * i / 16 * Page);
    limits.push_back(runsThrough - Page);
  }
  Tally tally;
  for (long limit : limits) {
    const MemoryRun run = RunUnderLimit(list, limit);
    if (LoaderFailed(run)) {
      tally.Problem("RLIMIT_AS " + std::to_string(limit / 1024) +
                    " KiB: the loader failed above its lowest limit");
      continue;
    }
    tally.Count(list, run, true);
    // Either program may run short, and stay short.
    const std::string problem = Judge(list, JobSetup::Nightly, run, {true, true, true, false});
    if (!problem.empty())
      tally.Problem("RLIMIT_AS " + std::to_string(limit / 1024) + " KiB: " + problem);
  }
  std::printf(
      "[  memory  ] %s: %ld runs between %ld and %ld KiB, %ld reported, %ld with a fatal report, "
      "%ld copies failed, %ld problems; reported:%s\n",
      full ? "full" : "sample", tally.Runs, starts / 1024, runsThrough / 1024, tally.Reports,
      tally.FatalRuns, tally.CopyFailures, tally.Problems, tally.Pairs().c_str());
  EXPECT_GT(tally.Reports, 0);
  EXPECT_EQ(tally.Problems, 0);
}

}  // namespace
