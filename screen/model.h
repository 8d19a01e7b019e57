// The screen as the program sees it: the display state, and the cells and
// cursor of the 25 by 80 screen kept in memory, which every display operation
// changes and the terminal (when there is one) is made to show.
#pragma once

#include <cstdint>

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int TextWindowRows = 24;

struct Cell {
  char Character = ' ';
  uint8_t Attribute = 0x07;
};

// The screen: cells [row - 1][column - 1]; only the first `Width` columns are
// in use. The cursor is where the display shows it.
struct ScreenModel {
  Cell Cells[ScreenRows][ScreenColumns];
  int16_t Width = 80;
  uint8_t CursorRow = 25, CursorColumn = 1;
  bool CursorVisible = true;
};

// The display state of the program.
struct DisplayState {
  uint8_t CursorRow = 24;    // row of the next output, within the text window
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
};

// Sets the display state and the model up from `startup`, writing nothing.
void StartScreenWith(const ScreenStartup& startup);
