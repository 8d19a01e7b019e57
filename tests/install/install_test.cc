// Installs the build tree into scratch prefixes with cmake --install, as a
// packager or a sysop would, and runs the installed freqsort through the link in
// bin/; renders the manual page with man and holds it against the program's own
// error texts.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "failure/errors.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

// Four stations out of order, and the same list as freqsort writes it sorted.
const std::string Unsorted =
    WithCrLf({ListLine("Ridge Repeater", "146.520"), ListLine("CB Channel 9", "27.255"),
              ListLine("GMRS Ch 20", "462.550"), ListLine("Marine Ch 16", "156.800")});
const std::string Sorted =
    AsRecord(ListLine("CB Channel 9", "27.255")) + AsRecord(ListLine("Ridge Repeater", "146.520")) +
    AsRecord(ListLine("Marine Ch 16", "156.800")) + AsRecord(ListLine("GMRS Ch 20", "462.550"));

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string LinkTarget(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return "";
  return std::filesystem::read_symlink(path, error).string();
}

// cmake --install of this build tree; destdir "" installs without DESTDIR.
void Install(const std::string& prefix, const std::string& destdir = "") {
  RunOptions options;
  options.Program = CMAKE_PROGRAM;
  options.Arguments = {"--install", TEST_BINARY_DIR, "--prefix", prefix};
  options.Environment["DESTDIR"] = destdir.empty() ? std::nullopt : std::optional(destdir);
  options.TimeoutSeconds = 120;
  RunResult result = RunProgram(options);
  ASSERT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
}

// A run of `program` as a nightly script would start it: in the directory of
// the list, no COMSPEC, output redirected.
RunResult SortIn(const std::string& program, const std::string& directory) {
  RunOptions options;
  options.Program = program;
  options.WorkingDirectory = directory;
  options.Environment["COMSPEC"] = std::nullopt;
  RunResult result = RunProgram(options);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 0);
  return result;
}

TEST(Install, PrefixHoldsBothProgramsTogetherTheLinkAndTheManualPage) {
  ScratchDir root;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  EXPECT_TRUE(IsExecutableFile(prefix + "/lib/freqsort/freqsort"));
  EXPECT_TRUE(IsExecutableFile(prefix + "/lib/freqsort/command.com"));
  // Relative, so a staged or moved tree still leads to the real program.
  EXPECT_EQ(LinkTarget(prefix + "/bin/freqsort"), "../lib/freqsort/freqsort");
  EXPECT_EQ(ReadWholeFile(prefix + "/share/man/man1/freqsort.1"), ReadWholeFile(MANUAL_PAGE));
}

TEST(Install, InstalledLinkSortsWithTheInterpreterBesideTheRealProgram) {
  ScratchDir root, lists;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  WriteWholeFile(lists.Path("freq.txt"), Unsorted);

  RunResult result = SortIn(prefix + "/bin/freqsort", lists.Root);
  EXPECT_EQ(result.Output.find("ERROR"), std::string::npos) << result.Output;
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Sorted);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.bak")), Sorted);

  // The interpreter that did the copy is the installed one: without it the
  // copy back cannot start, although the build tree still has its own.
  ASSERT_EQ(unlink((prefix + "/lib/freqsort/command.com").c_str()), 0);
  WriteWholeFile(lists.Path("freq.txt"), Unsorted);
  result = SortIn(prefix + "/bin/freqsort", lists.Root);
  const std::string report = TrapReport(5, 3);
  ASSERT_GE(result.Output.size(), report.size()) << result.Output;
  EXPECT_EQ(result.Output.substr(result.Output.size() - report.size()), report);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Unsorted);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.bak")), Sorted);
}

TEST(Install, DestdirStagesATreeThatStillRunsWhenMoved) {
  ScratchDir root, lists;
  // A prefix that exists nowhere: everything must land under DESTDIR.
  const std::string prefix = root.Root + "/not-here/opt/freqsort";
  const std::string stage = root.Path("stage");
  Install(prefix, stage);
  EXPECT_FALSE(FileExists(root.Path("not-here")));
  EXPECT_EQ(LinkTarget(stage + prefix + "/bin/freqsort"), "../lib/freqsort/freqsort");
  EXPECT_TRUE(IsExecutableFile(stage + prefix + "/lib/freqsort/command.com"));

  // The package unpacked somewhere else entirely.
  const std::string moved = root.Path("moved");
  ASSERT_EQ(rename((stage + prefix).c_str(), moved.c_str()), 0);
  WriteWholeFile(lists.Path("freq.txt"), Unsorted);
  RunResult result = SortIn(moved + "/bin/freqsort", lists.Root);
  EXPECT_EQ(result.Output.find("ERROR"), std::string::npos) << result.Output;
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Sorted);
}

TEST(Install, SecondInstallReplacesTheLink) {
  ScratchDir root;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  Install(prefix);
  EXPECT_EQ(LinkTarget(prefix + "/bin/freqsort"), "../lib/freqsort/freqsort");
}

// man with the given environment and options on the page in the source tree.
RunResult Man(std::map<std::string, std::optional<std::string>> environment,
              std::vector<std::string> arguments) {
  RunOptions options;
  options.Program = MAN_PROGRAM;
  options.Environment = std::move(environment);
  options.Environment["MANWIDTH"] = "80";
  options.Arguments = std::move(arguments);
  options.Arguments.insert(options.Arguments.end(), {"-l", MANUAL_PAGE});
  return RunProgram(options);
}

TEST(ManualPage, RendersWithoutWarnings) {
  ASSERT_STRNE(MAN_PROGRAM, "") << "man is not installed (package man-db)";
  RunResult result = Man({{"MANROFFSEQ", ""}}, {"--warnings", "-E", "UTF-8"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "");
  EXPECT_NE(result.Output.find("FREQSORT(1)"), std::string::npos);
}

TEST(ManualPage, ListsEveryErrorNumberWithTheProgramsMessage) {
  ASSERT_STRNE(MAN_PROGRAM, "") << "man is not installed (package man-db)";
  RunResult result = Man({}, {"-E", "ascii"});
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  // The text as read, without the bold overstrikes and with every run of
  // white space one blank, so that a line break does not hide a message.
  std::string text;
  for (size_t i = 0; i < result.Output.size(); ++i) {
    const char c = result.Output[i];
    if (i + 1 < result.Output.size() && result.Output[i + 1] == '\b') {
      ++i;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  int listed = 0;
  for (int number = 1; number <= 255; ++number) {
    const std::string message = ErrorMessage(static_cast<int16_t>(number));
    if (message.empty()) continue;
    ++listed;
    std::string entry = " ";
    entry += std::to_string(number);
    entry += ' ';
    entry += message;
    entry += ' ';
    EXPECT_NE(text.find(entry), std::string::npos) << "no entry \"" << entry << "\"";
  }
  EXPECT_GT(listed, 0);
}

}  // namespace
