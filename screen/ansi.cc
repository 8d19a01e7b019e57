// ECMA-48 control sequences for the screen's terminal.
#include "screen/ansi.h"

namespace {

void AppendNumber(std::string& out, int number) {
  char digits[12];
  int count = 0;
  unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out += digits[--count];
}

}  // namespace

int AnsiColour(int pcColour) {
  return (pcColour & 2) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

void AppendAttribute(std::string& out, uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, foreground < 8 ? 30 + AnsiColour(foreground) : 90 + AnsiColour(foreground - 8));
  out += ';';
  AppendNumber(out, 40 + AnsiColour(background));
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void AppendScrollUp(std::string& out, int top, int bottom) {
  if (bottom < top) return;
  if (bottom == top) {
    // A region of one row is not a scroll region to the terminal: erase it.
    out +=
        "\x1b"
        "7";
    AppendCursorTo(out, top, 1);
    out +=
        "\x1b[2K\x1b"
        "8";
    return;
  }
  // Setting the region homes the cursor, so it is saved around the scroll.
  out +=
      "\x1b"
      "7\x1b[";
  AppendNumber(out, top);
  out += ';';
  AppendNumber(out, bottom);
  out +=
      "r\x1b[S\x1b[r\x1b"
      "8";
}
