// The screen as the program sees it: the display state, and the cells and
// cursor of the screen kept in memory (80 columns by 25 rows, or by as many
// rows as a taller terminal has), which every display operation changes and
// the terminal (when there is one) is made to show.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int ScreenRows = 25;  // the rows of a screen at the least
inline constexpr int ScreenColumns = 80;

struct Cell {
  char Character = ' ';
  uint8_t Attribute = 0x07;
};

using CellRow = std::array<Cell, ScreenColumns>;

// The screen: cells [row - 1][column - 1]; only the first `Width` columns are
// in use. Its last row lies outside the text window, which is every row above
// it. The cursor is where the display shows it.
struct ScreenModel {
  std::vector<CellRow> Cells = std::vector<CellRow>(ScreenRows);
  uint16_t Rows = ScreenRows;  // the size of Cells: 25, or the rows of a taller terminal
  int16_t Width = 80;
  uint16_t CursorRow = ScreenRows;
  uint8_t CursorColumn = 1;
  bool CursorVisible = true;
};

// The display state of the program.
struct DisplayState {
  uint16_t CursorRow = 24;   // row of the next output, within the text window
  uint8_t CursorColumn = 1;  // 1..Width + 1; Width + 1: the row is full
  uint8_t Foreground = 7;    // 0..31
  uint8_t Background = 0;    // 0..15
  uint8_t Attribute = 0x07;  // given to every cell written, blanked or scrolled in
  bool CursorShown = false;  // cursor visible while the program writes
  uint8_t StartShapeTop = 7, StartShapeBottom = 7;  // cursor scan lines at start
  bool FirstOutputDone = false;
  bool ScrollPending = false;     // one text window scroll owed to the first output
  bool OutputRedirected = false;  // texts go to standard output
};

extern ScreenModel Screen;
extern DisplayState Display;

// How the screen starts: what StartScreen finds out about the terminal, or what
// a test makes up.
struct ScreenStartup {
  int TerminalRows = 25, TerminalColumns = 80;  // 0: unknown, taken as 25 by 80
  int CursorRow = 0, CursorColumn = 0;          // terminal cursor at start; 0: no answer
  int TerminalFd = -1;                          // where the screen is shown; -1: nowhere
  bool Redirected = false;                      // standard output is not the terminal
  int TextFd = 1;                               // where texts go when redirected
  bool Plain = false;                           // NO_COLOR: the terminal draws in its own colours
};

// Sets the display state and the model up from `startup`, writing nothing.
void StartScreenWith(const ScreenStartup& startup);
