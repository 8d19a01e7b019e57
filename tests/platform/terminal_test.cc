// The terminal services under the screen: a signal ignored from the start
// stays ignored by the give-back's handler, and the key prompt on a
// pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/terminal.h"
#include "tests/support/terminals.h"

namespace {

// The give-back on a fatal signal itself is tested with the screen that
// changes the terminal (tests/screen/terminal_test.cc).

// Started under nohup or as a script's background job, the program keeps
// ignoring the signals it was told to ignore.
TEST(ConsoleRestore, ASignalIgnoredAtStartStaysIgnored) {
  Capture terminal;
  const pid_t pid = StartChild(terminal.TerminalFd(), [&] {
    signal(SIGHUP, SIG_IGN);
    InstallConsoleRestore(terminal.TerminalFd());
    MarkConsoleChanged();
    raise(SIGHUP);
    _exit(3);
  });
  const int status = WaitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(terminal.Writes().empty());
}

TEST(KeyPrompt, OneKeyWithoutEchoThenTheModeIsBack) {
  Pty pty;
  const int slave = pty.Slave;
  const pid_t pid = StartChild(slave, [] {
    if (!ConsoleInteractive()) _exit(4);
    WaitForKeyPress();
    WriteStandardOutput("done");
  });
  ASSERT_TRUE(pty.WaitForRawMode());
  ASSERT_EQ(write(pty.Master, "k", 1), 1);
  const int status = WaitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pty.Drain(), "done");  // the key was not echoed
  const termios mode = pty.Mode();
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
}

TEST(KeyPrompt, FatalSignalWhileWaitingGivesTheModeBack) {
  Pty pty;
  const int slave = pty.Slave;
  const pid_t pid = StartChild(slave, [] {
    InstallConsoleRestore(-1);
    WaitForKeyPress();
    _exit(3);
  });
  ASSERT_TRUE(pty.WaitForRawMode());
  kill(pid, SIGTERM);
  const int status = WaitStatus(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_NE(pty.Mode().c_lflag & ICANON, 0u);
  EXPECT_NE(pty.Mode().c_lflag & ECHO, 0u);
}

TEST(KeyPrompt, NotInteractiveWithRedirectedInput) {
  Pty pty;
  const int slave = pty.Slave;
  const pid_t pid = StartChild(slave, [] {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    _exit(ConsoleInteractive() ? 4 : 0);
  });
  const int status = WaitStatus(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A write-only terminal on standard output is opened again by its name; with
// standard input and error closed that descriptor still takes neither's number,
// or the lines meant for standard error would land on the screen.
TEST(Console, AWriteOnlyTerminalIsOpenedAgainAboveTheStandardStreams) {
  Pty pty;
  const std::string name = ptsname(pty.Master);
  const pid_t pid = fork();
  if (pid == 0) {
    const int writeOnly = open(name.c_str(), O_WRONLY | O_NOCTTY);
    if (writeOnly < 0 || dup2(writeOnly, 1) != 1) _exit(5);
    close(writeOnly);
    close(0);
    close(2);
    const int console = OpenConsole();
    if (console == 1) _exit(4);  // not opened again
    if (console <= 2) _exit(3);
    _exit((fcntl(console, F_GETFL) & O_ACCMODE) == O_RDWR ? 0 : 6);
  }
  const int status = WaitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a standard stream's number, 4: not opened again";
}

}  // namespace
