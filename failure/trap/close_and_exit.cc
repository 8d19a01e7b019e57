// CloseAndExit: the end of the program, after its last step or its report.
#include <cstdlib>

#include "failure/raise.h"
#include "failure/trap/trap.h"
#include "platform/locks.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "records/channel.h"
#include "screen/screen.h"

namespace {

// --exit-status: the process ends with the number of the last failure reported.
bool ExitStatusIsErrorNumber = false;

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
  // The files are complete: another job may have their directories. A report
  // that waits for a key nobody may press holds none of them.
  GiveUpLocks(locks);
  if (ending == Ending::AfterFatalReport) KeyPrompt();
  GiveBackConsole();
  RestoreFileSizeAndPipeSignals();
  // ErrorNumber is 0 until a failure is raised, and every failure raised is
  // reported: by the trap, or by a fatal report, which sets its own number.
  std::exit(ExitStatusIsErrorNumber ? ErrorNumber : 0);
}
