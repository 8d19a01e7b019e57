// The job driver: one straight line of steps, every failure to the error trap.
#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "failure/trap/trap.h"
#include "job/job.h"

void RunJob() {
  // Without the memory a failure needs to be reported, none could be: the job
  // does not begin.
  if (!TakeFailureReserve()) ReportBeforeArming(Err::OutOfMemory);

  // Arming the trap: every failure from here on unwinds to it.
  try {
    AtStatement(Stmt::SetNames);
    FailureReason("no memory left to build the file names");
    const std::string ListFileName =
        WithMemory(Err::OutOfStringSpace, [] { return std::string("freq.txt"); });
    const std::string BackupFileName =
        WithMemory(Err::OutOfStringSpace, [] { return std::string("freq.bak"); });
    ForgetFailure();
    const int16_t KeyStart = 69;
    const int16_t KeyEnd = 78;
    SortListFile(ListFileName, BackupFileName, KeyStart, KeyEnd);

    AtStatement(Stmt::RunCopyBack);
    RunCommand("COPY FREQ.BAK FREQ.TXT > NUL");
    CheckCopyBack(ListFileName);

    AtStatement(Stmt::FinalEnd);
    EndProgram();
  } catch (const Failure&) {
    ErrorTrap();
  }
}

void EndProgram() { CloseAndExit(Ending::RaiseOnFailure); }
