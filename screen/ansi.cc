// ECMA-48 control sequences for the screen's terminal.
#include "screen/ansi.h"

#include <string_view>

namespace {

// The sequences the scroll is built from. A hex escape takes every hex digit
// after it, so an ESC before "7" or "8" ends its literal.
// clang-format off
constexpr std::string_view SaveCursor = "\x1b" "7";     // ESC 7
constexpr std::string_view RestoreCursor = "\x1b" "8";  // ESC 8
// clang-format on
constexpr std::string_view EraseRow = "\x1b[2K";    // ESC [ 2 K: the cursor's whole row
constexpr std::string_view ScrollUpOne = "\x1b[S";  // ESC [ S: the region up one row
constexpr std::string_view WholeRegion = "\x1b[r";  // ESC [ r: region the whole terminal

void AppendNumber(OutputBuffer& out, int number) {
  char digits[12];
  size_t at = sizeof digits;
  unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  AppendOutput(out, std::string_view(digits + at, sizeof digits - at));
}

}  // namespace

int AnsiColour(int pcColour) {
  return (pcColour & 2) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

void AppendAttribute(OutputBuffer& out, uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  AppendOutput(out, "\x1b[0;");
  AppendNumber(out, foreground < 8 ? 30 + AnsiColour(foreground) : 90 + AnsiColour(foreground - 8));
  AppendOutput(out, ";");
  AppendNumber(out, 40 + AnsiColour(background));
  if ((attribute & 0x80) != 0) AppendOutput(out, ";5");
  AppendOutput(out, "m");
}

void AppendCursorTo(OutputBuffer& out, int row, int column) {
  AppendOutput(out, "\x1b[");
  AppendNumber(out, row);
  AppendOutput(out, ";");
  AppendNumber(out, column);
  AppendOutput(out, "H");
}

void AppendScrollUp(OutputBuffer& out, int top, int bottom) {
  if (bottom < top) return;
  if (bottom == top) {
    // A region of one row is not a scroll region to the terminal: erase it.
    AppendOutput(out, SaveCursor);
    AppendCursorTo(out, top, 1);
    AppendOutput(out, EraseRow);
    AppendOutput(out, RestoreCursor);
    return;
  }
  // Setting the region homes the cursor, so it is saved around the scroll.
  // ESC [ top ; bottom r sets the region.
  AppendOutput(out, SaveCursor);
  AppendOutput(out, "\x1b[");
  AppendNumber(out, top);
  AppendOutput(out, ";");
  AppendNumber(out, bottom);
  AppendOutput(out, "r");
  AppendOutput(out, ScrollUpOne);
  AppendOutput(out, WholeRegion);
  AppendOutput(out, RestoreCursor);
}
