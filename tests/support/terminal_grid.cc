// A test-side terminal: the bytes a program sends, decoded into cells.
#include "tests/support/terminal_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The numbers of a parameter string "a;b;c"; an empty one counts as 0.
std::vector<int> Parameters(std::string_view text) {
  // "1;;31" gives 1, 0, 31 and "" gives a single 0, so the result is never empty.
  std::vector<int> numbers;
  size_t at = 0;
  for (;;) {
    const size_t end = std::min(text.find(';', at), text.size());
    const std::string part(text.substr(at, end - at));
    numbers.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
    if (end == text.size()) return numbers;
    at = end + 1;
  }
}

// A 0 counts as left out, so ESC [ H and ESC [ 0;0 H both go to row 1, column 1.
int Parameter(const std::vector<int>& numbers, size_t index, int otherwise) {
  return index < numbers.size() && numbers[index] != 0 ? numbers[index] : otherwise;
}

int RowCount(const TerminalGrid& grid) { return static_cast<int>(grid.Rows.size()); }
int ColumnCount(const TerminalGrid& grid) { return static_cast<int>(grid.Rows[0].size()); }
int RegionBottom(const TerminalGrid& grid) {
  return grid.Bottom == 0 ? RowCount(grid) : grid.Bottom;
}

// Only the character is replaced: the cell keeps the pen's colours and blink.
GridCell Erased(const TerminalGrid& grid) {
  GridCell cell = grid.Pen;
  cell.Character = ' ';
  return cell;
}

void EraseCells(TerminalGrid& grid, int row, int from, int to) {
  for (int column = from; column <= to; ++column) grid.At(row, column) = Erased(grid);
}

// Row numbers count from 1 and Rows from 0, so Rows[row - 1] = Rows[row] copies row + 1 into row.
// With a region of 2 to 4, rows 3 and 4 move to 2 and 3, and row 4 is erased; rows outside stay.
void ScrollUp(TerminalGrid& grid) {
  const int top = grid.Top, bottom = RegionBottom(grid);
  for (int row = top; row < bottom; ++row) grid.Rows[row - 1] = grid.Rows[row];
  EraseCells(grid, bottom, 1, ColumnCount(grid));
}

// At the region's bottom the region scrolls and the cursor stays. Below the region the cursor goes
// down to the last row, where another line feed moves nothing.
void LineFeed(TerminalGrid& grid) {
  grid.WrapPending = false;
  if (grid.CursorRow == RegionBottom(grid)) {
    ScrollUp(grid);
  } else if (grid.CursorRow < RowCount(grid)) {
    ++grid.CursorRow;
  }
}

// The wrap is put off: the 80th character on an 80-column row leaves the cursor at column 80 with
// WrapPending set, and the 81st goes to column 1 of the next line. A CR or cursor move in between
// cancels the wrap.
void Print(TerminalGrid& grid, char character) {
  if (grid.WrapPending) {
    grid.CursorColumn = 1;
    LineFeed(grid);
  }
  GridCell cell = grid.Pen;
  cell.Character = character;
  grid.At(grid.CursorRow, grid.CursorColumn) = cell;
  if (grid.CursorColumn < ColumnCount(grid)) {
    ++grid.CursorColumn;
  } else {
    grid.WrapPending = true;
  }
}

void MoveTo(TerminalGrid& grid, int row, int column) {
  grid.CursorRow = std::clamp(row, 1, RowCount(grid));
  grid.CursorColumn = std::clamp(column, 1, ColumnCount(grid));
  grid.WrapPending = false;
}

// The control sequence ESC [ `parameters` `final`.
void ControlSequence(TerminalGrid& grid, std::string_view parameters, char final) {
  // Tested before the parameters are split, as atoi would turn "?25" into 0.
  if (parameters == "?25" && (final == 'h' || final == 'l')) {
    grid.CursorVisible = final == 'h';
    return;
  }
  const std::vector<int> numbers = Parameters(parameters);
  const int rows = RowCount(grid), columns = ColumnCount(grid);
  switch (final) {
    case 'H': return MoveTo(grid, Parameter(numbers, 0, 1), Parameter(numbers, 1, 1));
    case 'J':
      // ASSERT_EQ leaves this function when it fails, so an unknown form marks the test failed and
      // erases nothing.
      ASSERT_EQ(parameters, "") << "only ED 0 is known";
      EraseCells(grid, grid.CursorRow, grid.CursorColumn, columns);
      for (int row = grid.CursorRow + 1; row <= rows; ++row) EraseCells(grid, row, 1, columns);
      return;
    case 'K':
      ASSERT_EQ(parameters, "2") << "only EL 2 is known";
      return EraseCells(grid, grid.CursorRow, 1, columns);
    case 'm': return ApplySgr(parameters, grid.Pen);
    case 'r':
      grid.Top = Parameter(numbers, 0, 1);
      grid.Bottom = Parameter(numbers, 1, rows);
      // A region down to the last row is stored as 0: on 25 rows, "2;24" gives Top 2 and Bottom
      // 24, while empty parameters give 1 and 0.
      if (grid.Bottom == rows) grid.Bottom = 0;
      return MoveTo(grid, 1, 1);  // setting the region homes the cursor
    case 'S':
      for (int i = 0; i < Parameter(numbers, 0, 1); ++i) ScrollUp(grid);
      return;
    default: ADD_FAILURE() << "unknown sequence ESC [ " << parameters << " " << final;
  }
}

// Decodes the sequence at the start of `bytes` (which begins with ESC);
// returns its length, or 0 when `bytes` ends inside it.
size_t Escape(TerminalGrid& grid, std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] == '7') {
    grid.SavedRow = grid.CursorRow;
    grid.SavedColumn = grid.CursorColumn;
    grid.SavedPen = grid.Pen;
    return 2;
  }
  if (bytes[1] == '8') {
    MoveTo(grid, grid.SavedRow, grid.SavedColumn);
    grid.Pen = grid.SavedPen;
    return 2;
  }
  if (bytes[1] != '[') {
    ADD_FAILURE() << "unknown sequence ESC " << bytes[1];
    return 2;
  }
  // The final byte lies in 0x40 to 0x7E. For ESC [1;31m the scan stops at index 6, passes "1;31"
  // on and reports 7 bytes.
  size_t end = 2;
  while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
  if (end == bytes.size()) return 0;
  ControlSequence(grid, bytes.substr(2, end - 2), bytes[end]);
  return end + 1;
}

}  // namespace

std::string TerminalGrid::Text(int row) const {
  std::string text;
  for (const GridCell& cell : Rows[row - 1]) text += cell.Character;
  return text;
}

TerminalGrid BlankGrid(int rows, int columns) {
  TerminalGrid grid;
  grid.Rows.assign(static_cast<size_t>(rows), std::vector<GridCell>(static_cast<size_t>(columns)));
  return grid;
}

void Decode(TerminalGrid& grid, std::string_view bytes) {
  // `rest` views this string, so it must live until the loop ends; the kept piece goes in front
  // because its sequence continues in `bytes`.
  std::string text = grid.Partial + std::string(bytes);
  grid.Partial.clear();
  std::string_view rest = text;
  while (!rest.empty()) {
    const char c = rest[0];
    size_t taken = 1;
    if (c == '\x1b') {
      taken = Escape(grid, rest);
      if (taken == 0) {
        grid.Partial = std::string(rest);
        return;
      }
    } else if (c == '\r') {
      MoveTo(grid, grid.CursorRow, 1);
    } else if (c == '\n') {
      LineFeed(grid);
    } else if (c == '\x18') {
      // CAN: nothing is in the middle of a sequence here.
    } else if (c >= 32 && c < 127) {
      Print(grid, c);
    } else {
      ADD_FAILURE() << "unexpected byte " << static_cast<int>(static_cast<unsigned char>(c));
    }
    rest.remove_prefix(taken);
  }
}

// Codes act from left to right on the pen given, and those not listed, such as 1, change nothing.
// Empty parameters arrive as a single 0 and reset the pen.
void ApplySgr(std::string_view parameters, GridCell& pen) {
  const std::vector<int> codes = Parameters(parameters);
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      pen.Foreground = pen.Background = DefaultColour;
      pen.Blink = false;
    } else if (code == 5) {
      pen.Blink = true;
    } else if (code >= 30 && code <= 37) {
      pen.Foreground = code - 30;
    } else if (code >= 90 && code <= 97) {
      pen.Foreground = code - 90 + 8;
    } else if (code == 39) {
      pen.Foreground = DefaultColour;
    } else if (code >= 40 && code <= 47) {
      pen.Background = code - 40;
    } else if (code >= 100 && code <= 107) {
      pen.Background = code - 100 + 8;
    } else if (code == 49) {
      pen.Background = DefaultColour;
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (code == 38 ? pen.Foreground : pen.Background) = codes[i + 2];
      // Skips the 5 and the index, or "38;5;5" would also switch on blinking.
      i += 2;
    }
  }
}
