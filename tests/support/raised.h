// Runs an operation of the program in a test and tells which error it raised.
#pragma once

#include <cstdint>

#include "failure/raise.h"
#include "failure/state.h"

// The error number `action` raised, or 0 when it raised none. Each call starts
// with the error state of a fresh run, as the first failure of a job would.
template <typename Action>
int16_t RaisedBy(Action action) {
  ResetErrorState();
  try {
    action();
  } catch (const Failure&) {
    return ErrorNumber;
  }
  return 0;
}
