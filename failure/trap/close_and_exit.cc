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

}  // namespace

void ExitWithErrorNumber() { ExitStatusIsErrorNumber = true; }

void CloseAndExit(Ending ending) {
  // Closing writes out what the channels still buffer.
  if (ending == Ending::RaiseOnFailure) {
    CloseAllChannels();
  } else {
    // A channel that fails to close is freed all the same: the nested report
    // goes on closing the others and ends the program itself.
    try {
      CloseAllChannels();
    } catch (const Failure&) {
      FatalReport();
    }
    // A report that waits for a key nobody may press holds no directory: the
    // next job on the list must not meet this one's lock.
    GiveUpLocks();
    KeyPrompt();
  }
  GiveBackConsole();
  RestoreFileSizeAndPipeSignals();
  GiveUpLocks();
  // ErrorNumber is 0 until a failure is raised, and every failure raised is
  // reported: by the trap, or by a fatal report, which sets its own number.
  std::exit(ExitStatusIsErrorNumber ? ErrorNumber : 0);
}
