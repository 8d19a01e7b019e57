// Starts a program as a child process of the test, with the standard
// descriptors, environment and directory it is given, and waits for it or ends
// it. The programs the tests run are started here.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>

#include "tests/support/run.h"

// What a child gets as its descriptor 0, 1 or 2: a descriptor of the test, or
// one of these.
constexpr int NullDevice = -1;  // /dev/null, open for reading and writing
constexpr int Closed = -2;      // nothing: the descriptor is closed

enum class Session {
  Same,         // the test's session and process group
  Own,          // a session of its own, without a controlling terminal
  OwnTerminal,  // a session of its own whose controlling terminal is descriptor 0
};

// Starts options.Program with options.Arguments in options.WorkingDirectory
// (the test's own when empty), with the test's environment changed as
// options.Environment and options.Preload say, and options' resource limits;
// `standard` gives its descriptors 0, 1 and 2, and SIGPIPE is left to its
// default. options.StandardInput and TimeoutSeconds are RunProgram's, not used
// here. Throws when the child cannot be made; a program that cannot be started
// ends with status 127 (126: the directory cannot be entered).
pid_t Launch(const RunOptions& options, std::array<int, 3> standard, Session session);

struct Ending {
  bool Ended = false;  // false: still running when the wait gave up
  int ExitCode = -1;   // -1 when ended by a signal
  int Signal = 0;      // the signal that ended it, or 0
  long MaxResidentKilobytes = 0;
};

// Waits for `pid` to end, at most `seconds` (for ever when negative).
Ending WaitFor(pid_t pid, double seconds = -1);

// Ends `pid` with `signal`, or its whole process group when `group` (a child
// started in a session of its own leads one), and waits for it.
Ending Stop(pid_t pid, int signal = SIGKILL, bool group = false);

// Seconds on the monotonic clock.
double Now();
