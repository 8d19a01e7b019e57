// File names: compared without regard to case, and taken apart.
#include "platform/names.h"

#include <cctype>

namespace {

// Without the cast to unsigned char, a byte above 127 could reach tolower as a negative int, which
// is undefined.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // For "a/", slash + 1 equals the size, which substr still accepts, giving "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
