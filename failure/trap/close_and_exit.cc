// CloseAndExit: the end of the program, after its last step or its report.
#include <cstdlib>
#include <string_view>

#include "failure/detail.h"
#include "failure/raise.h"
#include "failure/trap/trap.h"
#include "platform/journal.h"
#include "platform/locks.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "records/channel.h"
#include "screen/screen.h"

namespace {

// --exit-status: the process ends with the number of the last failure reported.
bool ExitStatusIsErrorNumber = false;

// One line on standard error, with the journal's priority where standard
// error is the journal's stream.
bool ToJournal = false;
void WriteTraceLine(std::string_view line, bool warning) {
  if (ToJournal) WriteStandardError(warning ? "<4>" : "<3>");
  WriteStandardError(line);
}

void KeyPrompt() {
  if (!ConsoleInteractive() || ScreenIsQuiet()) return;
  WriteStandardOutput("\r\nHit any key to return to system");
  WaitForKeyPress();
  WriteStandardOutput("\r\n");
}

// Closes every channel still open; each that fails to close is freed all the
// same and gets a fatal report of its own before the closing goes on.
void CloseReportingEachFailure() {
  for (;;) {
    try {
      CloseAllChannels();
      return;
    } catch (const Failure&) {
      WriteFatalReport();
    }
  }
}

}  // namespace

void ExitWithErrorNumber() { ExitStatusIsErrorNumber = true; }

void CloseAndExit(Ending ending, DirectoryLocks& locks) {
  // Closing writes out what the channels still buffer.
  if (ending == Ending::RaiseOnFailure) {
    CloseAllChannels();
  } else {
    CloseReportingEachFailure();
  }
  // The files are complete: another job may have their directories. Nothing
  // that may wait (a terminal, a slow reader of standard error, a key nobody
  // presses) holds any of them.
  GiveUpLocks(locks);
  // The screen is given back before the lines on standard error, so that
  // neither its clear nor its colours touch them, and before the key prompt.
  GiveBackConsole();
  ToJournal = StandardErrorIsJournal();
  ForEachTraceLine(WriteTraceLine);
  if (ending == Ending::AfterFatalReport) KeyPrompt();
  RestoreFileSizeAndPipeSignals();
  // ErrorNumber is 0 until a failure is raised, and every failure raised is
  // reported: by the trap, or by a fatal report, which sets its own number.
  std::exit(ExitStatusIsErrorNumber ? ErrorNumber : 0);
}
