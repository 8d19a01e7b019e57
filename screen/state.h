// The program-wide state of the screen: the display state, the screen kept in
// memory, what the terminal shows of it, and the texts of a redirected output.
#pragma once

#include <array>
#include <cstdint>

#include "screen/output.h"

inline constexpr int ScreenRows = 25;  // the rows of a screen at the least
inline constexpr int ScreenColumns = 80;

// The display state of the program.
struct DisplayState {
  uint16_t CursorRow = 24;   // row of the next output, within the text window
  uint8_t CursorColumn = 1;  // 1..Width + 1; Width + 1: the row is full
  uint8_t Foreground = 7;    // 0..31
  uint8_t Background = 0;    // 0..15
  uint8_t Attribute = 0x07;  // given to every cell written, blanked or scrolled in
  bool CursorShown = false;  // cursor visible while the program writes
  bool FirstOutputDone = false;
  bool ScrollPending = false;     // one text window scroll owed to the first output
  bool OutputRedirected = false;  // texts go to standard output
  bool Quiet = false;             // --quiet: only the report's lines are written
};

// A cell of the screen. Its fields have no initializers, so that the screen's
// storage (ScreenCells) is zero-filled memory of the program image and costs
// nothing until a row is used; StartScreenWith blanks the rows in use.
struct Cell {
  char Character;
  uint8_t Attribute;
};

using CellRow = std::array<Cell, ScreenColumns>;

// The most rows the screen has: a taller terminal is used as if it had this
// many, its rows below them left alone. Fixed storage, so that starting the
// screen takes no memory.
inline constexpr int MaxScreenRows = 1024;
extern CellRow ScreenCells[MaxScreenRows];

// The screen: cells [row - 1][column - 1]; only the first `Width` columns are
// in use. Its last row lies outside the text window, which is every row above
// it (25 rows, or as many as a taller terminal has). The cursor is where the
// display shows it. Every display operation changes it as it changes the
// terminal; the program itself reads back only `Width`, and the cells and the
// cursor are there for the tests, which check them in place of a terminal.
struct ScreenModel {
  CellRow* Cells = ScreenCells;  // rows 1 to Rows in use
  uint16_t Rows = ScreenRows;    // 25, or the rows of a taller terminal (MaxScreenRows at most)
  int16_t Width = 80;
  uint16_t CursorRow = ScreenRows;
  uint8_t CursorColumn = 1;
  bool CursorVisible = true;
};

// What the terminal shows of the screen, and what it was last told.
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
extern ScreenModel Screen;
extern TerminalView View;
extern RedirectedOutput Redirected;
