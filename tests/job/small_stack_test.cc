// The programs as the release build makes them (tests/plain: the sanitizers
// of the test build need far more stack) sort the longest list under a stack
// limit of 16 KiB, started with a small environment, which counts against it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

TEST(SmallStack, TheLongestListSortsUnderAStackOf16KiB) {
  ScratchDir dir;
  std::string list, sorted;
  for (int i = 32767; i >= 1; --i) list += ListLine("Entry", std::to_string(i)) + "\r\n";
  for (int i = 1; i <= 32767; ++i) sorted += AsRecord(ListLine("Entry", std::to_string(i)));
  WriteWholeFile(dir.Path("freq.txt"), list);
  RunOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {
      "-c", std::string("ulimit -s 16 && exec env -i ") + FREQSORT_PLAIN_BIN + " --quiet"};
  options.WorkingDirectory = dir.Root;
  const RunResult run = RunProgram(options);
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "");
  EXPECT_TRUE(ReadWholeFile(dir.Path("freq.txt")) == sorted);
}

}  // namespace
