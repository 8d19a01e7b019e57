// The job driver: one straight line of steps, every failure to the error trap.
#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "failure/trap/trap.h"
#include "job/job.h"

namespace {

// The list file's records, loaded, sorted in place and written back. Fixed
// storage: its first 500 records take no memory, and it is too large for the
// stack.
RecordTable ListRecords;

}  // namespace

void RunJob() {
  // The directories the job holds locked, from the first open to the end.
  DirectoryLocks locks;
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
    const int16_t sortedCount =
        SortListFile(ListFileName, BackupFileName, KeyStart, KeyEnd, ListRecords, locks);

    AtStatement(Stmt::RunCopyBack);
    std::string listEntry = CheckListBeforeCopy(ListFileName, ListRecords, sortedCount, locks);
    RunCommand("COPY FREQ.BAK FREQ.TXT > NUL", locks, listEntry);
    CheckCopyBack(ListFileName, ListRecords, sortedCount, locks);

    AtStatement(Stmt::FinalEnd);
    EndProgram(locks);
  } catch (const Failure&) {
    ErrorTrap(locks);
  }
}

void EndProgram(DirectoryLocks& locks) { CloseAndExit(Ending::RaiseOnFailure, locks); }
