// The tmux window of the terminal tests.
#include "tests/support/tmux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/run.h"

// Runs a shell script in a tmux pane and lets a test see what the pane shows. The constructor
// starts a server on a socket name unique to this window, sets up a recording if asked and then
// releases the script with the mark `go`. Further marks keep pane and test in step: the pane
// signals `ran` when the script is over, waits for `after`, prints its stamps and signals `done`.
// Run follows these marks and takes a Capture at both stops, while the other waits poll the pane,
// its terminal or the raw file a limited number of times.
TmuxWindow::TmuxWindow(int columns, int rows, const std::string& directory,
                       const std::string& script, const std::string& rawPath)
    : Socket("freqsort-screen-" + std::to_string(getpid()) + "-" + std::to_string(++Count)),
      Columns(columns),
      RowCount(rows),
      RawPath(rawPath) {
  std::string stamps;
  for (int row = 1; row <= rows; ++row) {
    stamps += "\\033[" + std::to_string(row) + ";" + std::to_string(columns) + "H.";
  }
  // With onlcr off the recording holds the script's line feeds as written, not turned into CR LF.
  // The sleep at the end keeps the pane alive for the captures.
  const std::string command = std::string(rawPath.empty() ? "" : "stty -onlcr; ") +
                              "tmux wait-for go; " + script +
                              "; tmux wait-for -S ran; tmux wait-for after; printf '\\0337" +
                              stamps + "\\0338AFTER'; tmux wait-for -S done; exec sleep 600";
  Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y",
        std::to_string(rows), "-c", directory, command});
  Tmux({"set-option", "-g", "status", "off"});
  Tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  // Set up while the pane still waits for `go`, so the recording misses none of the script's
  // output.
  if (!rawPath.empty()) Tmux({"pipe-pane", "-o", "-t", "t", "cat > '" + rawPath + "'"});
  Tmux({"wait-for", "-S", "go"});
}

TmuxWindow::~TmuxWindow() { Tmux({"kill-server"}); }

std::string TmuxWindow::Tmux(const std::vector<std::string>& arguments, int timeoutSeconds) {
  RunOptions options;
  options.Program = "/usr/bin/tmux";
  options.Arguments = {"-L", Socket};
  options.Arguments.insert(options.Arguments.end(), arguments.begin(), arguments.end());
  options.Environment["TMUX"] = std::nullopt;
  options.Environment["NO_COLOR"] = std::nullopt;  // a test that wants it sets it
  options.Environment["SHELL"] = "/bin/sh";
  options.TimeoutSeconds = timeoutSeconds;
  const RunResult result = RunProgram(options);
  EXPECT_FALSE(result.TimedOut) << arguments[0];
  return result.Output;
}

void TmuxWindow::WaitFor(const std::string& mark) { Tmux({"wait-for", mark}); }
void TmuxWindow::Signal(const std::string& mark) { Tmux({"wait-for", "-S", mark}); }

TerminalGrid TmuxWindow::Capture() {
  // capture-pane gives each row as a line of text with SGR for its colours.
  TerminalGrid grid = BlankGrid(RowCount, Columns);
  const std::string text = Tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"});
  // Kept across rows, as colours set on one line hold until another SGR changes them.
  GridCell pen;
  int row = 0, column = 0;
  for (size_t at = 0; at < text.size() && row < RowCount; ++at) {
    const char c = text[at];
    if (c == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      const size_t end =
          text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", at + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') ApplySgr(std::string_view(text).substr(at + 2, end - at - 2), pen);
      at = end;
    } else if (c == '\n') {
      ++row;
      column = 0;
    } else if (column < Columns) {
      GridCell cell = pen;
      cell.Character = c;
      grid.Rows[static_cast<size_t>(row)][static_cast<size_t>(column++)] = cell;
    }
  }
  const std::string cursor =
      Tmux({"display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  int x = 0, y = 0, flag = 0;
  EXPECT_EQ(sscanf(cursor.c_str(), "%d %d %d", &x, &y, &flag), 3) << cursor;
  grid.CursorColumn = x + 1;
  grid.CursorRow = y + 1;
  grid.CursorVisible = flag == 1;
  return grid;
}

// Gives up after 200 tries with 100 ms after each, 20 seconds plus the time of the captures;
// `shown` then holds the last grid.
bool TmuxWindow::WaitForText(int row, const std::string& text, TerminalGrid* shown) {
  for (int tries = 0; tries < 200; ++tries) {
    TerminalGrid grid = Capture();
    const bool there = grid.Text(row).find(text) != std::string::npos;
    if (shown != nullptr) *shown = grid;
    if (there) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Looks at the pane's terminal from outside: canonical mode switched off is taken as the sign that
// a program is waiting for a key.
bool TmuxWindow::WaitUntilReadingAKey() {
  std::string tty = Tmux({"display-message", "-p", "-t", "t", "#{pane_tty}"});
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << tty;
  if (fd < 0) return false;
  bool reading = false;
  for (int tries = 0; tries < 200 && !reading; ++tries) {
    termios mode{};
    reading = tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
    if (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  close(fd);
  return reading;
}

void TmuxWindow::Run(TerminalGrid& atEnd, TerminalGrid& afterwards, std::string* raw,
                     const std::string& rawEnd) {
  WaitFor("ran");
  // Read before `after` is signalled, since the stamps that follow would land in the same file and
  // `rawEnd` would no longer be its end.
  if (raw != nullptr) *raw = RawUntil(rawEnd);
  atEnd = Capture();
  Signal("after");
  WaitFor("done");
  afterwards = Capture();
}

// The file grows while cat writes it, so it is read again until it ends with `last`; after 200
// tries what is there is returned.
std::string TmuxWindow::RawUntil(const std::string& last) {
  std::string raw;
  for (int tries = 0; tries < 200; ++tries) {
    raw = ReadWholeFile(RawPath);
    if (raw.size() >= last.size() && raw.compare(raw.size() - last.size(), last.size(), last) == 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return raw;
}
