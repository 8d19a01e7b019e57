// ECMA-48 (ANSI) control sequences that show the screen on a terminal.
#pragma once

#include <cstdint>

#include "screen/output.h"

// The terminal's colour number of a PC colour 0..7: bits 0 and 2 swapped
// (PC 1 blue is ANSI 4 blue, PC 4 red is ANSI 1 red).
int AnsiColour(int pcColour);

// SGR that draws in `attribute` (bits 0-3 foreground, 4-6 background, 7
// blink): reset first, then the foreground (30+ or, for 8..15, 90+), the
// background (40+) and blink (5).
void AppendAttribute(OutputBuffer& out, uint8_t attribute);

// CUP to a terminal row and column, counted from 1.
void AppendCursorTo(OutputBuffer& out, int row, int column);

// The text window rows `top` to `bottom` of the terminal moved up by one row,
// the new bottom row erased in the drawing colours; the cursor and the scroll
// region are as before.
void AppendScrollUp(OutputBuffer& out, int top, int bottom);
