// A terminal told to keep its own colours (NO_COLOR): what it is sent holds no
// colour, no blink and no other SGR than the plain reset, while the display
// state keeps its attributes and every text and place stays as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "screen/screen.h"
#include "screen/state.h"
#include "tests/support/terminal_grid.h"

namespace {

// What a pipe standing in for the terminal received so far.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<size_t>(count));
  }
  return out;
}

// Every SGR sequence (ESC [ ... m) in `bytes`.
std::vector<std::string> SgrSequences(const std::string& bytes) {
  std::vector<std::string> found;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < bytes.size() &&
           ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == '?')) {
      ++end;
    }
    if (end < bytes.size() && bytes[end] == 'm') found.push_back(bytes.substr(at, end - at + 1));
  }
  return found;
}

TEST(NoColour, OnlyThePlainResetEachTimeTheTerminalsColoursAreUnknown) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  ScreenStartup startup;
  startup.TerminalRows = 25;
  startup.CursorRow = 25;  // a scroll owed to the first output
  startup.CursorColumn = 1;
  startup.TerminalFd = ends[1];
  startup.NoColour = true;
  StartScreenWith(startup);

  SetColours(31, 15);  // blinking bright white on light grey
  ClearScreen();
  PlaceCursor(24, 75, 0);
  PrintLine("a text that runs over the bottom row of the text window");
  DrawSpinner(3);
  const std::string drawn = Drain(ends[0]);
  EXPECT_EQ(SgrSequences(drawn), std::vector<std::string>{"\x1b[0m"});
  EXPECT_NE(drawn.find("\x1b[J"), std::string::npos);            // cleared
  EXPECT_NE(drawn.find("\x1b[1;24r\x1b[S"), std::string::npos);  // scrolled
  EXPECT_NE(drawn.find("\x1b[10;42H-"), std::string::npos);      // the spinner in its place

  // The terminal shows the texts in their places in its own colours, while the
  // display state keeps the colours the program gave.
  TerminalGrid shown = BlankGrid(25, 80);
  shown.CursorRow = 25;
  Decode(shown, drawn);
  EXPECT_EQ(shown.At(10, 42).Character, '-');
  EXPECT_EQ(shown.At(10, 42).Foreground, DefaultColour);
  EXPECT_EQ(shown.At(10, 42).Background, DefaultColour);
  EXPECT_FALSE(shown.At(10, 42).Blink);
  EXPECT_EQ(shown.Text(23).substr(0, 6), "a text");  // on a row of its own, scrolled up
  EXPECT_EQ(Display.Attribute, 0x0D);

  // After the command interpreter the terminal's colours are unknown again.
  ShowCursorForCommand();
  ResumeAfterCommand();
  PrintLine("after");
  GiveBackConsole();
  EXPECT_EQ(SgrSequences(Drain(ends[0])), (std::vector<std::string>{"\x1b[0m", "\x1b[0m"}));
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
