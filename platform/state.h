// The program-wide state of the platform: what the fatal-signal handlers give
// back or remove, the signal handling found at the start.
#pragma once

#include <signal.h>
#include <termios.h>

// The terminal, as the handler of SIGINT, SIGTERM and SIGHUP needs it; each is
// set before the handler can see it.
extern volatile sig_atomic_t ConsoleFd;       // the terminal the screen is on; -1: none
extern volatile sig_atomic_t ConsoleChanged;  // set once the screen wrote to it
extern volatile sig_atomic_t RawFd;           // the terminal in raw mode for a read; -1: none
extern termios RawSaved;                      // the mode to put back on RawFd

// The handling of SIGXFSZ and SIGPIPE that IgnoreFileSizeAndPipeSignals found,
// and whether it is the one to put back.
extern struct sigaction SavedFileSize;
extern struct sigaction SavedPipe;
extern bool SettingsTaken;

// command.com's named temporary file, as the handler of SIGINT, SIGTERM and
// SIGHUP removes it: set and cleared only while those signals are blocked.
extern volatile sig_atomic_t TemporaryNamed;  // 1 while the file below exists
extern int TemporaryDirectory;                // the directory that holds it
extern char TemporaryName[256];               // its name there
