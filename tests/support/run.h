// Runs a program of the project as a child process, the way a sysop or an event
// script would, and collects what it left behind.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"

struct RunOptions {
  std::string Program = FREQSORT_BIN;
  std::vector<std::string> Arguments;  // after argv[0]
  std::string WorkingDirectory;        // "" for the test's own
  // Environment changes on top of the test's environment: a value sets the
  // variable, std::nullopt removes it.
  std::map<std::string, std::optional<std::string>> Environment;
  std::optional<long> FileSizeLimit;      // RLIMIT_FSIZE in bytes
  std::optional<long> AddressSpaceLimit;  // RLIMIT_AS in bytes
  std::string Preload;                    // a library for LD_PRELOAD
  std::string StandardInput;              // fed through a pipe; closed at once when empty
  int TimeoutSeconds = 60;
};

struct RunResult {
  int ExitCode = -1;  // -1 when ended by a signal
  int Signal = 0;     // the signal that ended it, or 0
  bool TimedOut = false;
  std::string Output;             // standard output
  std::string Errors;             // standard error
  long MaxResidentKilobytes = 0;  // the child's peak resident memory
};

RunResult RunProgram(const RunOptions& options);

// The three-line report of the error trap, as written to a redirected output.
std::string TrapReport(int errorNumber, int errorLine);

// What freqsort writes to a redirected standard output before the sort:
// the title, then "SORTING", each ended by CR LF.
std::string ScreenPreamble();

// The redirected screen of a run that sorted `records` records: the title,
// "SORTING", then one spinner character a pass.
std::string SortedRunOutput(int records);

// freqsort run in `directory` as a nightly job runs it: COMSPEC unset, so that
// the command.com beside it copies the list back.
RunOptions JobIn(const std::string& directory);

// command.com run in `directory` on one command line ("/C" `line`), as the job
// starts it.
RunResult RunLine(const std::string& directory, const std::string& line);

// A whole run of freqsort in a scratch directory of its own, and what it left
// there. Run() expects the run to end by itself with exit status 0.
struct WholeJob {
  ScratchDir dir;
  RunOptions options = JobIn(dir.Root);

  std::string List() const { return ReadWholeFile(dir.Path("freq.txt")); }
  std::string Backup() const { return ReadWholeFile(dir.Path("freq.bak")); }
  RunResult Run() const;
};

// What a run wrote to its terminal and to a pipe on standard output.
struct TerminalRun {
  std::string Terminal, Pipe;
  int ExitCode = -1;
  bool Ended = false;  // false: it still ran (waiting for a key) when the reading stopped
};

// Runs freqsort in a session whose controlling terminal is a pseudo-terminal
// of 80 by 25 with TERM=xterm, standard input and error on it, and standard
// output on it too or, with `outputToPipe`, on a pipe.
TerminalRun RunOnTerminal(const RunOptions& options, bool outputToPipe);

// Whether the slow sweeps run in full (FREQSORT_SWEEP=full, the "full" label)
// rather than a sample.
bool FullSweep();
