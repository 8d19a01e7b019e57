// The colour text screen of 80 columns and 25 rows (or the rows of a taller
// terminal): its start, the four display operations, the spinner and the
// screen around the command interpreter and at the end. Rows and columns count
// from 1; the last row lies outside the text window above it. On a terminal
// narrower than 80 columns the screen is the same, and what lies beyond the
// terminal's last column is not drawn. The state they work on is in
// screen/state.h.
#pragma once

#include <cstdint>
#include <string_view>

// Reads the display state at start-up without changing anything on the screen
// (the terminal is asked where its cursor stands), and arranges for the
// terminal to be given back when SIGINT, SIGTERM or SIGHUP ends the program.
// The screen is the terminal of standard output: with standard output
// redirected, the texts go there as lines and no terminal is opened or
// touched. A terminal without control sequences (TERM unset, empty or dumb)
// gets the texts as lines too; with NO_COLOR set and not empty the terminal
// draws in its own colours.
void StartScreen();

// The screen of --quiet, in place of StartScreen: no screen at all. No terminal
// is opened, asked or drawn on and no text reaches standard output; the display
// operations keep the display state of a screen of 80 by 25 that nobody sees. Only the
// report's lines (PrintReportLine) are written, each ended by LF.
void StartQuietScreen();

// How the screen starts: what StartScreen finds out about the terminal, or what
// a test makes up.
struct ScreenStartup {
  int TerminalRows = 25, TerminalColumns = 80;  // 0: unknown, taken as 25 by 80
  int CursorRow = 0, CursorColumn = 0;          // terminal cursor at start; 0: no answer
  int TerminalFd = -1;                          // where the screen is shown; -1: nowhere
  bool Redirected = false;                      // standard output is not the terminal
  int TextFd = 1;                               // where texts go when redirected
  bool NoColour = false;                        // NO_COLOR: the terminal draws in its own colours
  bool Quiet = false;                           // --quiet: nothing shown, the report alone written
};

// Sets the display state and the screen up from `startup`, writing nothing and
// installing no signal handler. StartScreen's first half, for the tests, which
// start the screen on terminals they make up; the program starts through
// StartScreen alone.
void StartScreenWith(const ScreenStartup& startup);

// Blanks every row in the current colours; cursor to row 1, column 1.
void ClearScreen();

// Foreground 0..31, background 0..15; anything else fails with 5, changing nothing.
void SetColours(int16_t foreground, int16_t background);

// Row 1..the last row (25 on a terminal of 25 rows), column 1..80, shown 0 or
// 1; anything else fails with 5.
void PlaceCursor(int16_t row, int16_t column, int16_t shown);

// Writes `text` at the cursor in the current colours and ends the line.
void PrintLine(std::string_view text);

// A line of the error trap's report: PrintLine, or on a quiet screen the text
// and an LF on standard output.
void PrintReportLine(std::string_view text);

// How the fatal report ends its lines on standard output: CR LF, as the screen's
// redirected texts do, or LF on a quiet screen.
std::string_view ReportLineEnd();

// Whether the screen is quiet (StartQuietScreen): then there is no key prompt.
bool ScreenIsQuiet();

// The spinner of a pass: phase 1..4 gives | / - \ at row 10, column 42.
void DrawSpinner(int16_t phase);

// Writes out the texts gathered for a redirected standard output; the texts of
// the display operations reach it a block at a time, and all of them by the
// time the cursor is shown for the command interpreter or the console is given
// back. (What they gather for a terminal is written at the end of each.)
void SendRedirectedText();

// Around the command interpreter: the cursor shown before; read back and hidden
// after, with a line end when the interpreter left it below the text window.
void ShowCursorForCommand();
void ResumeAfterCommand();

// At the end: the cursor shown again in its start shape, the terminal's own
// colours and scroll region back; what the screen shows stays.
void GiveBackConsole();
