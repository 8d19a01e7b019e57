// File names: compared without regard to case, as the program's users
// expect of them, and taken apart.
#pragma once

#include <string>
#include <string_view>

// Whether two names are equal without regard to ASCII case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The last component of a path as written: what follows its last slash, the
// whole path when it has none ("" when it ends in a slash).
std::string BaseNameOf(const std::string& path);
