// The display state and the display operations. Each operation changes the
// display state and gathers its change as control sequences for the terminal,
// which receives them in one write at the end of the operation (or more,
// should one operation gather more than the buffer's 4096 bytes). Drawing
// takes no memory: both outputs are fixed storage.
#include "screen/screen.h"

#include <algorithm>
#include <string_view>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "platform/descriptors.h"
#include "platform/terminal.h"
#include "screen/ansi.h"
#include "screen/layout.h"
#include "screen/state.h"

DisplayState Display;
TerminalView View;
RedirectedOutput Redirected;

namespace {

// Whether the screen is shown on a terminal at all.
bool OnTerminal() { return View.Pending.Fd >= 0; }

// Writes out what the display operations gathered for the terminal.
void SendToTerminal() { WriteOutBuffer(View.Pending); }

// A value out of range for a display operation: 5.
[[noreturn]] void RaiseOutOfRange() {
  // What the operation did before the failure (the first-output work) still
  // reaches the terminal.
  SendToTerminal();
  FailureReason("a place or colour of the screen is out of its range");
  RaiseError(Err::IllegalFunctionCall);
}

// What View.Attribute holds once a NO_COLOR terminal has been reset to its own
// colours: every attribute is drawn so.
constexpr int NoColourAttribute = 256;

void TerminalAttribute(uint8_t attribute) {
  if (View.NoColour) {
    if (View.Attribute == NoColourAttribute) return;
    AppendOutput(View.Pending, "\x1b[0m");
    View.Attribute = NoColourAttribute;
    return;
  }
  if (View.Attribute == attribute) return;
  AppendAttribute(View.Pending, attribute);
  View.Attribute = attribute;
}

// Moves the terminal's cursor to a cell of the screen; a column past the last
// shows in the last one.
void TerminalCursorTo(int row, int column) {
  column = std::min(column, ScreenColumns);
  if (View.Row == row && View.Column == column) return;
  AppendCursorTo(View.Pending, std::clamp(row + View.Offset, 1, View.Rows),
                 std::clamp(column, 1, View.Columns));
  View.Row = row;
  View.Column = column;
}

void TerminalVisibility(bool visible) {
  if (View.Visible == static_cast<int>(visible)) return;
  AppendOutput(View.Pending, visible ? "\x1b[?25h" : "\x1b[?25l");
  View.Visible = visible;
}

// The display's cursor to the cursor of the display state, hidden unless
// cursor shown is on.
void MoveDisplayCursor() {
  if (!OnTerminal()) return;
  TerminalCursorTo(Display.CursorRow, Display.CursorColumn);
  TerminalVisibility(Display.CursorShown);
}

// The last row of the text window: 24, or the last but one of a taller terminal.
int TextWindowBottom() { return Display.Rows - 1; }

// The text window up by one row, its bottom row blanked; the last row stays.
void ScrollTextWindow() {
  if (!OnTerminal()) return;
  const int terminalBottom = TextWindowBottom() + View.Offset;
  if (terminalBottom < 1) return;
  TerminalAttribute(Display.Attribute);
  AppendScrollUp(View.Pending, std::max(1, 1 + View.Offset), terminalBottom);
}

void EndLine() {
  Display.CursorColumn = 1;
  if (Display.CursorRow < TextWindowBottom()) {
    ++Display.CursorRow;
  } else {
    ScrollTextWindow();
    Display.CursorRow = static_cast<uint16_t>(TextWindowBottom());
  }
  MoveDisplayCursor();
}

void FirstOutputWork() {
  if (Display.FirstOutputDone) return;
  Display.FirstOutputDone = true;
  if (OnTerminal()) MarkConsoleChanged();
  if (Display.ScrollPending) {
    Display.ScrollPending = false;
    ScrollTextWindow();
  }
}

// The characters of `text` from the cursor on, each line end where the row is
// full.
void WriteCharacters(std::string_view text) {
  for (char character : text) {
    if (Display.CursorColumn > ScreenColumns) EndLine();
    const int row = Display.CursorRow, column = Display.CursorColumn;
    ++Display.CursorColumn;
    // A cell beyond the last column of a terminal narrower than the screen, or
    // above the top of one shorter than it, is not drawn: nothing wraps.
    if (!OnTerminal() || row + View.Offset < 1 || column > View.Columns) continue;
    TerminalCursorTo(row, column);
    TerminalAttribute(Display.Attribute);
    const auto code = static_cast<unsigned char>(character);
    // Only printable ASCII keeps one byte to one cell on the terminal.
    const char shown = code >= 32 && code < 127 ? character : '?';
    AppendOutput(View.Pending, std::string_view(&shown, 1));
    // The terminal's cursor follows the text, except at its last column,
    // where it waits for the next character.
    if (column < View.Columns && column < ScreenColumns) {
      View.Column = column + 1;
    } else {
      View.Row = 0;
    }
  }
}

bool ByteRange(int16_t value) { return value >= 0 && value <= 255; }

void SetColoursNow(int16_t foreground, int16_t background) {
  FirstOutputWork();
  if (!ByteRange(foreground) || !ByteRange(background)) RaiseOutOfRange();
  if (foreground > 31 || background > 15) RaiseOutOfRange();
  Display.Foreground = static_cast<uint8_t>(foreground);
  Display.Background = static_cast<uint8_t>(background);
  Display.Attribute =
      static_cast<uint8_t>((background % 8) * 16 + foreground % 16 + (foreground >= 16 ? 128 : 0));
}

void PlaceCursorNow(int16_t row, int16_t column, int16_t shown) {
  FirstOutputWork();
  if (!ByteRange(row) || !ByteRange(column) || !ByteRange(shown)) RaiseOutOfRange();
  if (shown > 1) RaiseOutOfRange();
  Display.CursorShown = shown == 1;
  if (row < 1 || row > Display.Rows || column < 1 || column > ScreenColumns) RaiseOutOfRange();
  Display.CursorRow = static_cast<uint16_t>(row);
  Display.CursorColumn = static_cast<uint8_t>(column);
  MoveDisplayCursor();
}

void PrintLineNow(std::string_view text) {
  FirstOutputWork();
  if (Display.OutputRedirected) {
    // Every text ends its line, so the next one always starts a line of its
    // own; a block holds whole lines, unless one line is longer than a block.
    if (OutputRoom(Redirected.Pending) < text.size() + 2) SendRedirectedText();
    AppendOutput(Redirected.Pending, text);
    AppendOutput(Redirected.Pending, "\r\n");
    return;
  }
  // A text that does not fit in the rest of the row starts on the next one.
  const size_t room = static_cast<size_t>(ScreenColumns + 1 - Display.CursorColumn);
  if (text.size() > room && Display.CursorColumn != 1) EndLine();
  WriteCharacters(text);
  EndLine();
}

}  // namespace

void StartScreenWith(const ScreenStartup& startup) {
  int rows = startup.TerminalRows, columns = startup.TerminalColumns;
  if (rows <= 0 || columns <= 0) {
    rows = ScreenRows;
    columns = ScreenColumns;
  }
  rows = std::min(rows, MaxScreenRows);
  // The screen is the whole terminal, its rows counted from the top; a
  // terminal shorter than 25 rows shows the last rows of a screen of 25.
  Display = DisplayState{};
  Display.Rows = static_cast<uint16_t>(std::max(rows, ScreenRows));

  View = TerminalView{};
  View.Pending.Fd = startup.TerminalFd;
  View.Rows = rows;
  View.Columns = columns;
  View.Offset = rows - Display.Rows;
  View.NoColour = startup.NoColour;
  Redirected = RedirectedOutput{};
  Redirected.Pending.Fd = startup.TextFd;

  int row = Display.Rows, column = 1;
  if (startup.CursorRow > 0 && startup.CursorColumn > 0) {
    row = std::clamp(startup.CursorRow - View.Offset, 1, static_cast<int>(Display.Rows));
    column = std::clamp(startup.CursorColumn, 1, ScreenColumns);
    View.Row = row;
    View.Column = column;
  }

  // A cursor on the last row writes on the row above it, after a scroll.
  Display.CursorRow = static_cast<uint16_t>(std::min(row, TextWindowBottom()));
  Display.CursorColumn = static_cast<uint8_t>(column);
  Display.ScrollPending = row == Display.Rows;
  Display.OutputRedirected = startup.Redirected && !startup.Quiet;
  Display.Quiet = startup.Quiet;
  if (startup.Quiet) View.Pending.Fd = -1;
}

void StartScreen() {
  ScreenStartup startup;
  startup.Redirected = !StandardOutputIsTerminal();
  startup.NoColour = !TerminalTakesColours();
  // A terminal that takes no control sequences gets the texts as lines, as a
  // redirected output does, and is never asked where its cursor is. With
  // standard output redirected no terminal is drawn on: the controlling one
  // belongs to the shell the run was started from.
  if (!TerminalTakesControlSequences()) {
    startup.Redirected = true;
  } else if (!startup.Redirected) {
    startup.TerminalFd = OpenConsole();
  }
  if (startup.TerminalFd >= 0) {
    if (!TerminalSize(startup.TerminalFd, &startup.TerminalRows, &startup.TerminalColumns)) {
      startup.TerminalRows = startup.TerminalColumns = 0;
    }
    if (!AskCursorPosition(startup.TerminalFd, &startup.CursorRow, &startup.CursorColumn)) {
      startup.CursorRow = startup.CursorColumn = 0;
    }
  }
  StartScreenWith(startup);
  InstallConsoleRestore(startup.TerminalFd);
}

void StartQuietScreen() {
  ScreenStartup startup;
  startup.Quiet = true;
  StartScreenWith(startup);
}

void ClearScreen() {
  FirstOutputWork();
  if (OnTerminal()) {
    TerminalAttribute(Display.Attribute);
    View.Row = 0;  // placed afresh at the top of the screen
    TerminalCursorTo(1, 1);
    AppendOutput(View.Pending, "\x1b[J");
  }
  Display.CursorRow = 1;
  Display.CursorColumn = 1;
  MoveDisplayCursor();
  SendToTerminal();
}

void SetColours(int16_t foreground, int16_t background) {
  SetColoursNow(foreground, background);
  SendToTerminal();
}

void PlaceCursor(int16_t row, int16_t column, int16_t shown) {
  PlaceCursorNow(row, column, shown);
  SendToTerminal();
}

void PrintLine(std::string_view text) {
  PrintLineNow(text);
  SendToTerminal();
}

void DrawSpinner(int16_t phase) {
  static constexpr char Characters[4] = {'|', '/', '-', '\\'};
  const char character = Characters[((phase - 1) % 4 + 4) % 4];
  // The three steps reach the terminal in one write.
  PlaceCursorNow(Layout::SpinnerRow, Layout::SpinnerColumn, 0);
  SetColoursNow(Layout::SpinnerForeground, Layout::Black);
  PrintLineNow(std::string_view(&character, 1));
  SendToTerminal();
}

void PrintReportLine(std::string_view text) {
  if (!Display.Quiet) return PrintLine(text);
  AppendOutput(Redirected.Pending, text);
  AppendOutput(Redirected.Pending, "\n");
  SendRedirectedText();
}

std::string_view ReportLineEnd() { return Display.Quiet ? "\n" : "\r\n"; }

bool ScreenIsQuiet() { return Display.Quiet; }

void SendRedirectedText() { WriteOutBuffer(Redirected.Pending); }

void ShowCursorForCommand() {
  // Whatever the interpreter writes comes after the program's own texts.
  SendRedirectedText();
  if (OnTerminal()) {
    TerminalCursorTo(Display.CursorRow, Display.CursorColumn);
    TerminalVisibility(true);
  }
  SendToTerminal();
}

void ResumeAfterCommand() {
  if (OnTerminal()) {
    // The interpreter may have written to the terminal: nothing it was told holds.
    const int fd = View.Pending.Fd;
    View.Attribute = View.Visible = -1;
    View.Row = View.Column = 0;
    int row = 0, column = 0;
    if (AskCursorPosition(fd, &row, &column)) {
      Display.CursorRow =
          static_cast<uint16_t>(std::clamp(row - View.Offset, 1, static_cast<int>(Display.Rows)));
      Display.CursorColumn = static_cast<uint8_t>(std::clamp(column, 1, ScreenColumns));
    }
  }
  MoveDisplayCursor();
  if (Display.CursorRow > TextWindowBottom()) EndLine();
  SendToTerminal();
}

void GiveBackConsole() {
  SendRedirectedText();
  if (!Display.FirstOutputDone) return;
  if (OnTerminal()) {
    AppendOutput(View.Pending, ConsoleRestoreSequence);
    View.Attribute = View.Visible = -1;
  }
  // Given back also from the background of the terminal, without waiting there.
  WriteOutBufferWithoutStopping(View.Pending);
}
