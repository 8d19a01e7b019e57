// The terminal services from the background of a terminal with `stty tostop`:
// a process group of its own in the session of a pseudo-terminal, beside the
// session leader's foreground group.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/terminal.h"
#include "tests/support/terminals.h"

namespace {

constexpr int Stopped = 100;  // the background process was stopped

// Runs `work` in the background of `pty` (its controlling terminal, TOSTOP set)
// with standard input and output on it. What became of it: Stopped, 200 plus
// the signal that ended it, or its exit status.
int InBackground(const Pty& pty, const std::function<void(int)>& work) {
  const pid_t leader = fork();
  if (leader == 0) {
    setsid();
    const int tty = open(ptsname(pty.Master), O_RDWR);  // the session's terminal
    if (tty < 0) _exit(90);
    termios mode{};
    tcgetattr(tty, &mode);
    mode.c_lflag |= TOSTOP;
    tcsetattr(tty, TCSANOW, &mode);
    const pid_t member = fork();
    if (member == 0) {
      setpgid(0, 0);
      dup2(tty, 0);
      dup2(tty, 1);
      work(tty);
      _exit(0);
    }
    setpgid(member, member);
    int status = 0;
    waitpid(member, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(member, SIGKILL);
      waitpid(member, &status, 0);
      _exit(Stopped);
    }
    _exit(WIFSIGNALED(status) ? 200 + WTERMSIG(status) : WEXITSTATUS(status));
  }
  const int status = WaitStatus(leader);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BackgroundTerminal, TheGiveBackNeverStopsAndNoKeyIsAskedFor) {
  struct Case {
    const char* Name;
    std::function<void(int)> Work;
    int Outcome;
    std::string Written;  // what reached the terminal
  };
  const Case cases[] = {
      // The setting itself: a plain write from there stops the program.
      {"a plain write", [](int tty) { WriteAll(tty, "text"); }, Stopped, ""},
      {"the give-back's write",
       [](int tty) { _exit(WriteWithoutStopping(tty, ConsoleRestoreSequence)); }, 0,
       std::string(ConsoleRestoreSequence)},
      {"a fatal signal's give-back",
       [](int tty) {
         InstallConsoleRestore(tty);
         MarkConsoleChanged();
         raise(SIGTERM);
       },
       200 + SIGTERM, std::string(ConsoleRestoreSequence)},
      {"the key prompt's question", [](int) { _exit(ConsoleInteractive() ? 1 : 0); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pty pty;
    EXPECT_EQ(InBackground(pty, c.Work), c.Outcome);
    EXPECT_EQ(pty.Drain(), c.Written);
  }
}

}  // namespace
