// Whole runs with --exit-status and --quiet, as a scheduler starts freqsort:
// the exit status of every kind of end, the report alone in LF lines, and no
// terminal touched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/trace.h"

namespace {

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();

// `text` with every CR LF an LF.
std::string WithLf(std::string text) {
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

const std::string FatalLine = "\r\nDisk full in line 3 of module FREQSORT at address 0002:0003\r\n";

struct World {
  ScratchDir dir, faultState;
  RunOptions options;
};

// Ten records of 78 characters: the second read of the list fails (57 at 103)
// with six of them in the backup's buffer, and a file-size limit stops their
// write-out when the trap closes the backup: a fatal report on the trap's.
void FatalOnTheTrap(World& world) {
  std::string list;
  for (int i = 0; i < 10; ++i) list += AsRecord(ListLine("Station " + std::to_string(i), "1"));
  WriteWholeFile(world.dir.Path("freq.txt"), list);
  InjectFaults({.Calls = "read", .Nth = 2, .Errno = "EIO", .Path = "freq.txt"}, world.faultState,
               world.options);
  world.options.FileSizeLimit = 100;
}

struct Ending {
  const char* Name;
  std::function<void(World&)> Arrange;
  int Number;          // the error number --exit-status ends with; 0 for a normal end
  std::string Report;  // the report as a redirected run writes it; "" for a normal end
};

const Ending Endings[] = {
    {"NormalEnd", [](World& w) { WriteWholeFile(w.dir.Path("freq.txt"), Unsorted); }, 0, ""},
    {"NoList", [](World&) {}, 53, TrapReport(53, 100)},
    {"BackupIsADirectory",
     [](World& w) {
       WriteWholeFile(w.dir.Path("freq.txt"), Unsorted);
       ASSERT_EQ(mkdir(w.dir.Path("freq.bak").c_str(), 0755), 0);
     },
     75, TrapReport(75, 101)},
    {"KeyTooLargeForItsType",
     [](World& w) {
       WriteWholeFile(w.dir.Path("freq.txt"),
                      WithCrLf({ListLine("A", "1"), ListLine("B", "32768%")}));
     },
     13, TrapReport(13, 108)},
    {"NoInterpreter",
     [](World& w) {
       WriteWholeFile(w.dir.Path("freq.txt"), Unsorted);
       w.options.Environment["COMSPEC"] = w.dir.Path("no-such-interpreter");
     },
     5, TrapReport(5, 3)},
    {"FatalReportOnTheTrapsReport", FatalOnTheTrap, 61, TrapReport(57, 103) + FatalLine},
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.Name; }

class RunEnding : public testing::TestWithParam<Ending> {};
INSTANTIATE_TEST_SUITE_P(Each, RunEnding, testing::ValuesIn(Endings),
                         [](const auto& test) { return std::string(test.param.Name); });

RunResult RunWith(const Ending& ending, std::vector<std::string> arguments, World& world) {
  world.options = JobIn(world.dir.Root);
  ending.Arrange(world);
  world.options.Arguments = std::move(arguments);
  world.options.TimeoutSeconds = 30;
  RunResult result = RunProgram(world.options);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(TraceProblem(result.Errors, result.Output), "");
  return result;
}

// Without the option every end is exit status 0, as it always was; with it the
// status is the number of the last report; --quiet on top leaves the same files
// and the same status, and of the output only the report, its lines ended by LF.
TEST_P(RunEnding, ExitStatusAndQuietOutput) {
  const Ending& ending = GetParam();
  std::map<std::string, std::string> plainFiles;
  {
    World world;
    const RunResult plain = RunWith(ending, {}, world);
    EXPECT_EQ(plain.ExitCode, 0);
    ASSERT_GE(plain.Output.size(), ending.Report.size());
    EXPECT_EQ(plain.Output.substr(plain.Output.size() - ending.Report.size()), ending.Report);
    if (ending.Number == 0) {
      EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.txt")), Sorted);
    }
    plainFiles = TreeOf(world.dir.Root);
  }
  {
    World world;
    const RunResult status = RunWith(ending, {"--exit-status"}, world);
    EXPECT_EQ(status.ExitCode, ending.Number);
    ASSERT_GE(status.Output.size(), ending.Report.size());
    EXPECT_EQ(status.Output.substr(status.Output.size() - ending.Report.size()), ending.Report);
    EXPECT_EQ(TreeOf(world.dir.Root), plainFiles);
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--exit-status", "--quiet"}, {"--quiet", "--exit-status"}}) {
    World world;
    const RunResult quiet = RunWith(ending, arguments, world);
    EXPECT_EQ(quiet.ExitCode, ending.Number) << arguments[0];
    EXPECT_EQ(quiet.Output, WithLf(ending.Report)) << arguments[0];
    EXPECT_EQ(TreeOf(world.dir.Root), plainFiles) << arguments[0];
  }
  World world;
  const RunResult quiet = RunWith(ending, {"--quiet"}, world);
  EXPECT_EQ(quiet.ExitCode, 0);
  EXPECT_EQ(quiet.Output, WithLf(ending.Report));
}

// --quiet on a terminal: no sequence, no cursor query, not even on the
// controlling terminal when the output goes elsewhere; a good run writes
// nothing; a fatal report comes as lines and waits for no key.
TEST(QuietOnATerminal, NothingIsDrawnOrAskedAndNoKeyIsAwaited) {
  for (const bool outputToPipe : {false, true}) {
    SCOPED_TRACE(outputToPipe ? "output to a pipe" : "output to the terminal");
    {
      World world;
      world.options = JobIn(world.dir.Root);
      WriteWholeFile(world.dir.Path("freq.txt"), Unsorted);
      world.options.Arguments = {"--quiet", "--exit-status"};
      const TerminalRun run = RunOnTerminal(world.options, outputToPipe);
      EXPECT_TRUE(run.Ended);
      EXPECT_EQ(run.ExitCode, 0);
      EXPECT_EQ(run.Terminal, "");
      EXPECT_EQ(run.Pipe, "");
      EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.txt")), Sorted);
    }
    World world;
    world.options.WorkingDirectory = world.dir.Root;
    FatalOnTheTrap(world);
    world.options.Arguments = {"--quiet", "--exit-status"};
    const TerminalRun run = RunOnTerminal(world.options, outputToPipe);
    EXPECT_TRUE(run.Ended) << "it waits for a key:\n" << run.Terminal;
    EXPECT_EQ(run.ExitCode, 61);
    const std::string report = WithLf(TrapReport(57, 103) + FatalLine);
    // The terminal itself puts a CR before each LF.
    std::string written;
    for (const char c : report) written += c == '\n' ? "\r\n" : std::string(1, c);
    if (outputToPipe) {
      EXPECT_EQ(run.Pipe, report);
      written.clear();
    }
    // Standard error, on the terminal, says why: the trap's report, then the
    // fatal one's.
    ASSERT_TRUE(run.Terminal.starts_with(written)) << run.Terminal;
    const std::string errors = run.Terminal.substr(written.size());
    EXPECT_TRUE(errors.starts_with("freqsort: error 57 in line 103: ")) << errors;
    EXPECT_NE(errors.find("\r\nfreqsort: error 61 in line 3: "), std::string::npos) << errors;
    EXPECT_TRUE(errors.ends_with("\r\n")) << errors;
  }
}

// Without --quiet the screen is the terminal of standard output: it is asked
// for the cursor and drawn on (the test above would see that), while a run
// whose output goes to a pipe leaves its controlling terminal alone as --quiet
// does and sends the texts down the pipe.
TEST(QuietOnATerminal, WithoutTheOptionOnlyTheTerminalOfStandardOutputIsDrawnOn) {
  for (const bool outputToPipe : {false, true}) {
    SCOPED_TRACE(outputToPipe ? "output to a pipe" : "output to the terminal");
    World world;
    world.options = JobIn(world.dir.Root);
    WriteWholeFile(world.dir.Path("freq.txt"), Unsorted);
    world.options.Arguments = {"--exit-status"};
    const TerminalRun run = RunOnTerminal(world.options, outputToPipe);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(ReadWholeFile(world.dir.Path("freq.txt")), Sorted);
    if (outputToPipe) {
      EXPECT_EQ(run.Terminal, "");
      EXPECT_NE(run.Pipe.find("SORTING"), std::string::npos) << run.Pipe;
    } else {
      EXPECT_NE(run.Terminal.find("\x1b[6n"), std::string::npos) << run.Terminal;
      EXPECT_NE(run.Terminal.find("SORTING"), std::string::npos) << run.Terminal;
    }
  }
}

}  // namespace
