// The program-wide error state and RaiseError.
#include "failure/raise.h"
#include "failure/state.h"

int16_t ErrorNumber = 0;
uint16_t ErrorLine = 0;
bool InErrorTrap = false;
Statement CurrentStatement = Stmt::None;
Statement FailedStatement = Stmt::None;

void ResetErrorState() {
  ErrorNumber = 0;
  ErrorLine = 0;
  InErrorTrap = false;
  CurrentStatement = FailedStatement = Stmt::None;
}

void RaiseError(int16_t number) {
  ErrorNumber = number;
  FailedStatement = CurrentStatement;
  // The first failure is the trap's; it keeps its ErrorLine. A failure while
  // the trap runs goes to the fatal report, which names the statement itself.
  if (!InErrorTrap) {
    ErrorLine = CurrentStatement.LineTag;
    InErrorTrap = true;
  }
  throw Failure{};
}
