// The program-wide state of the screen: the display state, what the terminal
// was last told, and the texts of a redirected output.
#pragma once

#include <cstdint>

#include "screen/output.h"

inline constexpr int ScreenRows = 25;  // the rows of a screen at the least
inline constexpr int ScreenColumns = 80;

// The display state of the program.
struct DisplayState {
  uint16_t CursorRow = 24;   // row of the next output, within the text window
  uint8_t CursorColumn = 1;  // 1..81; 81: the row is full
  uint8_t Foreground = 7;    // 0..31
  uint8_t Background = 0;    // 0..15
  uint8_t Attribute = 0x07;  // given to every cell written, blanked or scrolled in
  bool CursorShown = false;  // cursor visible while the program writes
  bool FirstOutputDone = false;
  bool ScrollPending = false;     // one text window scroll owed to the first output
  bool OutputRedirected = false;  // texts go to standard output
  bool Quiet = false;             // --quiet: only the report's lines are written
  // The screen's size. Its last row lies outside the text window, which is
  // every row above it (25 rows, or as many as a taller terminal has).
  uint16_t Rows = ScreenRows;  // 25, or the rows of a taller terminal (MaxScreenRows at most)
};

// The most rows the screen counts: a taller terminal is used as if it had this
// many, its rows below them left alone.
inline constexpr int MaxScreenRows = 1024;

// How the screen stands on the terminal, and what the terminal was last told.
struct TerminalView {
  int Rows = 25, Columns = 80;
  int Offset = 0;           // terminal row of screen row r: r + Offset
  bool NoColour = false;    // everything in the terminal's own colours (NO_COLOR)
  int Attribute = -1;       // colours the terminal draws in; -1 unknown
  int Visible = -1;         // cursor visibility; -1 unknown
  int Row = 0, Column = 0;  // where its cursor stands, in screen terms; 0 unknown
  OutputBuffer Pending;     // sequences not yet written, for the terminal (Fd -1: the
                            // screen is shown nowhere)
};

// Standard output when it is redirected. Its texts are gathered and written a
// block of whole lines at a time: a list of 32,767 lines draws the spinner
// 32,766 times, and a write each would cost more than the sort.
struct RedirectedOutput {
  OutputBuffer Pending;  // texts not yet written, for standard output (Fd 1)
};

extern DisplayState Display;
extern TerminalView View;
extern RedirectedOutput Redirected;
