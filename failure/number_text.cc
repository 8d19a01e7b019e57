// NumberText: the sign character, then the digits.
#include <cstdlib>

#include "failure/errors.h"

size_t WriteNumberText(int32_t number, char* text) {
  // Widen first, so that the magnitude of the most negative number fits.
  auto magnitude = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(number)));
  char digits[NumberTextSize];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  text[length++] = number < 0 ? '-' : ' ';
  while (count > 0) text[length++] = digits[--count];
  return length;
}

std::string NumberText(int32_t number) {
  char text[NumberTextSize];
  return std::string(text, WriteNumberText(number, text));
}
