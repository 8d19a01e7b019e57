// The programs as the release build makes them (tests/plain: the sanitizers
// of the test build need far more stack) sort the longest list under a stack
// limit of 16 KiB, started with a small environment, which counts against it.
//
// The kernel leaves a random gap of up to 8 KiB at the top of a new stack, and
// the dynamic loader needs about 6 KiB of what is left to map the C library:
// under 16 KiB one start in fifty of any dynamically linked program (/bin/true
// too) dies of SIGSEGV before its main. So a start that dies of SIGSEGV is
// tried again, up to three times; a frame of the program's own that holds a
// large array fails every start.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

TEST(SmallStack, TheLongestListSortsUnderAStackOf16KiB) {
  ScratchDir dir;
  std::string list, sorted;
  for (int i = 32767; i >= 1; --i) list += ListLine("Entry", std::to_string(i)) + "\r\n";
  for (int i = 1; i <= 32767; ++i) sorted += AsRecord(ListLine("Entry", std::to_string(i)));
  RunOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {
      "-c", std::string("ulimit -s 16 && exec env -i ") + FREQSORT_PLAIN_BIN + " --quiet"};
  options.WorkingDirectory = dir.Root;
  RunResult run;
  for (int start = 1; start <= 3; ++start) {
    WriteWholeFile(dir.Path("freq.txt"), list);
    run = RunProgram(options);
    if (run.Signal != SIGSEGV) break;
  }
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "");
  EXPECT_TRUE(ReadWholeFile(dir.Path("freq.txt")) == sorted);
}

}  // namespace
