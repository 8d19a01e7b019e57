// The program-wide error state and RaiseError.
#include "failure/raise.h"

int16_t ErrorNumber = 0;
uint16_t ErrorLine = 0;
bool InErrorTrap = false;
Statement CurrentStatement = Stmt::None;
Statement FailedStatement = Stmt::None;

void RaiseError(int16_t number) {
  ErrorNumber = number;
  FailedStatement = CurrentStatement;
  // A failure inside the trap keeps the ErrorLine of the first one; the fatal
  // report names the failing statement itself.
  if (!InErrorTrap) ErrorLine = CurrentStatement.LineTag;
  throw Failure{};
}
