// The program-wide state of the platform: what the fatal-signal handler gives
// back, and the signal handling found at the start.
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
