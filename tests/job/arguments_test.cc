// freqsort's arguments: --help and --version answer and end before any file or
// screen work, on redirected output and on a terminal; a failed write of the
// answer is told; any argument but the four options is a usage error that
// touches nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/run.h"

namespace {

const std::string Unsorted =
    WithCrLf({ListLine("Ridge Repeater", "146.520"), ListLine("CB Channel 9", "27.255")});
const std::string Sorted =
    AsRecord(ListLine("CB Channel 9", "27.255")) + AsRecord(ListLine("Ridge Repeater", "146.520"));

// The version in the project's own build description.
std::string ProjectVersion() {
  const std::string text = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(R"(project\(freqsort VERSION ([0-9.]+))"))) {
    return "(no version in CMakeLists.txt)";
  }
  return match[1];
}

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

struct Question {
  const char* Name;
  std::vector<std::string> Arguments;
};

// The answer to `arguments`, checked to be one of the two texts.
void ExpectAnswer(const std::vector<std::string>& arguments, const std::string& output) {
  if (std::find(arguments.begin(), arguments.end(), "--version") <
      std::find(arguments.begin(), arguments.end(), "--help")) {
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), "freqsort " + ProjectVersion() + "\n");
    for (const char* part : {"\nCopyright (C) ", "\nLicense Expat", "NO WARRANTY"}) {
      EXPECT_NE(output.find(part), std::string::npos) << "no \"" << part << "\" in\n" << output;
    }
    return;
  }
  for (const char* part : {"Usage: freqsort [--exit-status] [--quiet]\n",
                           "freq.txt in the current directory", "freq.bak", "\n  --exit-status ",
                           "\n  --quiet ", "\n  --help ", "\n  --version ", "man freqsort"}) {
    EXPECT_NE(output.find(part), std::string::npos) << "no \"" << part << "\" in\n" << output;
  }
}

const Question Questions[] = {
    {"Help", {"--help"}},
    {"Version", {"--version"}},
    {"VersionAmongTheOtherOptions", {"--quiet", "--version", "--exit-status"}},
    {"FirstOfTheTwoCounts", {"--help", "--version"}},
    {"FirstOfTheTwoCountsTheOtherWay", {"--version", "--quiet", "--help"}},
};

// Names the case in the test's listing.
void PrintTo(const Question& question, std::ostream* out) { *out << question.Name; }

class Arguments : public testing::TestWithParam<Question> {};
INSTANTIATE_TEST_SUITE_P(Each, Arguments, testing::ValuesIn(Questions),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_P(Arguments, AnswerOnStandardOutputAndTouchNoFile) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.txt"), Unsorted);
  RunOptions options;
  options.Arguments = GetParam().Arguments;
  options.WorkingDirectory = dir.Root;
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "");
  EXPECT_EQ(result.Output.find('\x1b'), std::string::npos);
  ExpectAnswer(GetParam().Arguments, result.Output);
  EXPECT_EQ(Entries(dir.Root), std::set<std::string>{"freq.txt"});
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Unsorted);
}

// Runs freqsort with a pseudo-terminal as its controlling terminal and its
// standard files, as a sysop at a terminal does; returns all it wrote there,
// without the CR the terminal puts before each LF.
std::string RunOnTerminal(const std::vector<std::string>& arguments, const std::string& directory,
                          int& exitCode) {
  RunOptions options;
  options.Arguments = arguments;
  options.WorkingDirectory = directory;
  const TerminalRun run = RunOnTerminal(options, false);
  exitCode = run.ExitCode;
  std::string text;
  for (size_t i = 0; i < run.Terminal.size(); ++i) {
    const bool crBeforeLf =
        run.Terminal[i] == '\r' && i + 1 < run.Terminal.size() && run.Terminal[i + 1] == '\n';
    if (!crBeforeLf) text += run.Terminal[i];
  }
  return text;
}

TEST_P(Arguments, OnATerminalSendNoControlSequence) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.txt"), Unsorted);
  int exitCode = -1;
  const std::string output = RunOnTerminal(GetParam().Arguments, dir.Root, exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  ExpectAnswer(GetParam().Arguments, output);
  EXPECT_EQ(Entries(dir.Root), std::set<std::string>{"freq.txt"});
}

// The terminal above does see the screen of a run: without a question the
// program asks for the cursor and draws.
TEST(ArgumentsTerminal, RunWithoutQuestionSendsControlSequences) {
  ScratchDir dir;
  int exitCode = -1;
  const std::string output = RunOnTerminal({}, dir.Root, exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(output.find("\x1b["), std::string::npos) << output;
}

// Any argument but the four options, anywhere, even beside --help: a line naming
// the first such argument and the hint on standard error, exit status 2, and
// neither file nor the directory touched.
TEST(ArgumentsWrong, AreAUsageErrorThatTouchesNothing) {
  const std::string Hint = "Try 'freqsort --help' for more information.\n";
  struct Case {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  const Case cases[] = {
      {{"--hlep"}, "freqsort: unrecognized option '--hlep'\n"},
      {{"--dry-run"}, "freqsort: unrecognized option '--dry-run'\n"},
      {{"other.txt"}, "freqsort: extra operand 'other.txt'\n"},
      {{"--quiet", "freq.txt"}, "freqsort: extra operand 'freq.txt'\n"},
      {{"--help", "x"}, "freqsort: extra operand 'x'\n"},
      {{"--exit-status", "-q", "--version"}, "freqsort: unrecognized option '-q'\n"},
      // No abbreviation, no other case, no value.
      {{"--quie"}, "freqsort: unrecognized option '--quie'\n"},
      {{"--QUIET"}, "freqsort: unrecognized option '--QUIET'\n"},
      {{"--quiet=yes"}, "freqsort: unrecognized option '--quiet=yes'\n"},
      // After "--" every argument is an operand, an option's spelling and a
      // second "--" too.
      {{"--", "--quiet"}, "freqsort: extra operand '--quiet'\n"},
      {{"--quiet", "--", "--"}, "freqsort: extra operand '--'\n"},
      {{"--", "freq.txt"}, "freqsort: extra operand 'freq.txt'\n"},
      {{"-"}, "freqsort: unrecognized option '-'\n"},
      {{"/?"}, "freqsort: extra operand '/?'\n"},
      {{""}, "freqsort: extra operand ''\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    WriteWholeFile(dir.Path("freq.bak"), "an old backup\r\n");
    const auto before = TreeOf(dir.Root);
    RunOptions options = JobIn(dir.Root);
    options.Arguments = c.Arguments;
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.ExitCode, 2) << c.Message;
    EXPECT_EQ(result.Errors, c.Message + Hint);
    EXPECT_EQ(result.Output, "") << c.Message;
    EXPECT_EQ(TreeOf(dir.Root), before) << c.Message;
  }
}

// "--" ends the options and is no argument of its own: the options before it
// count and the list is sorted.
TEST(ArgumentsEnd, DoubleDashAloneRunsTheJob) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--"}, {"--quiet", "--exit-status", "--"}}) {
    ScratchDir dir;
    WriteWholeFile(dir.Path("freq.txt"), Unsorted);
    RunOptions options;
    options.Arguments = arguments;
    options.WorkingDirectory = dir.Root;
    options.Environment["COMSPEC"] = std::nullopt;
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    EXPECT_EQ(result.Errors, "");
    EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Sorted);
    // --quiet before "--" still holds: nothing written after a good run.
    if (arguments.size() > 1) {
      EXPECT_EQ(result.Output, "");
    }
  }
}

// freqsort with standard output on `fd` and standard error on a pipe: its exit
// status and what it wrote to standard error.
std::pair<int, std::string> RunWithOutputOn(int fd, const std::vector<std::string>& arguments) {
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return {-1, ""};
  RunOptions options;
  options.Arguments = arguments;
  const pid_t pid = Launch(options, {0, fd, errors[1]}, Session::Same);
  close(errors[1]);
  std::string text;
  char buffer[512];
  ssize_t count;
  while ((count = read(errors[0], buffer, sizeof buffer)) > 0) text.append(buffer, count);
  close(errors[0]);
  return {WaitFor(pid).ExitCode, text};
}

// A write of the answer that fails is told on standard error with exit status
// 1; a reader that has closed the pipe (| head -1) ends it quietly.
TEST(ArgumentsAnswer, AFailedWriteIsToldAndAClosedPipeIsNot) {
  for (const char* question : {"--help", "--version"}) {
    SCOPED_TRACE(question);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    auto [status, errors] = RunWithOutputOn(full, {question});
    close(full);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "freqsort: write error: No space left on device\n");

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);  // the reader is gone before the first byte
    std::tie(status, errors) = RunWithOutputOn(ends[1], {question});
    close(ends[1]);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
  }
}

}  // namespace
