// File names without regard to case, as the program's users expect of them.
#pragma once

#include <string>
#include <string_view>

// The host path that `path` names. Each component is the entry of that exact
// name when it exists, else the single entry of its directory whose name matches
// without regard to ASCII case; when there is none (or more than one), the
// component stays as written, so that opening it fails or creates it as written.
// A directory on the way that cannot be listed leaves its component as written
// too, and puts the errno of the listing into `error` (0 when every listing
// worked): the caller must then not open the path, which might create a second
// file beside one whose name differs only in case.
std::string ResolvePath(std::string_view path, int* error = nullptr);

// Whether two names are equal without regard to ASCII case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The directory part of a path as written: "." when it has none, "/" for a
// name in the root.
std::string DirectoryOf(const std::string& path);

// The last component of a path as written: what follows its last slash, the
// whole path when it has none ("" when it ends in a slash).
std::string BaseNameOf(const std::string& path);
