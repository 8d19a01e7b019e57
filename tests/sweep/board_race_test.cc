// The board beside the job: while runs of the job with the bundled
// interpreter follow one another, a board process changes freq.txt at a
// random moment of each run, the way the manual tells it to (a complete new
// list renamed over freq.txt) or by appending a line in place. No run may end
// without a report while an entry the board wrote is missing from freq.txt;
// the runs refused and those that sorted the board's new list are counted. A
// rename that lands between the look-up of freq.txt and its open stops the
// run at that open (75 in line 100), the board's list in place.
//
// By default a sample of runs; with FREQSORT_SWEEP=full (the "full" label)
// several hundred.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/sweep/sweep_job.h"

namespace {

enum class BoardWrites { Renamed, Appended };

// The board: after `delay` microseconds, writes `entry` into the list in
// `directory` as `how` says, then ends. A process of its own, as a board is.
pid_t StartBoard(const std::string& directory, const std::string& entry, BoardWrites how,
                 long delay) {
  const std::string list = directory + "/freq.txt", fresh = directory + "/freq.new";
  const pid_t board = fork();
  if (board != 0) return board;
  usleep(static_cast<useconds_t>(delay));
  if (how == BoardWrites::Appended) {
    const int fd = open(list.c_str(), O_WRONLY | O_APPEND);
    const bool written =
        fd >= 0 && write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    _exit(written && close(fd) == 0 ? 0 : 1);
  }
  // A complete new list: what the board holds now, and the new entry.
  std::string now;
  const int in = open(list.c_str(), O_RDONLY);
  char buffer[65536];
  for (ssize_t got; in >= 0 && (got = read(in, buffer, sizeof buffer)) > 0;)
    now.append(buffer, static_cast<size_t>(got));
  if (in >= 0) close(in);
  now += entry;
  const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written =
      out >= 0 && write(out, now.data(), now.size()) == static_cast<ssize_t>(now.size());
  _exit(written && close(out) == 0 && rename(fresh.c_str(), list.c_str()) == 0 ? 0 : 1);
}

void RaceTheBoard(BoardWrites how, const char* name) {
  const int runs = FullSweep() ? 300 : 20;
  const SweepList list = MakeSweepList(300, 2024);
  std::mt19937 random(how == BoardWrites::Renamed ? 11u : 12u);
  long refused = 0, refusedAtOpen = 0, sortedTheBoards = 0, boardAfter = 0, problems = 0;
  // The board's list as the board writes it: every line ended, nothing after
  // the last, so that a line added after it stands alone.
  const std::string original = list.Loaded;
  for (int run = 0; run < runs; ++run) {
    ScratchDir dir;
    WriteWholeFile(dir.Path("freq.txt"), original);
    const std::string entry =
        AsRecord(ListLine("Board entry " + std::to_string(run), std::to_string(100 + run)));
    const long delay = static_cast<long>(random() % 30000);
    const pid_t board = StartBoard(dir.Root, entry, how, delay);
    RunOptions options;
    options.WorkingDirectory = dir.Root;
    options.Environment["COMSPEC"] = std::nullopt;
    const RunResult result = RunProgram(options);
    int status = 0;
    waitpid(board, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the board could not write";

    const std::string after = ReadWholeFile(dir.Path("freq.txt"));
    const ScreenOutput screen = ParseScreenOutput(result.Output);
    const bool kept = after.find(entry) != std::string::npos;
    if (screen.Reported) {
      if (screen.Number == 75 && screen.Line == 3) ++refused;
      // A rename between the look-up of freq.txt and its open: the file
      // opened is not the one found, and the run stops before it begins.
      if (screen.Number == 75 && screen.Line == 100) ++refusedAtOpen;
      EXPECT_TRUE(kept) << name << " run " << run << ": the board's entry is gone";
    } else if (!kept) {
      ++problems;
      ADD_FAILURE() << name << " run " << run << " (board after " << delay
                    << " us): no report, and the board's entry is gone";
    } else if (after == ReadWholeFile(dir.Path("freq.bak"))) {
      ++sortedTheBoards;  // the entry came before the load: it is in the sorted list
    } else {
      ++boardAfter;
    }
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_TRUE(!screen.Reported ||
                (screen.Number == 75 && (screen.Line == 3 || screen.Line == 100)))
        << name << " run " << run << ": " << result.Output;
  }
  std::printf(
      "[  board   ] %s (%s): %d runs, %ld refused (75 in line 3), %ld refused at the open (75 in"
      " line 100), %ld sorted the board's new list, %ld met the board after the copy,"
      " %ld problems\n",
      name, FullSweep() ? "full" : "sample", runs, refused, refusedAtOpen, sortedTheBoards,
      boardAfter, problems);
}

TEST(BoardRace, ARenamedNewListIsNeverLost) { RaceTheBoard(BoardWrites::Renamed, "renamed"); }

TEST(BoardRace, AnAppendedLineIsNeverLost) { RaceTheBoard(BoardWrites::Appended, "appended"); }

}  // namespace
