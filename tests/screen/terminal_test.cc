// What the terminal is sent: the control sequences of the display operations
// (one write each), the give-back at the end and on a fatal signal, the cursor
// read back after the command, and the key prompt on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/terminal.h"
#include "screen/ansi.h"
#include "screen/model.h"
#include "screen/screen.h"

namespace {

TEST(Ansi, PcColoursMapToSgr) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x0A, "\x1b[0;92;40m"},    // light green
      {0x0E, "\x1b[0;93;40m"},    // yellow
      {0x0D, "\x1b[0;95;40m"},    // light magenta
      {0x01, "\x1b[0;34;40m"},    // blue: bits 0 and 2 swapped
      {0x04, "\x1b[0;31;40m"},    // red
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x09, "\x1b[0;94;40m"},    // light blue
      {0x0C, "\x1b[0;91;40m"},    // light red
      {0x0F, "\x1b[0;97;40m"},    // bright white
      {0x10, "\x1b[0;30;44m"},    // on blue
      {0x40, "\x1b[0;30;41m"},    // on red
      {0x70, "\x1b[0;30;47m"},    // on light grey
      {0x8E, "\x1b[0;93;40;5m"},  // blinking yellow
  };
  for (const Case& c : cases) {
    std::string sgr;
    AppendAttribute(sgr, c.attribute);
    EXPECT_EQ(sgr, c.sgr) << static_cast<int>(c.attribute);
  }
}

// A terminal that keeps each write as one message.
class Capture {
 public:
  Capture() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, Ends), 0); }
  ~Capture() {
    close(Ends[0]);
    close(Ends[1]);
  }
  int TerminalFd() const { return Ends[0]; }

  // The writes that arrived since the last call.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    char buffer[65536];
    for (;;) {
      const ssize_t count = recv(Ends[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (count < 0) break;
      writes.emplace_back(buffer, static_cast<size_t>(count));
    }
    return writes;
  }
  // The one write since the last call.
  std::string One() {
    const std::vector<std::string> writes = Writes();
    EXPECT_EQ(writes.size(), 1u);
    return writes.empty() ? "" : writes.back();
  }

 private:
  int Ends[2] = {-1, -1};
};

void StartOn(const Capture& terminal, int rows, int columns, int cursorRow, int cursorColumn) {
  ScreenStartup startup;
  startup.TerminalRows = rows;
  startup.TerminalColumns = columns;
  startup.CursorRow = cursorRow;
  startup.CursorColumn = cursorColumn;
  startup.TerminalFd = terminal.TerminalFd();
  StartScreenWith(startup);
}

// Whether `parts` occur in `text` in this order.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return out;
}

TEST(TerminalOutput, EachOperationIsOneWrite) {
  Capture terminal;
  StartOn(terminal, 25, 80, 12, 5);
  EXPECT_TRUE(terminal.Writes().empty());  // nothing at start

  const std::string clear = (ClearScreen(), terminal.One());
  // Blanked in light grey on black from the top, the cursor hidden at 1,1.
  EXPECT_TRUE(InOrder(clear, {"\x1b[0;37;40m", "\x1b[1;1H", "\x1b[J"})) << Printable(clear);
  EXPECT_NE(clear.find("\x1b[?25l"), std::string::npos) << Printable(clear);

  SetColours(10, 0);
  PlaceCursor(3, 20, 0);
  const std::string placed = terminal.One();
  EXPECT_EQ(placed, "\x1b[3;20H");
  const std::string title = (PrintLine("The Quorvale Sort Program v1.0"), terminal.One());
  EXPECT_EQ(title, "\x1b[0;92;40mThe Quorvale Sort Program v1.0\x1b[4;1H");

  const std::string spinner = (DrawSpinner(4), terminal.One());
  EXPECT_EQ(spinner, "\x1b[10;42H\x1b[0;95;40m\\\x1b[11;1H");
  const std::string again = (DrawSpinner(1), terminal.One());
  EXPECT_EQ(again, "\x1b[10;42H|\x1b[11;1H");

  // A failing placement still writes nothing but what it did before.
  try {
    PlaceCursor(10, 81, 0);
  } catch (...) {
  }
  EXPECT_TRUE(terminal.Writes().empty());
}

TEST(TerminalOutput, LineEndOnRow24ScrollsTheRegionOfRows1To24) {
  Capture terminal;
  StartOn(terminal, 25, 80, 25, 1);
  // The scroll owed to the cursor on row 25 comes first, in light grey.
  const std::string first = (SetColours(13, 0), terminal.One());
  EXPECT_EQ(first,
            "\x1b[0;37;40m\x1b"
            "7\x1b[1;24r\x1b[S\x1b[r\x1b"
            "8");
  const std::string line = (PrintLine("x"), terminal.One());
  EXPECT_TRUE(
      InOrder(line, {"\x1b[24;1H", "\x1b[0;95;40m", "x", "\x1b[1;24r\x1b[S\x1b[r", "\x1b[24;1H"}))
      << Printable(line);
}

TEST(TerminalOutput, GiveBackOnlyAfterTheFirstOutput) {
  Capture terminal;
  StartOn(terminal, 25, 80, 5, 1);
  GiveBackConsole();
  EXPECT_TRUE(terminal.Writes().empty());
  PrintLine("x");
  terminal.Writes();
  GiveBackConsole();
  EXPECT_EQ(terminal.One(), ConsoleRestoreSequence);
}

// A pseudo-terminal: the test holds the master side.
struct Pty {
  Pty() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(Master, 0);
    EXPECT_EQ(grantpt(Master), 0);
    EXPECT_EQ(unlockpt(Master), 0);
    Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
    EXPECT_GE(Slave, 0);
  }
  ~Pty() {
    close(Slave);
    close(Master);
  }
  // What the slave side wrote so far.
  std::string Drain() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd wait{Master, POLLIN, 0};
      if (poll(&wait, 1, 0) <= 0) break;
      const ssize_t count = read(Master, buffer, sizeof buffer);
      if (count <= 0) break;
      out.append(buffer, static_cast<size_t>(count));
    }
    return out;
  }
  termios Mode() const {
    termios mode{};
    tcgetattr(Slave, &mode);
    return mode;
  }
  // Waits until the slave side has left canonical mode.
  bool WaitForRawMode() const {
    for (int i = 0; i < 2000; ++i) {
      if ((Mode().c_lflag & ICANON) == 0) return true;
      const timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    return false;
  }
  int Master = -1, Slave = -1;
};

TEST(TerminalOutput, CursorReadBackAfterTheCommand) {
  Pty pty;
  const int slave = pty.Slave;
  ScreenStartup startup;
  startup.CursorRow = 3;
  startup.CursorColumn = 1;
  startup.TerminalFd = slave;
  StartScreenWith(startup);
  ClearScreen();
  PlaceCursor(11, 1, 0);
  ShowCursorForCommand();
  EXPECT_NE(pty.Drain().find("\x1b[?25h"), std::string::npos);

  // The terminal's answers wait in its input before they are asked for.
  const std::string middle = "\x1b[13;7R";
  ASSERT_EQ(write(pty.Master, middle.data(), middle.size()), 7);
  ResumeAfterCommand();
  EXPECT_EQ(Display.CursorRow, 13);
  EXPECT_EQ(Display.CursorColumn, 7);
  EXPECT_FALSE(Screen.CursorVisible);
  const std::string asked = pty.Drain();
  EXPECT_TRUE(InOrder(asked, {"\x1b[6n", "\x1b[?25l"})) << Printable(asked);

  const std::string bottom = "\x1b[25;30R";
  ASSERT_EQ(write(pty.Master, bottom.data(), bottom.size()), 8);
  ResumeAfterCommand();
  EXPECT_EQ(Display.CursorRow, 24);
  EXPECT_EQ(Display.CursorColumn, 1);
  EXPECT_NE(pty.Drain().find("\x1b[1;24r\x1b[S"), std::string::npos);
  EXPECT_NE(pty.Mode().c_lflag & ECHO, 0u);  // its mode given back
}

// Runs `child` in a child process of its own session whose standard input and
// output are `fd`; returns its process id.
template <typename Child>
pid_t StartChild(int fd, Child child) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(fd, 0);
    dup2(fd, 1);
    child();
    _exit(0);
  }
  return pid;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(ConsoleRestore, FatalSignalGivesTheTerminalBackAndEndsTheProgram) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool output : {false, true}) {
      SCOPED_TRACE(std::to_string(signalNumber) + (output ? " after output" : " before output"));
      Capture terminal;
      const pid_t pid = StartChild(terminal.TerminalFd(), [&] {
        StartOn(terminal, 25, 80, 5, 1);
        InstallConsoleRestore(terminal.TerminalFd());
        if (output) ClearScreen();
        raise(signalNumber);
        _exit(3);
      });
      const int status = WaitStatus(pid);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signalNumber);
      const std::vector<std::string> writes = terminal.Writes();
      ASSERT_EQ(writes.size(), output ? 2u : 0u);
      if (output) {
        EXPECT_EQ(writes.back(), ConsoleRestoreSequence);
      }
    }
  }
}

// Started under nohup or as a script's background job, the program keeps
// ignoring the signals it was told to ignore.
TEST(ConsoleRestore, ASignalIgnoredAtStartStaysIgnored) {
  Capture terminal;
  const pid_t pid = StartChild(terminal.TerminalFd(), [&] {
    signal(SIGHUP, SIG_IGN);
    StartOn(terminal, 25, 80, 5, 1);
    InstallConsoleRestore(terminal.TerminalFd());
    ClearScreen();
    raise(SIGHUP);
    _exit(3);
  });
  const int status = WaitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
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

}  // namespace
