// The program's single failure path: every failing operation calls RaiseError
// with an error number, and the error trap of the job driver takes it from there.
#pragma once

#include <cstdint>

#include "failure/state.h"
#include "failure/statements.h"

// What RaiseError throws. Only the driver's error trap catches it; nothing
// else in the program may recover from a failure.
struct Failure {};

// Marks the start of a statement of the job, so that a failure inside it is
// reported with the statement's LineTag and address.
inline void AtStatement(const Statement& statement) { CurrentStatement = statement; }

// Records the failure (ErrorNumber, FailedStatement and, outside the trap,
// ErrorLine) and abandons the running statement. Never returns.
[[noreturn]] void RaiseError(int16_t number);
