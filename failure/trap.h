// The error trap of the job driver and the fatal report for failures inside it.
#pragma once

// Prints the three-line report of ErrorNumber and ErrorLine at the cursor in the
// current colours and ends the program through EndProgram. A failure while it
// runs goes to the fatal report. Never returns.
[[noreturn]] void ErrorTrap();

// Writes the fixed-form report of the pending failure to standard output and
// ends the program as EndProgram does, with the key prompt when standard input
// and output are both the terminal. Never returns.
[[noreturn]] void FatalReport();
