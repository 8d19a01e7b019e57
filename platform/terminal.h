// The terminal under the screen and the keyboard: finding it, its size and
// cursor, raw writes, the give-back on exit and on a fatal signal, and the key
// prompt of the fatal report.
#pragma once

#include <string_view>

// The screen's raw writes: WriteAll, and WriteStandardOutput for redirected output.
#include "platform/descriptors.h"

// Whether standard output is a terminal (else it counts as redirected).
bool StandardOutputIsTerminal();

// Whether the terminal takes control sequences: not when TERM is unset, empty
// or "dumb".
bool TerminalTakesControlSequences();

// Whether the terminal is to show colours: not when NO_COLOR is set and not
// empty.
bool TerminalTakesColours();

// The descriptor the screen is drawn on: standard output when it is a
// terminal (opened again read-write by its name when it is write-only, so the
// cursor can be asked for). -1 when standard output is not a terminal: no
// other terminal, the controlling one neither, is ever opened.
int OpenConsole();

// The terminal's size; false when it cannot be read.
bool TerminalSize(int fd, int* rows, int* columns);

// Asks the terminal where its cursor stands (ESC [ 6 n) with the terminal in
// raw mode for at most a quarter of a second. False when no answer came, or
// when the program is not in the terminal's foreground (changing its mode
// would stop the program).
bool AskCursorPosition(int fd, int* row, int* column);

// What gives the terminal back: cursor shown, scroll region the whole
// terminal (the cursor kept where it is), drawing colours the terminal's own.
// Changes no cell. One string, as the signal handler writes it in one write; a
// hex escape takes every hex digit after it, so an ESC before "7" or "8" ends
// its literal.
// clang-format off
inline constexpr std::string_view ConsoleRestoreSequence =
    "\x18"        // CAN: cancels a sequence the terminal may be in the middle of
    "\x1b" "7"    // ESC 7: save the cursor
    "\x1b[r"      // ESC [ r: scroll region the whole terminal (this homes the cursor)
    "\x1b" "8"    // ESC 8: the saved cursor back
    "\x1b[0m"     // ESC [ 0 m: the terminal's own colours
    "\x1b[?25h";  // ESC [ ? 25 h: cursor shown
// clang-format on

// WriteAll with SIGTTOU blocked: the bytes reach the terminal also while the
// program stands in the background of it with `stty tostop`, where a write
// would stop the program until it is continued.
int WriteWithoutStopping(int fd, std::string_view bytes);

// Installs handlers for SIGINT, SIGTERM and SIGHUP that give the terminal on
// `fd` back (the mode of a raw read, and ConsoleRestoreSequence once
// MarkConsoleChanged was called), with SIGTTOU blocked so that a program in the
// background of its terminal is not stopped there, and then end the program by
// the signal's default action.
void InstallConsoleRestore(int fd);
void MarkConsoleChanged();

// Both standard input and standard output are terminals, and the program is
// in the foreground of the one on standard input (where it is its controlling
// terminal): a program in the background would be stopped by its read.
bool ConsoleInteractive();

// The key prompt: a short fixed pause, what was typed before thrown away,
// then one key read from standard input in raw mode without echo; the
// terminal's mode is put back.
void WaitForKeyPress();
