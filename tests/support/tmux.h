// A real terminal for tests: a detached tmux server of its own with one window
// of a given size, running a shell script, read back cell by cell with the
// colours and the cursor.
#pragma once

#include <string>
#include <vector>

#include "tests/support/terminal_grid.h"

class TmuxWindow {
 public:
  // Starts `script` in `directory` once the window has its final size. The
  // script then marks the end of the program ("ran") and, when told ("after"),
  // puts a dot into the last column of every row, which makes tmux report the
  // colours of the erased cells before it, and prints AFTER at the cursor. With
  // `rawPath`, every byte the script writes to the window is also copied to
  // that file as it was written (no CR added before LF).
  TmuxWindow(int columns, int rows, const std::string& directory, const std::string& script,
             const std::string& rawPath = "");
  ~TmuxWindow();
  TmuxWindow(const TmuxWindow&) = delete;
  TmuxWindow& operator=(const TmuxWindow&) = delete;

  // Runs tmux on this window's server; returns what it printed.
  std::string Tmux(const std::vector<std::string>& arguments, int timeoutSeconds = 60);

  // Waits until the script has passed `mark`; lets the script pass `mark`.
  void WaitFor(const std::string& mark);
  void Signal(const std::string& mark);

  // What the window shows now.
  TerminalGrid Capture();

  // Captures until row `row` holds `text`, for twenty seconds at the most;
  // returns whether it came.
  bool WaitForText(int row, const std::string& text, TerminalGrid* shown = nullptr);

  // Waits until the program in the window reads a key: its terminal has left
  // the canonical mode (which a program enters after it has thrown away what
  // was typed before); for twenty seconds at the most. Returns whether it came.
  bool WaitUntilReadingAKey();

  // Runs the script to the end of the program, and the text printed after it;
  // with `raw`, also the raw bytes written up to the program's end, which are
  // those up to and including `rawEnd`.
  void Run(TerminalGrid& atEnd, TerminalGrid& afterwards, std::string* raw = nullptr,
           const std::string& rawEnd = "");

  // The raw bytes the script wrote before the end of the program, once they
  // end in `last` (tmux copies them on in its own time).
  std::string RawUntil(const std::string& last);

 private:
  static inline int Count = 0;
  std::string Socket;
  int Columns, RowCount;
  std::string RawPath;
};
