// What a terminal shows, decoded from the bytes it receives: the cells with
// their colours and the cursor. The decoder knows the ECMA-48 and DEC
// sequences the screen sends (and those the tests write themselves): printable
// ASCII, CR, LF, CAN, ESC 7 / ESC 8, CUP, ED, EL, SGR, DECSTBM, SU and the
// cursor's visibility, with the pending wrap at the last column. Erased and
// scrolled-in cells take the colours drawn in (as a terminal with
// back-colour-erase does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Colour indexes as SGR 30+ / 90+ select them; -1 is the terminal's own colour.
inline constexpr int DefaultColour = -1;

struct GridCell {
  char Character = ' ';
  int Foreground = DefaultColour, Background = DefaultColour;
  bool Blink = false;
};

struct TerminalGrid {
  std::vector<std::vector<GridCell>> Rows;  // [row - 1][column - 1]
  int CursorRow = 1, CursorColumn = 1;      // from 1
  bool CursorVisible = true;

  // The decoder's own state between two calls of Decode.
  GridCell Pen;
  int Top = 1, Bottom = 0;  // the scroll region; Bottom 0: the last row
  bool WrapPending = false;
  int SavedRow = 1, SavedColumn = 1;
  GridCell SavedPen;
  std::string Partial;  // a sequence cut off at the end of the last bytes

  const GridCell& At(int row, int column) const { return Rows[row - 1][column - 1]; }
  GridCell& At(int row, int column) { return Rows[row - 1][column - 1]; }
  // The characters of a row.
  std::string Text(int row) const;
};

// A terminal of `rows` by `columns` blank cells in its own colours, the cursor
// at 1, 1 and shown.
TerminalGrid BlankGrid(int rows, int columns);

// Shows `bytes` on `grid` as the terminal would. A sequence it does not know
// fails the test.
void Decode(TerminalGrid& grid, std::string_view bytes);

// The SGR parameters `parameters` (as between ESC [ and m) applied to `pen`.
void ApplySgr(std::string_view parameters, GridCell& pen);
