// NumberText: the sign character, then the digits.
#include <cstdlib>

#include "failure/errors.h"

std::string NumberText(int32_t number) {
  // Widen first, so that the magnitude of the most negative number fits.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(number));
  std::string text(1, number < 0 ? '-' : ' ');
  text += std::to_string(magnitude);
  return text;
}
