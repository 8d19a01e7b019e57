// The list file's line rules on blocks: the scan for the low bytes, the usual
// line in a few steps, the byte-by-byte rules for every other, and the match
// of a stream against records written as CR LF lines.
#include "records/line_rules.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr unsigned char Nul = 0x00;
constexpr unsigned char Lf = 0x0A;
constexpr unsigned char Cr = 0x0D;
constexpr unsigned char CtrlZ = 0x1A;

static_assert(LineEnd[0] == Cr && LineEnd[1] == Lf);

// The data ends at a Ctrl-Z: in the line being taken (`inLine`), or at the
// start of the next one.
void MetCtrlZ(LineBlock& file, bool inLine) {
  file.AtEnd = true;
  file.CtrlZLine = inLine ? file.LinesBegun : file.LinesBegun + 1;
}

// Refills the used-up block with one read; false at the physical end.
bool Refill(LineBlock& file, BlockReader read) {
  file.Count = static_cast<int>(read(file));
  file.Position = 0;
  return file.Count > 0;
}

// The next usable byte into `byte`; false, with the end flag set, at the physical
// end of the file or a Ctrl-Z. A byte taken here can be put back by stepping
// Position back one: it is still in the buffer, also as the first of a fresh fill.
bool NextByte(LineBlock& file, BlockReader read, unsigned char& byte) {
  if (file.AtEnd) return false;
  if (file.Position == file.Count && !Refill(file, read)) {
    file.AtEnd = true;
    return false;
  }
  byte = file.Bytes[file.Position++];
  if (byte == CtrlZ) {
    MetCtrlZ(file, false);
    return false;
  }
  return true;
}

bool IsSpecial(unsigned char byte) {
  return byte == Nul || byte == Lf || byte == Cr || byte == CtrlZ;
}

// A high bit in each byte of `word` below 0x1B, where every special byte lies;
// a borrow can flag a byte above a true one too.
constexpr uint64_t LowBytes(uint64_t word) {
  constexpr uint64_t Ones = 0x0101010101010101u;
  constexpr uint64_t Highs = 0x8080808080808080u;
  return (word - 0x1B * Ones) & ~word & Highs;
}

// The first NUL, LF, CR or Ctrl-Z in [from, to), or `to`. Eight bytes at a time:
// all four lie below 0x1B, and a byte of the word below 0x1B gives a high bit in
// `low`. A borrow can flag a byte above a true one as well, never one below it,
// so the lowest flag is exact; a TAB or another control byte there is stepped over.
const unsigned char* FindSpecial(const unsigned char* from, const unsigned char* to) {
  while (to - from >= 8) {
    uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const uint64_t low = LowBytes(word);
    if (low == 0) {
      from += sizeof word;
      continue;
    }
    const unsigned char* hit = from + std::countr_zero(low) / 8;
    if (IsSpecial(*hit)) return hit;
    from = hit + 1;
  }
  while (from < to && !IsSpecial(*from)) ++from;
  return from;
}

// Whether the 78 bytes at `at` hold a NUL, LF, CR or Ctrl-Z, or any other byte
// below 0x1B: the test of FindSpecial over all ten words at once (the last one
// overlapping the ninth), exact for whether such a byte is there at all.
bool AnyLowByteInRecord(const unsigned char* at) {
  static_assert(RecordLength > 64 && RecordLength <= 80);
  uint64_t low = 0;
  for (int offset = 0; offset <= 64; offset += 8) {
    uint64_t word;
    std::memcpy(&word, at + offset, sizeof word);
    low |= LowBytes(word);
  }
  uint64_t last;
  std::memcpy(&last, at + RecordLength - 8, sizeof last);
  low |= LowBytes(last);
  return low != 0;
}

// The length of the line end at `at`, where `held` bytes are in the buffer,
// when it is a CR LF or an LF; else 0 (a lone CR, one whose LF is not in the
// buffer yet, or no line end: the byte rules take those).
int UsualLineEnd(const unsigned char* at, int held) {
  if (held >= 2 && at[0] == Cr && at[1] == Lf) return 2;
  if (held >= 1 && at[0] == Lf) return 1;
  return 0;
}

// The length of the usual line from the buffer's position on, its line end
// included: 78 characters without a NUL, LF, CR or Ctrl-Z, then CR LF or LF.
// 0 when the buffer does not hold such a line.
int UsualLineHeld(const LineBlock& file) {
  const int held = file.Count - file.Position;
  if (file.AtEnd || held <= RecordLength) return 0;
  const unsigned char* at = file.Bytes + file.Position;
  const int end = UsualLineEnd(at + RecordLength, held - RecordLength);
  return end != 0 && !AnyLowByteInRecord(at) ? RecordLength + end : 0;
}

// The usual line when the block ends inside its characters: they are kept up
// to there, as the byte rules keep them, and the rest is taken from the
// refilled buffer. False for any other line: then `line` holds what was taken
// of it, the buffer stands at the first byte not taken, and the byte rules go
// on from there.
bool TakeLineAcrossBlocks(LineBlock& file, BlockReader read, LineText& line) {
  const unsigned char* at = file.Bytes + file.Position;
  const int held = file.Count - file.Position;
  if (held > RecordLength || FindSpecial(at, at + held) != at + held) return false;
  std::memcpy(line.Text, at, static_cast<size_t>(held));
  line.Length = static_cast<int16_t>(held);
  file.Position = file.Count;
  if (!Refill(file, read)) {
    file.AtEnd = true;
    return false;
  }
  const int rest = RecordLength - held;
  if (file.Count <= rest) return false;
  const int end = UsualLineEnd(file.Bytes + rest, file.Count - rest);
  if (end == 0 || FindSpecial(file.Bytes, file.Bytes + rest) != file.Bytes + rest) return false;
  std::memcpy(line.Text + held, file.Bytes, static_cast<size_t>(rest));
  line.Length = RecordLength;
  file.Position = rest + end;
  return true;
}

void Keep(LineText& line, const unsigned char* bytes, size_t count) {
  const size_t taken = std::min(count, static_cast<size_t>(RecordLength - line.Length));
  std::memcpy(line.Text + line.Length, bytes, taken);
  line.Length = static_cast<int16_t>(line.Length + taken);
  // What is dropped is told of where it holds more than blanks.
  if (!line.TextCut && taken < count) {
    line.TextCut =
        std::any_of(bytes + taken, bytes + count, [](unsigned char b) { return b != ' '; });
  }
}

// The padding old tools left after a Ctrl-Z: more Ctrl-Z, NUL, CR, LF, TAB, blanks.
bool IsPadding(unsigned char byte) {
  return byte == CtrlZ || byte == Nul || byte == Cr || byte == Lf || byte == '\t' || byte == ' ';
}

// After a CR that ends a line: the NULs right after it are dropped, and an LF
// after them belongs to the line end; any other byte is put back for the next
// line.
void TakeLfOfLineEnd(LineBlock& file, BlockReader read) {
  unsigned char next;
  while (NextByte(file, read, next)) {
    if (next == Lf) return;
    if (next != Nul) {
      --file.Position;
      return;
    }
  }
}

// The rest of a line by the byte rules, from the buffer's position on, after
// what `line` holds of it. Kept out of ReadTextLine, whose usual line then takes
// few steps.
[[gnu::noinline]] void ReadByTheByteRules(LineBlock& file, BlockReader read, LineText& line) {
  while (!file.AtEnd) {
    if (file.Position == file.Count && !Refill(file, read)) {
      file.AtEnd = true;
      break;
    }
    // Take the run of plain characters up to the next special byte in one go.
    const unsigned char* run = file.Bytes + file.Position;
    const unsigned char* special = FindSpecial(run, file.Bytes + file.Count);
    Keep(line, run, static_cast<size_t>(special - run));
    file.Position = static_cast<int>(special - file.Bytes);
    if (file.Position == file.Count) continue;
    const unsigned char found = *special;  // the block may be refilled below
    ++file.Position;

    switch (found) {
      case Nul:  // dropped
        break;
      case CtrlZ:  // the usable data ends before it
        MetCtrlZ(file, true);
        break;
      case Cr: TakeLfOfLineEnd(file, read); return;
      default:  // LF
        return;
    }
  }
}

}  // namespace

bool AtEndOfLines(LineBlock& file, BlockReader read) {
  if (!file.AtEnd && file.Position < file.Count && file.Bytes[file.Position] != CtrlZ) {
    return false;
  }
  unsigned char byte;
  if (!NextByte(file, read, byte)) return true;
  --file.Position;
  return false;
}

bool OnlyPaddingAfterCtrlZ(LineBlock& file, BlockReader read) {
  file.CtrlZChecked = true;
  for (;;) {
    if (!std::all_of(file.Bytes + file.Position, file.Bytes + file.Count, IsPadding)) return false;
    file.Position = file.Count;
    if (!Refill(file, read)) return true;
  }
}

bool TakeLine(LineBlock& file, BlockReader read, LineText& line) {
  line.Length = 0;
  line.TextCut = false;
  ++file.LinesBegun;
  if (const int usual = UsualLineHeld(file); usual != 0) {
    std::memcpy(line.Text, file.Bytes + file.Position, RecordLength);
    line.Length = RecordLength;
    file.Position += usual;
    return true;
  }
  unsigned char byte;
  if (!NextByte(file, read, byte)) return false;
  --file.Position;  // the byte rules take it again
  if (!TakeLineAcrossBlocks(file, read, line)) ReadByTheByteRules(file, read, line);
  return true;
}

void MatchLines(LinesMatch& match, const char* bytes, size_t size) {
  constexpr size_t LineSize = RecordLength + LineEndSize;
  for (size_t taken = 0; taken < size && !match.Differs;) {
    if (match.Next == match.Count) {  // bytes after the last line
      match.Differs = true;
      return;
    }
    const char* text = match.Records[match.Next].Text;
    const char* at = bytes + taken;
    if (match.At == 0 && size - taken >= LineSize) {
      // A whole line in the piece, as nearly every one is.
      match.Differs = std::memcmp(at, text, RecordLength) != 0 ||
                      std::memcmp(at + RecordLength, LineEnd, LineEndSize) != 0;
      taken += LineSize;
      ++match.Next;
      continue;
    }
    // A line across the end of the piece: a byte at a time.
    const char expected =
        match.At < RecordLength ? text[match.At] : LineEnd[match.At - RecordLength];
    match.Differs = *at != expected;
    ++taken;
    if (++match.At == LineSize) {
      match.At = 0;
      ++match.Next;
    }
  }
}

bool MatchedAllLines(const LinesMatch& match) {
  return !match.Differs && match.Next == match.Count && match.At == 0;
}
