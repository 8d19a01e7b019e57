// What a run may write to standard error: its warnings, one line for each
// report, and command.com's reason for a refused copy; checked against the
// report on standard output.
#pragma once

#include <string>

// "" when `errors` holds only such lines, each ended by LF, with a line
// "freqsort: error N in line L: ..." first among the failures for the trap's
// report of N in line L in `output`, and none where `output` holds no report;
// each line says what failed or why, not only the number's message;
// else what is wrong.
std::string TraceProblem(const std::string& errors, const std::string& output);
