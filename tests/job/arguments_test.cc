// freqsort's arguments: --help and --version answer and end before any file or
// screen work, on redirected output and on a terminal; any other is ignored.
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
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
    EXPECT_EQ(output, "freqsort " + ProjectVersion() + "\n");
    return;
  }
  for (const char* part : {"Usage: freqsort\n", "freq.txt in the current directory", "freq.bak",
                           "--version", "man freqsort"}) {
    EXPECT_NE(output.find(part), std::string::npos) << "no \"" << part << "\" in\n" << output;
  }
}

const Question Questions[] = {
    {"Help", {"--help"}},
    {"Version", {"--version"}},
    {"VersionAfterAnIgnoredArgument", {"/?", "--version"}},
    {"FirstOfTheTwoCounts", {"--help", "--version"}},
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
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(FREQSORT_BIN)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string output;
  if (pid < 0) return output;
  for (;;) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) break;  // a program that hangs ends the read
    char buffer[4096];
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // EIO: the terminal's last user has gone
    output.append(buffer, static_cast<size_t>(count));
  }
  close(master);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string text;
  for (size_t i = 0; i < output.size(); ++i) {
    if (!(output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n')) text += output[i];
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

TEST(ArgumentsIgnored, OtherArgumentsSortTheListAsWithoutThem) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.txt"), Unsorted);
  RunOptions options;
  options.Arguments = {"-h", "freq.bak", "--helpme", "-version", "--"};
  options.WorkingDirectory = dir.Root;
  options.Environment["COMSPEC"] = std::nullopt;
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output.find("ERROR"), std::string::npos) << result.Output;
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), Sorted);
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.bak")), Sorted);
}

}  // namespace
