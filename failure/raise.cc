// The program-wide error state, RaiseError and the failure reserve.
#include "failure/raise.h"

#include <cstdlib>
#include <new>

#include "failure/detail.h"
#include "failure/state.h"

int16_t ErrorNumber = 0;
uint16_t ErrorLine = 0;
bool InErrorTrap = false;
Statement CurrentStatement = Stmt::None;
Statement FailedStatement = Stmt::None;

namespace {

// Enough for what a failure needs once the memory has run out: the exceptions
// in flight and the trap's three texts. Small enough to stay in the
// allocator's own heap, where the next small allocations find it again.
constexpr size_t FailureReserveSize = 16 * 1024;

void* FailureReserve = nullptr;

// operator new found no memory: the reserve goes back first, so that the
// std::bad_alloc and the failure it becomes can be thrown.
void NoMemoryForNew() {
  ReleaseFailureReserve();
  throw std::bad_alloc();
}

}  // namespace

void ResetErrorState() {
  ErrorNumber = 0;
  ErrorLine = 0;
  InErrorTrap = false;
  CurrentStatement = FailedStatement = Stmt::None;
  ResetTrace();
}

bool TakeFailureReserve() {
  if (FailureReserve == nullptr) FailureReserve = std::malloc(FailureReserveSize);
  if (FailureReserve == nullptr) return false;
  std::set_new_handler(NoMemoryForNew);
  return true;
}

void ReleaseFailureReserve() {
  std::free(FailureReserve);
  FailureReserve = nullptr;
}

void RaiseError(int16_t number) {
  ReleaseFailureReserve();
  ErrorNumber = number;
  FailedStatement = CurrentStatement;
  // The first failure is the trap's; it keeps its ErrorLine. A failure while
  // the trap runs goes to the fatal report, which names the statement itself.
  if (!InErrorTrap) {
    ErrorLine = CurrentStatement.LineTag;
    InErrorTrap = true;
  }
  FileFailure(number, CurrentStatement.LineTag);
  throw Failure{};
}
