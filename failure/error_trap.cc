// The error trap: the three-line report, then the end.
#include <string>

#include "failure/errors.h"
#include "failure/raise.h"
#include "failure/trap.h"
#include "screen/screen.h"

void ErrorTrap() {
  try {
    // All three texts are built before the first is printed.
    AtStatement(Stmt::BuildReport);
    const std::string first = "We Have Encountered an ERROR # " + NumberText(ErrorNumber);
    const std::string second = "IN Line # " + NumberText(static_cast<int32_t>(ErrorLine));
    const std::string third = "PLEASE REPORT THESE TO YOUR SYSOP!";

    AtStatement(Stmt::PrintReport);
    PrintLine(first);
    PrintLine(second);
    PrintLine(third);

    AtStatement(Stmt::TrapEnd);
    CloseAndExit(Ending::Plain);
  } catch (const Failure&) {
    FatalReport();
  }
}
