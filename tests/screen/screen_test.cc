// The display operations as the terminal shows them: where text lands, line
// ends, the text window scroll, the range checks and the redirected output.
// The screen is shown on a file that keeps every byte it is sent, and the
// tests read what a terminal makes of those bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "tests/support/files.h"
#include "tests/support/raised.h"
#include "tests/support/terminal_grid.h"

namespace {

// The terminal of the current test: the file it is sent to, and what it shows.
struct ShownTerminal {
  ScratchDir Scratch;
  int Fd = -1;
  size_t Decoded = 0;  // bytes of the file already on the grid
  TerminalGrid Grid;
  ~ShownTerminal() { close(Fd); }
};
std::unique_ptr<ShownTerminal> Terminal;

// The screen started on a fresh terminal of `startup`'s size (25 by 80 when it
// gives none).
void StartShown(ScreenStartup startup) {
  Terminal.reset();
  Terminal = std::make_unique<ShownTerminal>();
  const std::string path = Terminal->Scratch.Path("terminal");
  Terminal->Fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(Terminal->Fd, 0);
  const int rows = startup.TerminalRows > 0 ? startup.TerminalRows : 25;
  const int columns = startup.TerminalColumns > 0 ? startup.TerminalColumns : 80;
  Terminal->Grid = BlankGrid(rows, columns);
  if (startup.CursorRow > 0 && startup.CursorColumn > 0) {
    Terminal->Grid.CursorRow = startup.CursorRow;
    Terminal->Grid.CursorColumn = startup.CursorColumn;
  }
  startup.TerminalFd = Terminal->Fd;
  StartScreenWith(startup);
}

// What the terminal shows now.
const TerminalGrid& Shown() {
  const std::string sent = ReadWholeFile(Terminal->Scratch.Path("terminal"));
  Decode(Terminal->Grid, std::string_view(sent).substr(Terminal->Decoded));
  Terminal->Decoded = sent.size();
  return Terminal->Grid;
}

// The bytes the terminal was sent so far.
std::string Sent() { return ReadWholeFile(Terminal->Scratch.Path("terminal")); }

// The text of a row of the screen, columns 1 to the width.
std::string RowText(int row) {
  return Shown().Text(row).substr(0, static_cast<size_t>(ScreenColumns));
}

// `text` at `column` of an otherwise blank row of `width` columns.
std::string RowWith(int column, const std::string& text, int width = 80) {
  std::string row(static_cast<size_t>(width), ' ');
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// The PC colour of a terminal colour index 0..7 (bits 0 and 2 swapped).
int PcColour(int colour) { return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

// The PC attribute a cell is drawn in; -1 for a cell in the terminal's own colours.
int AttributeAt(int row, int column) {
  const GridCell& cell = Shown().At(row, column);
  if (cell.Foreground == DefaultColour || cell.Background == DefaultColour) return -1;
  const int foreground = PcColour(cell.Foreground & 7) + (cell.Foreground >= 8 ? 8 : 0);
  return (cell.Blink ? 0x80 : 0) + PcColour(cell.Background) * 16 + foreground;
}

// Marks every row the terminal shows with its own number, in yellow on blue,
// so that a scroll shows which moved.
void NumberRows() {
  Shown();
  TerminalGrid& grid = Terminal->Grid;
  for (int row = 1; row <= static_cast<int>(grid.Rows.size()); ++row) {
    const std::string mark = "row " + std::to_string(row);
    for (int column = 1; column <= static_cast<int>(grid.Rows[0].size()); ++column) {
      grid.At(row, column) = GridCell{
          column <= static_cast<int>(mark.size()) ? mark[static_cast<size_t>(column - 1)] : ' ', 11,
          4, false};
    }
  }
}

std::string Marked(int row) { return RowWith(1, "row " + std::to_string(row)); }

// A screen of `columns` columns on a terminal of 25 rows with the cursor found
// at `row`, `column`.
void StartModel(int row, int column, int columns = 80) {
  ScreenStartup startup;
  startup.TerminalColumns = columns;
  startup.CursorRow = row;
  startup.CursorColumn = column;
  StartShown(startup);
}

// The screen of a terminal of `rows` rows, its cursor found at `row`,
// `column` (0: no answer).
void StartTerminalOf(int rows, int row, int column, int columns = 80) {
  ScreenStartup startup;
  startup.TerminalRows = rows;
  startup.TerminalColumns = columns;
  startup.CursorRow = row;
  startup.CursorColumn = column;
  StartShown(startup);
}

TEST(PrintLine, TextThatFillsTheRowIsFollowedByOneLineEnd) {
  StartModel(5, 1);
  ClearScreen();
  PlaceCursor(5, 71, 0);
  PrintLine("0123456789");
  PrintLine("next");
  EXPECT_EQ(RowText(5), RowWith(71, "0123456789"));
  EXPECT_EQ(RowText(6), RowWith(1, "next"));
  EXPECT_EQ(Display.CursorRow, 7);

  const std::string full(80, 'F');
  PlaceCursor(12, 1, 0);
  PrintLine(full);
  PrintLine("after");
  EXPECT_EQ(RowText(12), full);
  EXPECT_EQ(RowText(13), RowWith(1, "after"));
}

TEST(PrintLine, WhereTextLandsAndWhereTheCursorEnds) {
  struct Case {
    int column;
    size_t length;
    int firstRow, firstColumn;  // where the first character lands
    int endRow;                 // cursor row afterwards, always column 1
  };
  const Case cases[] = {
      {20, 30, 3, 20, 4},  // fits
      {20, 61, 3, 20, 4},  // exactly the room
      {20, 62, 4, 1, 5},   // one more than the room: starts on the next row
      {39, 7, 3, 39, 4},   // "SORTING"
      {1, 0, 3, 1, 4},     // the empty text ends the line
      {5, 0, 3, 5, 4},     // also in mid-row
      {1, 100, 3, 1, 5},   // longer than a row: on in column 1 of the next
      {1, 160, 3, 1, 5},   // two rows exactly
      {1, 161, 3, 1, 6},   // a character into the third
      {80, 2, 4, 1, 5},    // no room for two at column 80
      {80, 1, 3, 80, 4},   // room for one
      {2, 300, 4, 1, 8},   // 300 characters: a new row first, then 4 rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + ", length " + std::to_string(c.length));
    StartModel(1, 1);
    ClearScreen();
    PlaceCursor(3, static_cast<int16_t>(c.column), 0);
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
    PrintLine(text);
    if (c.length > 0) {
      EXPECT_EQ(Shown().At(c.firstRow, c.firstColumn).Character, 'A');
      if (c.firstRow == 4) {
        EXPECT_EQ(RowText(3), RowWith(1, ""));
      }
    }
    // Every character is in the cells, in order, row after row.
    std::string written;
    for (int row = c.firstRow; row < c.endRow; ++row) {
      const std::string line = RowText(row);
      written += row == c.firstRow ? line.substr(static_cast<size_t>(c.firstColumn - 1)) : line;
    }
    EXPECT_EQ(written.substr(0, text.size()), text);
    EXPECT_EQ(written.find_first_not_of(' ', text.size()), std::string::npos);
    EXPECT_EQ(Display.CursorRow, c.endRow);
    EXPECT_EQ(Display.CursorColumn, 1);
  }
}

TEST(PrintLine, WritesInTheCurrentAttribute) {
  StartModel(1, 1);
  ClearScreen();
  SetColours(14, 1);
  PlaceCursor(8, 39, 0);
  PrintLine("SORTING");
  EXPECT_EQ(AttributeAt(8, 39), 0x1E);
  EXPECT_EQ(AttributeAt(8, 45), 0x1E);
  EXPECT_EQ(AttributeAt(8, 46), 0x07);
  EXPECT_EQ(AttributeAt(8, 38), 0x07);
}

TEST(TextWindow, LineEndOnRow24MovesRows1To24AndLeavesRow25) {
  StartModel(1, 1);
  PlaceCursor(1, 1, 0);  // the first output, with no scroll owed
  NumberRows();
  SetColours(13, 0);
  PlaceCursor(24, 1, 0);
  PrintLine("last line");
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(RowText(row), Marked(row + 1)) << row;
  EXPECT_EQ(RowText(23), RowWith(1, "last line"));
  EXPECT_EQ(RowText(24), RowWith(1, ""));
  EXPECT_EQ(AttributeAt(24, 1), 0x0D);  // blanked in the current colours
  EXPECT_EQ(RowText(25), Marked(25));
  EXPECT_EQ(Display.CursorRow, 24);
  EXPECT_EQ(Display.CursorColumn, 1);

  // A text running over the bottom scrolls at each line end.
  PrintLine(std::string(170, 'x'));
  EXPECT_EQ(RowText(20), RowWith(1, "last line"));
  EXPECT_EQ(RowText(21), std::string(80, 'x'));
  EXPECT_EQ(RowText(23), RowWith(1, std::string(10, 'x')));
  EXPECT_EQ(RowText(25), Marked(25));
}

TEST(TextWindow, CursorOnRow25AtStartScrollsOnceBeforeTheFirstOutput) {
  StartModel(25, 7);
  EXPECT_EQ(Display.CursorRow, 24);
  EXPECT_TRUE(Display.ScrollPending);
  NumberRows();
  PrintLine("We Have Encountered an ERROR #  53 ");
  // One scroll owed, one at the line end after the text on row 24.
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(RowText(row), Marked(row + 2)) << row;
  EXPECT_EQ(RowText(23).substr(0, 8), "      We");
  EXPECT_EQ(AttributeAt(23, 7), 0x07);
  EXPECT_EQ(RowText(24), RowWith(1, ""));
  EXPECT_EQ(RowText(25), Marked(25));
  EXPECT_FALSE(Display.ScrollPending);

  // A cursor higher up owes nothing.
  StartModel(12, 1);
  EXPECT_FALSE(Display.ScrollPending);
}

TEST(ClearScreen, BlanksAll25RowsInTheCurrentColoursAndHidesTheCursor) {
  StartModel(25, 1);
  NumberRows();
  ClearScreen();
  for (int row = 1; row <= ScreenRows; ++row) {
    EXPECT_EQ(RowText(row), RowWith(1, "")) << row;
    EXPECT_EQ(AttributeAt(row, 80), 0x07) << row;
  }
  EXPECT_EQ(Display.CursorRow, 1);
  EXPECT_EQ(Display.CursorColumn, 1);
  EXPECT_EQ(Shown().CursorRow, 1);
  EXPECT_FALSE(Shown().CursorVisible);

  SetColours(2, 1);
  ClearScreen();
  EXPECT_EQ(AttributeAt(25, 80), 0x12);
  EXPECT_EQ(AttributeAt(1, 1), 0x12);
}

TEST(SetColours, AttributeFromTheColourNumbers) {
  struct Case {
    int16_t foreground, background;
    uint8_t attribute;
  };
  const Case cases[] = {{7, 0, 0x07},   {10, 0, 0x0A}, {14, 0, 0x0E}, {13, 0, 0x0D},
                        {31, 15, 0xFF}, {16, 8, 0x80}, {1, 9, 0x11},  {0, 7, 0x70}};
  for (const Case& c : cases) {
    StartModel(1, 1);
    SetColours(c.foreground, c.background);
    EXPECT_EQ(Display.Attribute, c.attribute) << c.foreground << " on " << c.background;
    EXPECT_EQ(Display.Foreground, c.foreground);
    EXPECT_EQ(Display.Background, c.background);
  }
}

TEST(SetColours, ValueOutOfRangeFailsWith5AndChangesNothing) {
  const int16_t cases[][2] = {{32, 0}, {0, 16}, {-1, 0}, {0, -1}, {256, 0}, {0, 256}, {255, 0}};
  for (const auto& c : cases) {
    StartModel(1, 1);
    SetColours(13, 2);
    EXPECT_EQ(RaisedBy([&] { SetColours(c[0], c[1]); }), Err::IllegalFunctionCall)
        << c[0] << " on " << c[1];
    EXPECT_EQ(Display.Foreground, 13);
    EXPECT_EQ(Display.Background, 2);
    EXPECT_EQ(Display.Attribute, 0x2D);
  }
}

TEST(PlaceCursor, ValueOutOfRangeFailsWith5AndLeavesThePosition) {
  struct Case {
    int16_t row, column, shown;
    bool shownAfter;  // whether shown was taken over before the failure
  };
  const Case cases[] = {
      {0, 1, 1, true},   {26, 1, 1, true},  {1, 0, 1, true},    {1, 81, 1, true},
      {1, 1, 2, false},  {-1, 1, 1, false}, {300, 1, 1, false}, {1, 256, 1, false},
      {1, 1, -1, false}, {26, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + "," +
                 std::to_string(c.shown));
    StartModel(1, 1);
    PlaceCursor(7, 9, 0);
    EXPECT_EQ(RaisedBy([&] { PlaceCursor(c.row, c.column, c.shown); }), Err::IllegalFunctionCall);
    EXPECT_EQ(Display.CursorRow, 7);
    EXPECT_EQ(Display.CursorColumn, 9);
    EXPECT_EQ(Display.CursorShown, c.shownAfter);
  }
  StartModel(1, 1);
  PlaceCursor(25, 80, 0);
  EXPECT_EQ(Display.CursorRow, 25);
  EXPECT_EQ(Display.CursorColumn, 80);
}

TEST(DrawSpinner, EachPhaseShowsItsCharacterAtRow10Column42) {
  const char expected[] = {'|', '/', '-', '\\'};
  StartModel(1, 1);
  ClearScreen();
  for (int16_t phase = 1; phase <= 4; ++phase) {
    DrawSpinner(phase);
    EXPECT_EQ(Shown().At(10, 42).Character, expected[phase - 1]);
    EXPECT_EQ(AttributeAt(10, 42), 0x0D);
    EXPECT_EQ(RowText(10).find_first_not_of(' ', 42), std::string::npos);
    EXPECT_EQ(Display.CursorRow, 11);
    EXPECT_EQ(Display.CursorColumn, 1);
    EXPECT_FALSE(Shown().CursorVisible);
  }
}

// The job's screen on a screen of `columns` columns; returns the error of the
// first spinner, if any.
int DrawLayout(int columns) {
  StartModel(25, 1, columns);
  ShowSortScreen();
  return RaisedBy([] { DrawSpinner(1); });
}

TEST(Layout, EightyColumns) {
  EXPECT_EQ(DrawLayout(80), 0);
  EXPECT_EQ(RowText(3), RowWith(20, Layout::TitleText));
  EXPECT_EQ(AttributeAt(3, 20), 0x0A);
  EXPECT_EQ(RowText(8), RowWith(39, "SORTING"));
  EXPECT_EQ(AttributeAt(8, 39), 0x0E);
  EXPECT_EQ(RowText(10), RowWith(42, "|"));
  for (int row : {1, 2, 4, 5, 6, 7, 9, 11, 24, 25}) EXPECT_EQ(RowText(row), RowWith(1, ""));
}

// A terminal narrower than 80 columns is no other screen: the layout keeps its
// places, the spinner's placement at column 42 is no failure, and what lies
// beyond the terminal's last column is not drawn; the cursor moves as on 80.
TEST(Layout, NarrowTerminalsShowTheLayoutClipped) {
  const std::string title = Layout::TitleText;
  struct Case {
    int Columns;
    std::string Title, Sorting, Spinner;  // what rows 3, 8 and 10 show
  };
  const Case cases[] = {
      {79, RowWith(20, title, 79), RowWith(39, "SORTING", 79), RowWith(42, "|", 79)},
      {41, RowWith(20, title.substr(0, 22), 41), RowWith(39, "SOR", 41), std::string(41, ' ')},
      {1, " ", " ", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " columns");
    EXPECT_EQ(DrawLayout(c.Columns), 0);
    EXPECT_EQ(Shown().Text(3), c.Title);
    EXPECT_EQ(Shown().Text(8), c.Sorting);
    EXPECT_EQ(Shown().Text(10), c.Spinner);
    for (int row : {4, 9, 11}) EXPECT_EQ(Shown().Text(row), std::string(c.Columns, ' ')) << row;
    EXPECT_EQ(Display.CursorRow, 11);
    EXPECT_EQ(Display.CursorColumn, 1);
    // A text longer than the terminal is cut at its edge, not wrapped, and
    // takes one row as on 80 columns.
    PrintLine(std::string(80, 'r'));
    EXPECT_EQ(Shown().Text(11), std::string(c.Columns, 'r'));
    EXPECT_EQ(Shown().Text(12), std::string(c.Columns, ' '));
    EXPECT_EQ(Display.CursorRow, 12);
  }
}

TEST(CopyBack, CursorBelowRow24AfterTheCommandEndsWithALineEnd) {
  StartModel(1, 1);
  ClearScreen();
  ShowCursorForCommand();
  EXPECT_TRUE(Shown().CursorVisible);
  ResumeAfterCommand();
  EXPECT_FALSE(Shown().CursorVisible);
  EXPECT_EQ(Display.CursorRow, 1);

  NumberRows();
  Display.CursorRow = 25;  // where the interpreter can leave it
  Display.CursorColumn = 17;
  ResumeAfterCommand();
  EXPECT_EQ(Display.CursorRow, 24);
  EXPECT_EQ(Display.CursorColumn, 1);
  EXPECT_EQ(RowText(23), Marked(24));
  EXPECT_EQ(RowText(25), Marked(25));
}

TEST(GiveBackConsole, ShowsTheCursorOnlyAfterTheFirstOutput) {
  StartModel(5, 1);
  NumberRows();
  GiveBackConsole();
  EXPECT_EQ(Sent(), "");  // nothing to give back before the first output
  EXPECT_FALSE(Display.FirstOutputDone);

  PlaceCursor(9, 1, 0);
  EXPECT_FALSE(Shown().CursorVisible);
  GiveBackConsole();
  EXPECT_TRUE(Shown().CursorVisible);
  EXPECT_EQ(Shown().CursorRow, 9);
  for (int row = 1; row <= ScreenRows; ++row) EXPECT_EQ(RowText(row), Marked(row));
}

TEST(Redirected, TextsGoToStandardOutputEachEndedByCrLf) {
  ScratchDir scratch;
  const std::string path = scratch.Path("out");
  WriteWholeFile(path, "");
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ScreenStartup startup;
  startup.CursorRow = 6;
  startup.CursorColumn = 30;
  startup.Redirected = true;
  startup.TextFd = fd;
  StartShown(startup);
  NumberRows();
  PlaceCursor(3, 75, 0);
  PrintLine(std::string(100, 'y'));
  PrintLine("");
  PrintLine("SORTING");
  // The texts are written out a block at a time, and all of them at the end.
  EXPECT_EQ(ReadWholeFile(path), "");
  GiveBackConsole();
  close(fd);
  EXPECT_EQ(ReadWholeFile(path), std::string(100, 'y') + "\r\n\r\nSORTING\r\n");
  // The terminal shows none of the texts, and they move no cursor.
  for (int row = 1; row <= ScreenRows; ++row) EXPECT_EQ(RowText(row), Marked(row));
  EXPECT_EQ(Display.CursorRow, 3);
  EXPECT_EQ(Display.CursorColumn, 75);
}

// A taller terminal is the screen, rows counted from the top: its last row
// plays row 25 and every row above it is the text window.
TEST(TallerScreen, StartCursorKeepsItsRowAndOnlyTheLastRowOwesAScroll) {
  struct Case {
    int terminalRows, startRow;
    int rows, cursorRow;  // the screen's rows, the row of the first output
    bool scrollPending;
  };
  const Case cases[] = {
      {40, 30, 40, 30, false},
      {40, 25, 40, 25, false},
      {40, 39, 40, 39, false},
      {40, 40, 40, 39, true},
      {40, 0, 40, 39, true},  // no answer: the last row
      {300, 280, 300, 280, false},
      {300, 300, 300, 299, true},  // more rows than a byte counts
      {24, 24, 25, 24, true},
      {24, 1, 25, 2, false},  // shorter: the last 25 rows shown
      // Taller than the screen's storage: its first MaxScreenRows rows are the screen.
      {3000, 500, MaxScreenRows, 500, false},
      {3000, 2990, MaxScreenRows, MaxScreenRows - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.terminalRows) + " rows, cursor on " + std::to_string(c.startRow));
    StartTerminalOf(c.terminalRows, c.startRow, c.startRow == 0 ? 0 : 9, 100);
    EXPECT_EQ(Display.Rows, c.rows);
    EXPECT_EQ(Display.CursorRow, c.cursorRow);
    EXPECT_EQ(Display.ScrollPending, c.scrollPending);
  }
}

TEST(TallerScreen, ReportAtTheStartCursorAndTheScrollOfRows1To39) {
  StartTerminalOf(40, 30, 9);
  NumberRows();
  PrintLine("We Have Encountered an ERROR #  53 ");
  EXPECT_EQ(RowText(30).substr(0, 10), "row 30  We");
  EXPECT_EQ(Display.CursorRow, 31);
  for (int row = 1; row <= 40; ++row) {
    if (row != 30) {
      EXPECT_EQ(RowText(row), Marked(row)) << row;
    }
  }

  // On the last row: one scroll owed, one at the line end after the text on row 39.
  StartTerminalOf(40, 40, 7);
  NumberRows();
  PrintLine("We Have Encountered an ERROR #  53 ");
  for (int row = 1; row <= 36; ++row) EXPECT_EQ(RowText(row), Marked(row + 2)) << row;
  EXPECT_EQ(RowText(38).substr(0, 8), "      We");
  EXPECT_EQ(RowText(39), RowWith(1, ""));
  EXPECT_EQ(RowText(40), Marked(40));
  EXPECT_EQ(Display.CursorRow, 39);
}

TEST(TallerScreen, PlaceCursorReachesTheLastRowAndNoFurther) {
  StartTerminalOf(40, 5, 1);
  PlaceCursor(40, 80, 0);
  EXPECT_EQ(Display.CursorRow, 40);
  EXPECT_EQ(RaisedBy([] { PlaceCursor(41, 1, 0); }), Err::IllegalFunctionCall);
  EXPECT_EQ(Display.CursorRow, 40);

  // A row above 255 fails as any value outside a byte does.
  StartTerminalOf(300, 5, 1);
  PlaceCursor(255, 1, 0);
  EXPECT_EQ(Display.CursorRow, 255);
  EXPECT_EQ(RaisedBy([] { PlaceCursor(256, 1, 0); }), Err::IllegalFunctionCall);
  EXPECT_EQ(Display.CursorRow, 255);
}

TEST(TallerScreen, ClearScreenBlanksEveryRowAndTheCommandLeavesTheLastRowByALineEnd) {
  StartTerminalOf(40, 40, 1);
  NumberRows();
  ClearScreen();
  for (int row = 1; row <= 40; ++row) EXPECT_EQ(RowText(row), RowWith(1, "")) << row;

  NumberRows();
  Display.CursorRow = 30;  // where the interpreter left the cursor
  ResumeAfterCommand();
  EXPECT_EQ(Display.CursorRow, 30);
  EXPECT_EQ(RowText(1), Marked(1));

  Display.CursorRow = 40;
  Display.CursorColumn = 17;
  ResumeAfterCommand();
  EXPECT_EQ(Display.CursorRow, 39);
  EXPECT_EQ(Display.CursorColumn, 1);
  EXPECT_EQ(RowText(38), Marked(39));
  EXPECT_EQ(RowText(39), RowWith(1, ""));
  EXPECT_EQ(RowText(40), Marked(40));
}

}  // namespace
