// The spinner the sort's tests pass to SortRecords: it records every draw
// instead of drawing, and can fail by raising an error, as any draw may.
#pragma once

#include <cstdint>
#include <vector>

#include "sort/sort.h"

extern std::vector<int16_t> SpinnerDraws;  // the phase of every draw, in order
extern bool SpinnerFails;                  // every draw fails with 5 after recording

void RecordSpinnerDraw(int16_t phase);

inline constexpr SpinnerHook RecordingSpinner{RecordSpinnerDraw};
