// The program-wide error state of the failure path, alive for the whole run.
#pragma once

#include <cstdint>

#include "failure/statements.h"

extern int16_t ErrorNumber;         // the number of the failure being handled
extern uint16_t ErrorLine;          // the LineTag of the statement that failed
extern bool InErrorTrap;            // set once the trap has taken a failure
extern Statement CurrentStatement;  // the statement now running
extern Statement FailedStatement;   // the statement whose operation failed last

// ---- For the tests only: the program itself never calls these. ----

// Puts the error state back as a run starts (no failure, no statement, the
// trap not taken), for the tests that meet many failures in one process.
void ResetErrorState();
