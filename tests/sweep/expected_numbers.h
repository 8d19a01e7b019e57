// The number a failed call of freqsort must give, as the manual's DIAGNOSTICS
// promise it: the errno table of the file services, and each step's calls with
// what the failure of each gives there.
#pragma once

#include <set>
#include <string>

#include "tests/support/fault_inject.h"

// The columns of the errno table: the file operation that met the errno.
enum class FileColumn { OpenRead, OpenWrite, Read, Write, Close };

// The number `errnoName` (EIO, ENOSPC, ...) gives in `column`.
int FileErrorNumber(const std::string& errnoName, FileColumn column);

// What the error trap must report.
struct ExpectedReport {
  int Number = 0;   // 0: the failed calls raise nothing in the statement tagged `line`
  int Or = 0;       // another number it may give, where two steps of one line make that call
  std::string Why;  // which failed call gives it, or why none can
};

// The number that freqsort's failed calls, as the injector reported them in
// `sorter`, give in the statement tagged `line`. `persistent`: every counted
// call from the first failed one on failed. `backupThere`: freq.bak existed
// before the step opened it. `interpreterRan`: the copy-back's interpreter
// started, so that a failure in line 3 is one of the check after it.
ExpectedReport ExpectedNumber(int line, const FaultReportLine& sorter, bool persistent,
                              bool backupThere, bool interpreterRan);

// The numbers the trap's own closing may meet under a persistent fault of
// `errnoName`: a failed cut or write-out, a failed close, a short count.
std::set<int> ExpectedFatalNumbers(const std::string& errnoName, bool shortCount);
