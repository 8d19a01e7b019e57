// freqsort started in the background of a real terminal (`freqsort &` in an
// interactive shell in a tmux window of its own): it never waits on SIGTTOU to
// give the terminal back, and it asks for no key there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A tmux server of its own whose one window runs `script` in an interactive
// shell, the one kind that gives each background job a process group of its
// own with the default handling of SIGTTOU. The script writes what it saw to
// the file "result" of `directory`, and "done" there last.
class ShellWindow {
 public:
  ShellWindow(const ScratchDir& directory, const std::string& script)
      : Directory(directory),
        Socket("freqsort-background-" + std::to_string(getpid()) + "-" + std::to_string(++Count)) {
    WriteWholeFile(directory.Path("script.sh"), script + "\necho done >> result\n");
    Tmux(
        {"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "80", "-y", "25", "-c",
         directory.Root,
         "bash --norc --noprofile -i " + Quoted(directory.Path("script.sh")) + "; exec sleep 600"});
  }
  ~ShellWindow() { Tmux({"kill-server"}); }
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // The lines of "result" once the script is done (or after a minute).
  std::vector<std::string> Result() {
    std::string text;
    for (int tries = 0; tries < 600; ++tries) {
      text = ReadWholeFile(Directory.Path("result"));
      if (text.find("done\n") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? end : end + 1;
    }
    return lines;
  }

  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "t"}); }

 private:
  std::string Tmux(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.Program = "/usr/bin/tmux";
    options.Arguments = {"-L", Socket};
    options.Arguments.insert(options.Arguments.end(), arguments.begin(), arguments.end());
    options.Environment["TMUX"] = std::nullopt;
    options.Environment["SHELL"] = "/bin/sh";
    const RunResult result = RunProgram(options);
    EXPECT_FALSE(result.TimedOut) << arguments[0];
    return result.Output;
  }

  static inline int Count = 0;
  const ScratchDir& Directory;
  std::string Socket;
};

std::string Stations() {
  std::string list;
  for (int i = 0; i < 20; ++i) {
    list += AsRecord(ListLine("entry " + std::to_string(i), std::to_string(900 - i) + ".125"));
  }
  return list;
}

// With `stty tostop` a background run stops at its first screen write (the
// shell's wait comes back with 128 + SIGTTOU). Ended there by SIGTERM, SIGINT or
// SIGHUP and then continued, it gives the terminal back and ends by that
// signal, without stopping again. The list is as it was.
TEST(Background, ARunStoppedAtItsFirstScreenWriteEndsWhenKilled) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/tmux";
  ScratchDir scratch;
  const std::string list = Stations();
  WriteWholeFile(scratch.Path("freq.txt"), list);
  // The shell's wait right after the SIGCONT could still give the stop it saw
  // before: it waits once the run has left that stop (or after five seconds).
  std::string script = "stty tostop\n";
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    script += std::string(FREQSORT_BIN) + " &\npid=$!\n" + "wait $pid; echo \"" + signal +
              " stopped $?\" >> result\n" + "kill -" + signal + " $pid; kill -CONT $pid\n" +
              "for i in $(seq 50); do\n"
              "  [ \"$(sed 's/.*) //' /proc/$pid/stat 2> /dev/null | cut -c1)\" = T ] || break\n"
              "  sleep 0.1\n"
              "done\n" +
              "wait $pid; echo \"" + signal + " ended $?\" >> result\n" +
              "kill -KILL $pid 2> /dev/null; wait $pid\n";
  }
  ShellWindow window(scratch, script);
  EXPECT_EQ(window.Result(), (std::vector<std::string>{
                                 "TERM stopped 150", "TERM ended 143", "INT stopped 150",
                                 "INT ended 130", "HUP stopped 150", "HUP ended 129", "done"}));
  EXPECT_EQ(ReadWholeFile(scratch.Path("freq.txt")), list);
}

// A fatal report in the background: the report is on the terminal, and the run
// ends without the key prompt (whose read would stop it on SIGTTIN, and whose
// discarding of earlier keys on SIGTTOU).
TEST(Background, FatalReportEndsWithoutAKeyPrompt) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/tmux";
  ScratchDir scratch, faultState;
  const std::string list = Stations();
  WriteWholeFile(scratch.Path("freq.txt"), list);
  // The third read of the list fails (57 at 103), and the report's close of the
  // backup meets a file-size limit: the fatal report.
  RunOptions injected;
  InjectFaults({.Calls = "read", .Nth = 3, .Errno = "EIO", .Path = "freq.txt"}, faultState,
               injected);
  std::string environment =
      "LD_PRELOAD=" + Quoted(injected.Preload) + " ASAN_OPTIONS=verify_asan_link_order=0";
  for (const auto& [name, value] : injected.Environment)
    environment += " " + name + "=" + Quoted(*value);
  ShellWindow window(scratch, "prlimit --fsize=512 env " + environment + " " +
                                  Quoted(FREQSORT_BIN) +
                                  " &\npid=$!\nwait $pid; echo \"status $?\" >> result\n"
                                  "kill -KILL $pid 2> /dev/null; wait $pid\n");
  EXPECT_EQ(window.Result(), (std::vector<std::string>{"status 0", "done"}));
  const std::string screen = window.Screen();
  EXPECT_NE(screen.find("We Have Encountered an ERROR #  57"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Disk full in line 3 of module FREQSORT"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Hit any key"), std::string::npos) << screen;
  EXPECT_EQ(ReadWholeFile(scratch.Path("freq.txt")), list);
}

}  // namespace
