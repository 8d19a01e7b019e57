// The error trap of the job driver, the fatal report for failures inside it, and
// the one way the program ends after the start.
#pragma once

#include <cstdint>

#include "platform/locks.h"

// Prints the three-line report of ErrorNumber and ErrorLine at the cursor in the
// current colours and ends the program as EndProgram does, giving up `locks`.
// A failure while it runs goes to the fatal report: 14 when there is no memory
// for its texts, and the numbers of the closing (see CloseAndExit). Never
// returns.
[[noreturn]] void ErrorTrap(DirectoryLocks& locks);

// The report of a failure met before the trap is armed, when the failure path
// itself could not be made ready (TakeFailureReserve): the trap's three lines
// for `number` in line 0, since no statement of the job has run, written from
// fixed texts without taking memory; then the end as EndProgram gives it.
// Never returns.
[[noreturn]] void ReportBeforeArming(int16_t number);

// Writes the fixed-form report of the pending failure to standard output and
// ends the program with CloseAndExit(Ending::AfterFatalReport, locks). Never
// returns.
[[noreturn]] void FatalReport(DirectoryLocks& locks);

// The fatal report's line alone, on standard output after what the screen
// gathered for it.
void WriteFatalReport();

// What becomes of a channel that fails to close at the end.
enum class Ending {
  RaiseOnFailure,    // its number is raised: from the job to the trap, from the trap on
  AfterFatalReport,  // it gets a fatal report of its own, and the closing goes on
};

// --exit-status: from now on CloseAndExit ends the process with the number of
// the failure last reported (the trap's, or a fatal report's after it) in place
// of exit code 0; a run without a report still ends with 0.
void ExitWithErrorNumber();

// The one end of the program, in this order: closes every open channel, so
// that what they buffer reaches their files; gives up `locks` (GiveUpLocks,
// platform/locks.h), once; gives back the console; writes the warnings and the
// lines on standard error that say what failed (failure/detail.h); after a
// fatal report, the key prompt; gives back the SIGXFSZ and SIGPIPE handling;
// and ends the process with exit code 0, or the reported number after
// ExitWithErrorNumber.
// Ending::RaiseOnFailure: a channel that fails to close raises the number of its failure
// (25, 57, 61, 68, 70, 71, 72, 75) before anything is given up or given back.
// Ending::AfterFatalReport: each channel that fails to close gets a fatal report
// of its own, in the order they are closed, and the closing goes on with the
// others; then, when standard input and output are both the terminal and the
// screen is not quiet (--quiet), the key prompt: "Hit any key to return to
// system", then one key, not echoed. A report that waits for a key holds no lock.
[[noreturn]] void CloseAndExit(Ending ending, DirectoryLocks& locks);
