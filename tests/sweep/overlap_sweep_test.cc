// The overlap sweep: two or three whole jobs started together, or one while
// another runs (a manual run during the nightly one), in one directory on a
// list of 32,767 lines, again and again. Every job ends complete or stops at
// once with 70 at line 100; afterwards both files hold the sorted list and
// nothing else is left; and a reader that reads freq.txt over and over while
// the jobs run never sees anything but the old list or the sorted one.
//
// By default a sample of rounds for each shard; with FREQSORT_SWEEP=full (the
// tests labelled "full") hundreds.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/run.h"
#include "tests/support/trace.h"
#include "tests/sweep/sweep_job.h"

namespace {

constexpr int Shards = 4;
constexpr int SamplePairs = 13, SampleTriples = 5;  // a shard's rounds by default
constexpr int FullPairs = 60, FullTriples = 40;     // and in the full sweep

void Pause(double seconds) {
  if (seconds <= 0) return;
  const timespec pause{
      static_cast<time_t>(seconds),
      static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  nanosleep(&pause, nullptr);
}

RunResult RunJobIn(const std::string& directory) {
  RunOptions options = JobIn(directory);
  return RunProgram(options);
}

// Reads freq.txt whole, over and over, until told to stop, and counts what it
// saw: the old list, the sorted list, or anything else.
struct Reader {
  std::atomic<bool> Stop = false;
  long Old = 0, New = 0, Other = 0;
  std::string FirstOther;

  void Run(const std::string& path, const SweepList& list) {
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    while (!Stop) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++Other;  // the list is never missing, not even for an instant
        if (FirstOther.empty()) FirstOther = "no freq.txt";
        continue;
      }
      bytes.clear();
      for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;)
        bytes.append(buffer.data(), static_cast<size_t>(got));
      close(fd);
      if (bytes == list.Original) {
        ++Old;
      } else if (bytes == list.Sorted) {
        ++New;
      } else {
        if (++Other == 1) FirstOther = std::to_string(bytes.size()) + " bytes";
      }
    }
  }
};

struct Tally {
  long Rounds = 0, Runs = 0, Completed = 0, LockedOut = 0, Reads = 0, OldReads = 0, SortedReads = 0,
       Problems = 0;
};

class OverlapSweep : public testing::TestWithParam<int> {};

TEST_P(OverlapSweep, OverlappingJobsNeverBreakTheList) {
  const int shard = GetParam();
  const bool full = FullSweep();
  const int pairs = full ? FullPairs : SamplePairs, triples = full ? FullTriples : SampleTriples;
  const SweepList list = MakeSweepList(32767, 1987);
  const std::string lockedOut = TrapReport(70, 100);

  // One undisturbed job: how long a job takes.
  double seconds = 0;
  {
    ScratchDir dir;
    PrepareJob(dir.Root, list, JobSetup::Nightly);
    const double start = Now();
    const RunResult alone = RunJobIn(dir.Root);
    seconds = Now() - start;
    ASSERT_EQ(alone.Output, list.Screen);
    ASSERT_EQ(ReadWholeFile(dir.Path("freq.txt")), list.Sorted);
  }

  Tally tally;
  int shown = 0;
  std::mt19937 random(static_cast<uint32_t>(7000 + shard));
  for (int round = 0; round < pairs + triples; ++round) {
    const int jobs = round < pairs ? 2 : 3;
    ScratchDir dir;
    PrepareJob(dir.Root, list, JobSetup::Nightly);
    // The first job at once; the others at once too, or at a moment within a
    // job's time: during its load, its sort, its copy-back or just after.
    std::vector<double> delays{0};
    for (int j = 1; j < jobs; ++j) {
      const bool together = random() % 3 == 0;
      delays.push_back(together ? 0 : seconds * 1.2 * static_cast<double>(random() % 1000) / 1000);
    }
    Reader reader;
    std::thread reading([&] { reader.Run(dir.Path("freq.txt"), list); });
    std::vector<RunResult> results(static_cast<size_t>(jobs));
    std::vector<std::thread> starts;
    for (int j = 0; j < jobs; ++j) {
      starts.emplace_back([&, j] {
        Pause(delays[static_cast<size_t>(j)]);
        results[static_cast<size_t>(j)] = RunJobIn(dir.Root);
      });
    }
    for (std::thread& start : starts) start.join();
    reader.Stop = true;
    reading.join();

    ++tally.Rounds;
    std::ostringstream problems;
    int completed = 0;
    for (const RunResult& result : results) {
      ++tally.Runs;
      if (result.TimedOut || result.ExitCode != 0 ||
          !TraceProblem(result.Errors, result.Output).empty()) {
        problems << " a job timed out or failed (exit " << result.ExitCode
                 << "): " << result.Errors.substr(0, 500) << ";";
      } else if (result.Output == list.Screen) {
        ++completed;
      } else if (result.Output == lockedOut) {
        ++tally.LockedOut;
      } else {
        problems << " a job neither completed nor stopped at the lock: "
                 << result.Output.substr(0, 200) << ";";
      }
    }
    tally.Completed += completed;
    if (completed == 0) problems << " no job completed;";
    if (ReadWholeFile(dir.Path("freq.txt")) != list.Sorted) problems << " freq.txt is not sorted;";
    if (ReadWholeFile(dir.Path("freq.bak")) != list.Sorted) problems << " freq.bak is not sorted;";
    if (DirectoryEntries(dir.Root) != std::set<std::string>{"freq.txt", "freq.bak"})
      problems << " other files were left;";
    tally.Reads += reader.Old + reader.New + reader.Other;
    tally.OldReads += reader.Old;
    tally.SortedReads += reader.New;
    if (reader.Other > 0)
      problems << " the reader saw " << reader.Other << " other lists (" << reader.FirstOther
               << ");";
    if (!problems.str().empty()) {
      ++tally.Problems;
      if (++shown <= 10) {
        std::ostringstream when;
        for (double delay : delays) when << " " << delay;
        ADD_FAILURE() << "round " << round << " (" << jobs << " jobs, started at" << when.str()
                      << " s):" << problems.str();
      }
    }
  }
  std::printf(
      "[  sweep   ] overlaps, shard %d (%s): %ld rounds (%d pairs, %d triples) of jobs of %.2f s, "
      "%ld jobs: %ld completed, %ld stopped at the lock; the reader read the list %ld times, "
      "%ld old and %ld sorted; %ld problems\n",
      shard, full ? "full" : "sample", tally.Rounds, pairs, triples, seconds, tally.Runs,
      tally.Completed, tally.LockedOut, tally.Reads, tally.OldReads, tally.SortedReads,
      tally.Problems);
  EXPECT_GT(tally.LockedOut, 0);  // the jobs did overlap
  EXPECT_EQ(tally.Problems, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, OverlapSweep, testing::Range(0, Shards));

}  // namespace
