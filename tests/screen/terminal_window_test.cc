// freqsort in a real terminal: tmux runs it in a window of a given size, and
// the tests read back every cell with its colours and the cursor.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_inject.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/terminal_grid.h"
#include "tests/support/tmux.h"

namespace {

// The terminal's colour indexes (as SGR 30+ / 90+ select them) of the PC
// colours the program uses; -1 is the terminal's own default colour.
constexpr int Default = DefaultColour, Black = 0, LightGrey = 7, LightGreen = 10, Yellow = 11,
              LightMagenta = 13;

using Snapshot = TerminalGrid;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

const std::string Freqsort = Quoted(FREQSORT_BIN);

// A list of `count` records with distinct keys, not in order.
std::string ListOf(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    list += ListLine("entry " + std::to_string(i), std::to_string(900 - 7 * i) + ".125") + "\r\n";
  }
  return list;
}

// The lines of a text ended by CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Checks that `row` holds `text` from `column` in `foreground` on `background`.
void ExpectText(const Snapshot& screen, int row, int column, const std::string& text,
                int foreground, int background) {
  SCOPED_TRACE("row " + std::to_string(row) + ": " + text);
  EXPECT_EQ(screen.Text(row).substr(static_cast<size_t>(column - 1), text.size()), text);
  for (size_t i = 0; i < text.size(); ++i) {
    const GridCell& cell = screen.At(row, column + static_cast<int>(i));
    EXPECT_EQ(cell.Foreground, foreground) << "column " << column + i;
    EXPECT_EQ(cell.Background, background) << "column " << column + i;
  }
}

// Everything but the listed texts is blank, on black (or `background`); the
// last column holds the dots of the snapshot after the run.
struct Placed {
  int Row, Column;
  std::string Text;
};
void ExpectBlankBut(const Snapshot& screen, const std::vector<Placed>& texts,
                    int background = Black) {
  for (int row = 1; row <= static_cast<int>(screen.Rows.size()); ++row) {
    for (int column = 1; column < static_cast<int>(screen.Rows[0].size()); ++column) {
      bool inText = false;
      for (const Placed& placed : texts) {
        inText = inText || (row == placed.Row && column >= placed.Column &&
                            column < placed.Column + static_cast<int>(placed.Text.size()));
      }
      if (inText) continue;
      const GridCell& cell = screen.At(row, column);
      ASSERT_EQ(cell.Character, ' ') << "row " << row << ", column " << column;
      ASSERT_EQ(cell.Background, background) << "row " << row << ", column " << column;
    }
  }
}

TEST(TerminalWindow, LayoutAfterARunForEachRecordCount) {
  struct Case {
    int records;
    std::string spinner;  // the last spinner character, or none
  };
  const Case cases[] = {{0, ""}, {1, ""}, {2, "|"}, {5, "\\"}, {6, "|"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    ScratchDir scratch;
    WriteWholeFile(scratch.Path("freq.txt"), ListOf(c.records));
    // Earlier text in the terminal's own colours; the cursor on the last row.
    TmuxWindow window(80, 25, scratch.Root,
                      "printf 'earlier\\033[25;1Hprompt$ '; " + Freqsort + " 2>errors");
    Snapshot end, after;
    window.Run(end, after);

    std::vector<Placed> texts = {{3, 20, "The Quorvale Sort Program v1.0"}, {8, 39, "SORTING"}};
    ExpectText(end, 3, 20, texts[0].Text, LightGreen, Black);
    ExpectText(end, 8, 39, texts[1].Text, Yellow, Black);
    if (!c.spinner.empty()) {
      texts.push_back({10, 42, c.spinner});
      ExpectText(end, 10, 42, c.spinner, LightMagenta, Black);
    }
    texts.push_back({end.CursorRow, 1, "AFTER"});
    ExpectBlankBut(after, texts);
    EXPECT_EQ(end.CursorRow, c.spinner.empty() ? 9 : 11);
    EXPECT_EQ(end.CursorColumn, 1);
    EXPECT_TRUE(end.CursorVisible);

    // What is printed after the end comes in the terminal's own colours.
    ExpectText(after, end.CursorRow, 1, "AFTER", Default, Default);
  }
}

TEST(TerminalWindow, NoListFileReportsAtTheCursorKeepingEarlierText) {
  ScratchDir scratch;
  TmuxWindow window(
      80, 25, scratch.Root,
      "printf 'line one\\r\\nline two\\r\\n\\033[33mold\\033[0m '; " + Freqsort + " 2>errors");
  Snapshot end, after;
  window.Run(end, after);
  const std::vector<std::string> report = Lines(TrapReport(53, 100));
  EXPECT_EQ(end.Text(1).substr(0, 8), "line one");
  EXPECT_EQ(end.Text(2).substr(0, 8), "line two");
  ExpectText(end, 3, 1, "old", 3, Default);
  ExpectText(end, 3, 5, report[0], LightGrey, Black);
  ExpectText(end, 4, 1, report[1], LightGrey, Black);
  ExpectText(end, 5, 1, report[2], LightGrey, Black);
  EXPECT_EQ(end.CursorRow, 6);
  EXPECT_EQ(end.CursorColumn, 1);
  EXPECT_TRUE(end.CursorVisible);
  EXPECT_FALSE(FileExists(scratch.Path("freq.bak")));
  ExpectText(after, 6, 1, "AFTER", Default, Default);
}

TEST(TerminalWindow, CursorOnTheLastRowScrollsRows1To24AndKeepsRow25) {
  ScratchDir scratch;
  std::string fill;
  for (int row = 1; row <= 25; ++row) {
    fill += "\\033[" + std::to_string(row) + ";1Hrow " + std::to_string(row);
  }
  // Standard error elsewhere: the screen alone scrolls.
  TmuxWindow window(80, 25, scratch.Root, "printf '" + fill + "   '; " + Freqsort + " 2>errors");
  Snapshot end, after;
  window.Run(end, after);
  EXPECT_TRUE(
      ReadWholeFile(scratch.Path("errors")).starts_with("freqsort: error 53 in line 100: "));
  // One scroll owed to the first output, one at each of the three line ends.
  for (int row = 1; row <= 20; ++row) {
    EXPECT_EQ(end.Text(row).substr(0, 7), ("row " + std::to_string(row + 4) + "   ").substr(0, 7));
  }
  const std::vector<std::string> report = Lines(TrapReport(53, 100));
  ExpectText(end, 21, 10, report[0], LightGrey, Black);
  EXPECT_EQ(end.Text(21).substr(0, 9), std::string(9, ' '));
  ExpectText(end, 22, 1, report[1], LightGrey, Black);
  ExpectText(end, 23, 1, report[2], LightGrey, Black);
  EXPECT_EQ(end.Text(24), std::string(80, ' '));
  EXPECT_EQ(end.Text(25).substr(0, 10), "row 25    ");
  EXPECT_EQ(end.CursorRow, 24);
  EXPECT_EQ(end.CursorColumn, 1);
}

TEST(TerminalWindow, KeyFailureDuringTheSortReportsInRows11To13) {
  ScratchDir scratch;
  WriteWholeFile(scratch.Path("freq.txt"),
                 ListLine("first", "146.520") + "\r\n" + ListLine("second", "1E400") + "\r\n");
  TmuxWindow window(80, 25, scratch.Root, Freqsort);
  Snapshot end, after;
  window.Run(end, after);
  const std::vector<std::string> report = Lines(TrapReport(6, 108));
  ExpectText(end, 10, 42, "|", LightMagenta, Black);
  for (int i = 0; i < 3; ++i)
    ExpectText(end, 11 + i, 1, report[static_cast<size_t>(i)], LightMagenta, Black);
  // Then, the terminal given back, the line on standard error in the
  // terminal's own colours: longer than a row, it wraps, and the cursor
  // stands below it.
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(scratch.Root.c_str(), resolved), nullptr);
  const std::string detail = "freqsort: error 6 in line 108: " + std::string(resolved) +
                             "/freq.txt:2: the key \"1E400\" is too large";
  ASSERT_GT(detail.size(), 80u);
  ASSERT_LE(detail.size(), 160u);
  ExpectText(end, 14, 1, detail.substr(0, 80), Default, Default);
  ExpectText(end, 15, 1, detail.substr(80), Default, Default);
  EXPECT_EQ(end.CursorRow, 16);
  EXPECT_EQ(end.CursorColumn, 1);
  EXPECT_TRUE(end.CursorVisible);
}

// The list ListOf(6) as freqsort writes it sorted: its keys descend, so the
// records come in the opposite order.
std::string SortedListOf(int count) {
  std::string list;
  for (int i = count - 1; i >= 0; --i) {
    list += AsRecord(ListLine("entry " + std::to_string(i), std::to_string(900 - 7 * i) + ".125"));
  }
  return list;
}

// A terminal narrower than 80 columns is no other screen: the layout keeps its
// places and what lies beyond the terminal's last column is not drawn. Nothing
// wraps, the run sorts the list, and a report is clipped like the layout. So is
// a terminal shorter than 25 rows, at its top.
TEST(NarrowTerminal, ShowsTheLayoutClippedAtItsEdgeAndSortsTheList) {
  const std::string title = "The Quorvale Sort Program v1.0";
  const std::vector<std::string> report = Lines(TrapReport(53, 100));
  struct Case {
    int Columns, Rows;
    bool List;
    std::vector<Placed> Texts;  // what the window shows at the end
    int CursorRow;
  };
  const Case cases[] = {
      {79, 25, true, {{3, 20, title}, {8, 39, "SORTING"}, {10, 42, "|"}}, 11},
      {40, 25, true, {{3, 20, title.substr(0, 21)}, {8, 39, "SO"}}, 11},
      // A shorter terminal shows the last rows of the screen, its own last
      // row being row 25: what falls above its top is not drawn.
      {80, 24, true, {{2, 20, title}, {7, 39, "SORTING"}, {9, 42, "|"}}, 10},
      {80, 16, true, {{1, 42, "|"}}, 2},
      {1, 1, true, {}, 1},
      {20,
       25,
       false,
       {{1, 1, report[0].substr(0, 20)}, {2, 1, report[1]}, {3, 1, report[2].substr(0, 20)}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + "x" + std::to_string(c.Rows));
    ScratchDir scratch;
    if (c.List) WriteWholeFile(scratch.Path("freq.txt"), ListOf(6));
    // Standard error to a file: this is the screen alone.
    TmuxWindow window(c.Columns, c.Rows, scratch.Root, Freqsort + " 2>err; echo $? >rc");
    Snapshot end, after;
    window.Run(end, after);
    EXPECT_EQ(ReadWholeFile(scratch.Path("rc")), "0\n");
    if (c.List) {
      EXPECT_EQ(ReadWholeFile(scratch.Path("freq.txt")), SortedListOf(6));
    }
    for (int row = 1; row <= c.Rows; ++row) {
      std::string expected(static_cast<size_t>(c.Columns), ' ');
      for (const Placed& placed : c.Texts) {
        if (placed.Row == row) expected.replace(placed.Column - 1, placed.Text.size(), placed.Text);
      }
      EXPECT_EQ(end.Text(row), expected) << "row " << row;
    }
    EXPECT_EQ(end.CursorRow, c.CursorRow);
    EXPECT_EQ(end.CursorColumn, 1);
    EXPECT_TRUE(end.CursorVisible);
  }
}

// A run with standard output redirected, from a terminal, leaves every cell of
// that terminal and its cursor as they were: the texts go to the file, and no
// terminal is opened, not even the controlling one.
TEST(TerminalWindow, RedirectedOutputLeavesTheTerminalAsItWas) {
  ScratchDir scratch;
  WriteWholeFile(scratch.Path("freq.txt"), ListOf(6));
  const std::string earlier = "printf 'row one\\r\\n\\033[33mrow two\\033[0m\\033[5;9H'; ";
  TmuxWindow window(80, 25, scratch.Root, earlier + Freqsort + " > out.txt");
  Snapshot end, after;
  window.Run(end, after);
  EXPECT_EQ(ReadWholeFile(scratch.Path("out.txt")),
            ScreenPreamble() + "|\r\n/\r\n-\r\n\\\r\n|\r\n");
  EXPECT_EQ(ReadWholeFile(scratch.Path("freq.txt")), SortedListOf(6));
  ExpectText(end, 1, 1, "row one", Default, Default);
  ExpectText(end, 2, 1, "row two", 3, Default);
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(end.Text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(end.CursorRow, 5);
  EXPECT_EQ(end.CursorColumn, 9);
  EXPECT_TRUE(end.CursorVisible);
}

// A failure inside the error trap: a read error leaves records in the backup's
// buffer past its first block, and a file-size limit of one block stops their
// write-out when the trap closes it. Writes the list into `scratch` and gives the
// command that runs freqsort so, with `redirection` and the environment settings
// `settings` (each with a blank before it), and leaves its exit code in rc.
std::string FailingTrapCommand(const ScratchDir& scratch, const ScratchDir& faultState,
                               const std::string& list, const std::string& redirection,
                               const std::string& settings = "") {
  WriteWholeFile(scratch.Path("freq.txt"), list);
  RunOptions injected;
  InjectFaults({.Calls = "read", .Nth = 3, .Errno = "EIO", .Path = "freq.txt"}, faultState,
               injected);
  std::string environment =
      "LD_PRELOAD=" + Quoted(injected.Preload) + " ASAN_OPTIONS=verify_asan_link_order=0";
  for (const auto& [name, value] : injected.Environment)
    environment += " " + name + "=" + Quoted(*value);
  environment += settings;
  return "prlimit --fsize=512 env " + environment + " " + Freqsort + " " + redirection +
         "; echo $? > rc";
}

// The row that shows the key prompt; 0 for none.
int PromptRow(const Snapshot& screen) {
  for (int row = 1; row <= 25; ++row) {
    if (screen.Text(row).starts_with("Hit any key to return to system")) return row;
  }
  return 0;
}

std::string TwentyRecords() {
  std::string list;
  for (int i = 0; i < 20; ++i) list += AsRecord(ListLine("entry " + std::to_string(i), "1"));
  return list;
}

// On a terminal the fatal report follows the three lines, then the key prompt,
// and the program waits for one key. The same on a terminal that takes no
// control sequences.
TEST(TerminalWindow, FatalReportPromptsAndWaitsForAKey) {
  for (const std::string term : {"", " TERM=dumb"}) {
    SCOPED_TRACE("with" + term);
    ScratchDir scratch, faultState;
    const std::string list = TwentyRecords();
    TmuxWindow window(80, 25, scratch.Root,
                      FailingTrapCommand(scratch, faultState, list, "", term));

    Snapshot prompt;
    int promptRow = 0;
    for (int tries = 0; tries < 200 && promptRow == 0; ++tries) {
      prompt = window.Capture();
      promptRow = PromptRow(prompt);
      if (promptRow == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(prompt.Text(1).substr(0, 34), "We Have Encountered an ERROR #  57");
    EXPECT_EQ(prompt.Text(2).substr(0, 14), "IN Line #  103");
    EXPECT_EQ(prompt.Text(3).substr(0, 34), "PLEASE REPORT THESE TO YOUR SYSOP!");
    EXPECT_EQ(prompt.Text(5).substr(0, 59),
              "Disk full in line 3 of module FREQSORT at address 0002:0003");
    // The lines on standard error come between the reports and the prompt,
    // in the order of the reports.
    std::string between;
    for (int row = 6; row < promptRow; ++row) between += prompt.Text(row);
    const size_t trap = between.find("freqsort: error 57 in line 103: ");
    const size_t fatal = between.find("freqsort: error 61 in line 3: ");
    EXPECT_NE(trap, std::string::npos) << between;
    EXPECT_NE(fatal, std::string::npos) << between;
    EXPECT_LT(trap, fatal);
    ASSERT_GT(promptRow, 7);

    // It waits for the key, and the key is sent only once it is read: one
    // typed before is thrown away.
    ASSERT_TRUE(window.WaitUntilReadingAKey());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(FileExists(scratch.Path("rc")));
    window.Tmux({"send-keys", "-t", "t", "x"});
    window.WaitFor("ran");
    EXPECT_EQ(ReadWholeFile(scratch.Path("rc")), "0\n");
    EXPECT_EQ(ReadWholeFile(scratch.Path("freq.txt")), list);
    EXPECT_EQ(ReadWholeFile(scratch.Path("freq.bak")), list.substr(0, 512));
    Snapshot end = window.Capture();
    EXPECT_EQ(end.Text(promptRow + 1).find('x'), std::string::npos) << "the key was echoed";
    window.Signal("after");
    window.WaitFor("done");
  }
}

// A fatal report that waits for a key that nobody presses (a run inside tmux
// that nobody watches) holds no lock: the next night's job in the directory
// runs while the prompt still waits.
TEST(TerminalWindow, AFatalReportWaitingForAKeyHoldsNoLock) {
  ScratchDir scratch, faultState;
  const std::string list = TwentyRecords();
  TmuxWindow window(80, 25, scratch.Root, FailingTrapCommand(scratch, faultState, list, ""));
  bool prompted = false;
  for (int tries = 0; tries < 200 && !prompted; ++tries) {
    prompted = PromptRow(window.Capture()) != 0;
    if (!prompted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(prompted);

  const int lock = open(scratch.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << "the waiting report holds the directory";
  close(lock);
  RunOptions next;
  next.WorkingDirectory = scratch.Root;
  next.Environment["COMSPEC"] = std::nullopt;
  next.TimeoutSeconds = 20;
  std::string screen = ScreenPreamble();
  for (int pass = 0; pass < 19; ++pass) screen += std::string(1, "|/-\\"[pass % 4]) + "\r\n";
  EXPECT_EQ(RunProgram(next).Output, screen);
  EXPECT_EQ(ReadWholeFile(scratch.Path("freq.bak")), list);
  EXPECT_FALSE(FileExists(scratch.Path("rc")));  // the report still waits

  // A key typed before the report reads one is thrown away.
  ASSERT_TRUE(window.WaitUntilReadingAKey());
  window.Tmux({"send-keys", "-t", "t", "x"});
  window.WaitFor("ran");
  window.Signal("after");
  window.WaitFor("done");
}

// printf text that writes "row N" at the start of every row of a window of
// `rows` rows, leaving the cursor after the last.
std::string RowMarks(int rows) {
  std::string marks;
  for (int row = 1; row <= rows; ++row) {
    marks += "\\033[" + std::to_string(row) + ";1Hrow " + std::to_string(row);
  }
  return marks;
}

const std::string Title = "The Quorvale Sort Program v1.0";

// A terminal taller than 25 rows is the screen: the layout at its rows from the
// top, every row cleared.
TEST(TallerTerminal, LayoutStandsAtTheTopRowsAndEveryRowIsCleared) {
  ScratchDir scratch;
  WriteWholeFile(scratch.Path("freq.txt"), ListOf(6));
  TmuxWindow window(80, 40, scratch.Root,
                    "printf '" + RowMarks(40) + "   '; " + Freqsort + " 2>errors");
  Snapshot end, after;
  window.Run(end, after);
  ExpectText(end, 3, 20, Title, LightGreen, Black);
  ExpectText(end, 8, 39, "SORTING", Yellow, Black);
  ExpectText(end, 10, 42, "|", LightMagenta, Black);
  ExpectBlankBut(after, {{3, 20, Title}, {8, 39, "SORTING"}, {10, 42, "|"}, {11, 1, "AFTER"}});
  EXPECT_EQ(end.CursorRow, 11);
  EXPECT_EQ(end.CursorColumn, 1);
  EXPECT_TRUE(end.CursorVisible);
}

// The report begins at the start cursor on its own row; only a cursor on the
// last row owes a scroll, and the scrolls move rows 1 to 39 and keep row 40.
TEST(TallerTerminal, ReportAtTheStartCursorAndTheScrollAboveTheLastRow) {
  struct Case {
    int startRow;
    int firstRow;  // of the report
    int scrolls;
  };
  const Case cases[] = {{30, 30, 0}, {40, 36, 4}};
  const std::vector<std::string> report = Lines(TrapReport(53, 100));
  for (const Case& c : cases) {
    SCOPED_TRACE("cursor on row " + std::to_string(c.startRow));
    ScratchDir scratch;
    TmuxWindow window(80, 40, scratch.Root,
                      "printf '" + RowMarks(40) + "\\033[" + std::to_string(c.startRow) +
                          ";10H'; " + Freqsort + " 2>errors");
    Snapshot end, after;
    window.Run(end, after);
    for (int row = 1; row < c.firstRow; ++row) {
      EXPECT_EQ(end.Text(row).substr(0, 7),
                ("row " + std::to_string(row + c.scrolls) + "   ").substr(0, 7));
    }
    ExpectText(end, c.firstRow, 10, report[0], LightGrey, Black);
    ExpectText(end, c.firstRow + 1, 1, report[1], LightGrey, Black);
    ExpectText(end, c.firstRow + 2, 1, report[2], LightGrey, Black);
    for (int row = c.firstRow + 3; row < 40; ++row) {
      EXPECT_EQ(end.Text(row).substr(0, 7),
                c.scrolls > 0 ? std::string(7, ' ') : ("row " + std::to_string(row) + " "));
    }
    EXPECT_EQ(end.Text(40).substr(0, 10), "row 40    ");
    EXPECT_EQ(end.CursorRow, c.firstRow + 3);
    EXPECT_EQ(end.CursorColumn, 1);
  }
}

// The cursor read back after the command interpreter counts on the same rows:
// left on the last row, it is followed by a line end that scrolls rows 1 to 39.
TEST(TallerTerminal, CursorLeftOnTheLastRowByTheInterpreterEndsWithALineEnd) {
  ScratchDir scratch;
  WriteWholeFile(scratch.Path("freq.txt"), ListOf(2));
  const std::string interpreter = scratch.Path("interpreter");
  WriteWholeFile(interpreter,
                 "#!/bin/sh\nprintf '\\033[40;5H'\nexec " + Quoted(COMMAND_COM_BIN) + " \"$@\"\n");
  ASSERT_EQ(chmod(interpreter.c_str(), 0755), 0);
  TmuxWindow window(80, 40, scratch.Root, "COMSPEC=" + Quoted(interpreter) + " " + Freqsort);
  Snapshot end, after;
  window.Run(end, after);
  EXPECT_EQ(ReadWholeFile(scratch.Path("freq.txt")),
            AsRecord(ListLine("entry 1", "893.125")) + AsRecord(ListLine("entry 0", "900.125")));
  ExpectBlankBut(after, {{2, 20, Title}, {7, 39, "SORTING"}, {9, 42, "|"}, {39, 1, "AFTER"}});
  ExpectText(end, 2, 20, Title, LightGreen, Black);
  EXPECT_EQ(end.CursorRow, 39);
  EXPECT_EQ(end.CursorColumn, 1);
  EXPECT_TRUE(end.CursorVisible);
}

// A terminal that takes no control sequences gets the texts as lines from its
// cursor, in its own colours, and not one escape byte, however TERM says so;
// with standard output redirected, the terminal gets nothing at all.
TEST(TerminalWindow, DumbTerminalGetsTheTextsAsLinesAndNoControlSequence) {
  struct Case {
    std::string term;
    bool redirected;
  };
  const Case cases[] = {
      {"TERM=dumb", false}, {"TERM=", false}, {"env -u TERM", false}, {"TERM=dumb", true}};
  const std::string texts = ScreenPreamble() + "|\r\n/\r\n-\r\n\\\r\n|\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term + (c.redirected ? ", redirected" : ""));
    ScratchDir scratch;
    WriteWholeFile(scratch.Path("freq.txt"), ListOf(6));
    TmuxWindow window(
        80, 25, scratch.Root,
        "printf 'earlier\\r\\n'; " + c.term + " " + Freqsort + (c.redirected ? " > out.txt" : ""),
        scratch.Path("raw"));
    Snapshot end, after;
    std::string raw;
    window.Run(end, after, &raw, c.redirected ? "earlier\r\n" : texts);
    EXPECT_EQ(raw, "earlier\r\n" + (c.redirected ? "" : texts));
    EXPECT_EQ(raw.find('\x1b'), std::string::npos);
    EXPECT_EQ(end.Text(1).substr(0, 8), "earlier ");
    if (c.redirected) {
      EXPECT_EQ(ReadWholeFile(scratch.Path("out.txt")), texts);
      EXPECT_EQ(end.CursorRow, 2);
    } else {
      const std::vector<std::string> lines = Lines(texts);
      for (size_t i = 0; i < lines.size(); ++i) {
        ExpectText(end, 2 + static_cast<int>(i), 1, lines[i], Default, Default);
      }
      EXPECT_EQ(end.CursorRow, 9);
    }
    EXPECT_EQ(end.CursorColumn, 1);
    EXPECT_EQ(ReadWholeFile(scratch.Path("freq.txt")).substr(0, 7), "entry 5");
  }
}

// NO_COLOR set and not empty: every cell in the terminal's own colours, also
// where the terminal was left drawing in other colours, and the texts and the
// cursor in their places; set but empty, it changes nothing.
TEST(TerminalWindow, NoColourLeavesEveryCellInTheTerminalsOwnColours) {
  struct Case {
    std::string setting;
    int title, status, spinner, background;
  };
  const Case cases[] = {{"NO_COLOR=1", Default, Default, Default, Default},
                        {"NO_COLOR=", LightGreen, Yellow, LightMagenta, Black}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ScratchDir scratch;
    WriteWholeFile(scratch.Path("freq.txt"), ListOf(6));
    TmuxWindow window(80, 25, scratch.Root,
                      "printf '\\033[33;44mearlier '; " + c.setting + " " + Freqsort);
    Snapshot end, after;
    window.Run(end, after);
    ExpectText(end, 3, 20, Title, c.title, c.background);
    ExpectText(end, 8, 39, "SORTING", c.status, c.background);
    ExpectText(end, 10, 42, "|", c.spinner, c.background);
    ExpectBlankBut(after, {{3, 20, Title}, {8, 39, "SORTING"}, {10, 42, "|"}, {11, 1, "AFTER"}},
                   c.background);
    EXPECT_EQ(end.CursorRow, 11);
    EXPECT_EQ(end.CursorColumn, 1);
    EXPECT_TRUE(end.CursorVisible);
  }
}

// With standard input redirected, the same failure gives the fatal report on the
// terminal but neither the prompt nor the wait: the program ends by itself.
TEST(TerminalWindow, FatalReportWithInputRedirectedEndsWithoutAPrompt) {
  ScratchDir scratch, faultState;
  const std::string list = TwentyRecords();
  TmuxWindow window(80, 25, scratch.Root,
                    FailingTrapCommand(scratch, faultState, list, "< /dev/null"));
  for (int tries = 0; tries < 200 && !FileExists(scratch.Path("rc")); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(FileExists(scratch.Path("rc"))) << "the program waits";
  window.WaitFor("ran");
  EXPECT_EQ(ReadWholeFile(scratch.Path("rc")), "0\n");
  const Snapshot end = window.Capture();
  EXPECT_EQ(end.Text(1).substr(0, 34), "We Have Encountered an ERROR #  57");
  EXPECT_EQ(end.Text(5).substr(0, 59),
            "Disk full in line 3 of module FREQSORT at address 0002:0003");
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(end.Text(row).find("Hit any key"), std::string::npos) << "row " << row;
  EXPECT_EQ(ReadWholeFile(scratch.Path("freq.bak")), list.substr(0, 512));
  window.Signal("after");
  window.WaitFor("done");
}

}  // namespace
