// The list file's line rules, on the 512-byte blocks a reader hands in: where
// a line ends, what of it is kept, and where the usable data ends; and the
// CR LF lines every record is written as. None of it touches a file: the
// channels (records/channel.h) bring the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
inline bool AtEndOfLines(LineBlock& block, BlockReader read);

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
inline bool TakeLine(LineBlock& block, BlockReader read, LineText& line);

// ---- The usual line and the usual look ahead, in few steps where they are called ----

// The look ahead where the block holds the next byte and it is no Ctrl-Z; the
// rest is AtEndOfLinesNear's.
bool AtEndOfLinesNear(LineBlock& block, BlockReader read);
inline bool AtEndOfLines(LineBlock& block, BlockReader read) {
  if (!block.AtEnd && block.Position < block.Count && block.Bytes[block.Position] != 0x1A) {
    return false;
  }
  return AtEndOfLinesNear(block, read);
}

// A high bit in each byte of `word` below 0x1B, where NUL, LF, CR and Ctrl-Z
// lie; a borrow can flag a byte above a true one too, never one below it.
constexpr uint64_t LowBytes(uint64_t word) {
  constexpr uint64_t Ones = 0x0101010101010101u;
  constexpr uint64_t Highs = 0x8080808080808080u;
  return (word - 0x1B * Ones) & ~word & Highs;
}

// Whether the 78 bytes at `at` hold a byte below 0x1B: LowBytes over all ten
// words at once (the last one overlapping the ninth).
inline bool AnyLowByteInRecord(const unsigned char* at) {
  static_assert(RecordLength > 64 && RecordLength <= 80);
  uint64_t low = 0;
  for (int offset = 0; offset <= 64; offset += 8) {
    uint64_t word;
    std::memcpy(&word, at + offset, sizeof word);
    low |= LowBytes(word);
  }
  uint64_t last;
  std::memcpy(&last, at + RecordLength - 8, sizeof last);
  return (low | LowBytes(last)) != 0;
}

// The length of the usual line from the block's position on, its line end
// included: 78 characters without a byte below 0x1B, then CR LF or LF; 0 when
// the block does not hold such a line.
inline int UsualLineHeld(const LineBlock& block) {
  const int held = block.Count - block.Position;
  if (block.AtEnd || held <= RecordLength) return 0;
  const unsigned char* at = block.Bytes + block.Position;
  const unsigned char* end = at + RecordLength;
  int endSize = 0;
  if (held >= RecordLength + 2 && end[0] == '\r' && end[1] == '\n') {
    endSize = 2;
  } else if (end[0] == '\n') {
    endSize = 1;
  }
  return endSize != 0 && !AnyLowByteInRecord(at) ? RecordLength + endSize : 0;
}

// TakeLine for every line but the usual one.
bool TakeOtherLine(LineBlock& block, BlockReader read, LineText& line);
inline bool TakeLine(LineBlock& block, BlockReader read, LineText& line) {
  line.TextCut = false;
  ++block.LinesBegun;
  if (const int usual = UsualLineHeld(block); usual != 0) {
    std::memcpy(line.Text, block.Bytes + block.Position, RecordLength);
    line.Length = RecordLength;
    block.Position += usual;
    return true;
  }
  line.Length = 0;
  return TakeOtherLine(block, read, line);
}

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
