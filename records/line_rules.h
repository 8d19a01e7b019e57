// The list file's line rules, on the 512-byte blocks a reader hands in: where
// a line ends, what of it is kept, and where the usable data ends; and the
// CR LF lines every record is written as. None of it touches a file: the
// channels (records/channel.h) bring the blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/record.h"

inline constexpr int LineBlockSize = 512;

// How every record is written: its text, then CR LF.
inline constexpr char LineEnd[] = {'\r', '\n'};
inline constexpr size_t LineEndSize = sizeof LineEnd;

// The block being read and how far it is taken.
struct LineBlock {
  int Source = -1;  // what the reader reads from (a channel's descriptor)
  unsigned char Bytes[LineBlockSize];
  int Count = 0;       // bytes the block holds
  int Position = 0;    // the next byte to take
  bool AtEnd = false;  // the end of the usable data was met
  // The lines begun, and where a Ctrl-Z ended the data: in the line last
  // begun, or (right after a line end) in the next; 0 for none met.
  int32_t LinesBegun = 0;
  int32_t CtrlZLine = 0;
  bool CtrlZChecked = false;  // what follows the Ctrl-Z was looked at
  // What the reader's reads gave in all, and whether one found the physical
  // end: the reader keeps these.
  uint64_t BytesRead = 0;
  bool MetFileEnd = false;
};

// Puts the next bytes of `block`'s source into its Bytes, at most
// LineBlockSize, and gives their count: 0 at the physical end. A failure is
// the reader's to raise.
using BlockReader = size_t (*)(LineBlock& block);

// True when no usable byte remains: the physical end or a Ctrl-Z. Looks one
// byte ahead without taking it.
bool AtEndOfLines(LineBlock& block, BlockReader read);

// After the data ended at a Ctrl-Z (CtrlZLine): reads the rest of the source
// and tells whether it holds only the padding old tools left (Ctrl-Z, NUL, CR,
// LF, TAB, blank). Anything else would be entries dropped unseen.
bool OnlyPaddingAfterCtrlZ(LineBlock& block, BlockReader read);

// Takes the next line into `line`: its first RecordLength characters; the rest
// of a longer line is taken and dropped. A CR LF, an LF and a CR each end a
// line (an LF then a CR are two line ends, with an empty line between them);
// NULs are dropped, also between a CR and its LF; a Ctrl-Z or the physical end
// ends the data and the last line. So no line holds a CR or an LF. TextCut
// tells whether what was dropped held more than blanks. False, with nothing
// taken, when no usable byte is left.
bool TakeLine(LineBlock& block, BlockReader read, LineText& line);

// Whether a byte stream, handed in pieces of any size, is `count` records,
// each as one line of its 78 characters and CR LF, and nothing after them.
struct LinesMatch {
  const Record* Records = nullptr;  // the records the stream must hold, in order
  int32_t Count = 0;
  int32_t Next = 0;  // the record the next byte must belong to, from 0
  size_t At = 0;     // and its place in that record's line
  bool Differs = false;
};

// Takes the next `size` bytes of the stream into `match`.
void MatchLines(LinesMatch& match, const char* bytes, size_t size);

// After the stream's last piece: whether it held just the records as lines.
bool MatchedAllLines(const LinesMatch& match);
