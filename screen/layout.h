// The fixed layout of the screen while sorting.
#pragma once

#include <cstdint>

namespace Layout {
inline constexpr const char* TitleText = "The Quorvale Sort Program v1.0";
inline constexpr int16_t TitleRow = 3, TitleColumn = 20, TitleForeground = 10;
inline constexpr const char* StatusText = "SORTING";
inline constexpr int16_t StatusRow = 8, StatusColumn = 39, StatusForeground = 14;
inline constexpr int16_t SpinnerRow = 10, SpinnerColumn = 42, SpinnerForeground = 13;
inline constexpr int16_t Black = 0;
}  // namespace Layout
