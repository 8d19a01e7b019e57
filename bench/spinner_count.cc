// A DrawSpinner for the benchmarks: it counts the draws and draws nothing, so
// that the sort's own time is measured.
#include <cstdint>

#include "screen/screen.h"

int64_t SpinnerDrawCount = 0;

void DrawSpinner(int16_t) { ++SpinnerDrawCount; }
