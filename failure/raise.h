// The program's single failure path: every failing operation calls RaiseError
// with an error number, and the error trap of the job driver takes it from there.
#pragma once

#include <cstdint>
#include <new>

#include "failure/state.h"
#include "failure/statements.h"

// What RaiseError throws. The job driver's trap catches it (RunJob, into
// ErrorTrap); a failure inside the trap is caught there for the fatal report,
// and one while CloseAndExit closes after that report for a report of its own
// (failure/trap/). Nothing else in the program catches it or recovers from a
// failure.
struct Failure {};

// Marks the start of a statement of the job, so that a failure inside it is
// reported with the statement's LineTag and address.
inline void AtStatement(const Statement& statement) { CurrentStatement = statement; }

// Records the failure (ErrorNumber, FailedStatement and, outside the trap,
// ErrorLine) and abandons the running statement, first giving back the
// failure reserve. Never returns.
[[noreturn]] void RaiseError(int16_t number);

// The failure reserve: a little memory set aside at the start, so that a
// failure can still be raised and reported when the program's memory has run
// out (raising and the trap's texts take memory of their own). Taking it also
// makes a failed operator new give it back before it throws std::bad_alloc.
// False when even that little memory is not there: then no failure could be
// reported, and the program must not start its work.
bool TakeFailureReserve();

// Gives the reserve back to the allocator, once; RaiseError does it itself.
void ReleaseFailureReserve();

// Runs `take`, a part of a statement that takes memory, and gives its result.
// When the memory is not there (std::bad_alloc) the statement fails with
// `number` in its place: 7 (Out of memory), or 14 (Out of string space) for a
// text being built.
template <typename Take>
decltype(auto) WithMemory(int16_t number, Take&& take) {
  try {
    return take();
  } catch (const std::bad_alloc&) {
    RaiseError(number);
  }
}
