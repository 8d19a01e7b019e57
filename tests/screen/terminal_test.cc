// What the terminal is sent: the control sequences of the display operations
// (one write each), the give-back at the end and on a fatal signal after the
// first output, and the cursor read back after the command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/terminal.h"
#include "screen/ansi.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "tests/support/terminals.h"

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
    OutputBuffer sgr;
    AppendAttribute(sgr, c.attribute);
    EXPECT_EQ(HeldOutput(sgr), c.sgr) << static_cast<int>(c.attribute);
  }
}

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
  const std::string asked = pty.Drain();
  // Asked, then hidden again.
  EXPECT_TRUE(InOrder(asked, {"\x1b[6n", "\x1b[?25l"})) << Printable(asked);

  const std::string bottom = "\x1b[25;30R";
  ASSERT_EQ(write(pty.Master, bottom.data(), bottom.size()), 8);
  ResumeAfterCommand();
  EXPECT_EQ(Display.CursorRow, 24);
  EXPECT_EQ(Display.CursorColumn, 1);
  EXPECT_NE(pty.Drain().find("\x1b[1;24r\x1b[S"), std::string::npos);
  EXPECT_NE(pty.Mode().c_lflag & ECHO, 0u);  // its mode given back
}

// A fatal signal gives the terminal back once the screen's first output has
// changed it, and writes nothing before; either way the signal then ends the
// program as it would have.
TEST(TerminalOutput, AFatalSignalGivesTheTerminalBackOnlyAfterTheFirstOutput) {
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

}  // namespace
