// A DrawSpinner for the sort's tests: it records every call instead of drawing,
// and can fail as on a screen too narrow for the spinner. Linked in place of
// the screen's own DrawSpinner.
#pragma once

#include <cstdint>
#include <vector>

extern std::vector<int16_t> SpinnerDraws;  // the phase of every call, in order
extern bool SpinnerFails;                  // every call fails with 5 after recording
