// The list file's line rules on blocks: the scan for the low bytes, the
// byte-by-byte rules for every line but the usual one (line_rules.h takes that
// one in a few steps where it is called), and the match of a stream against
// records written as CR LF lines.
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

// The length of the line end at `at`, where `held` bytes are in the buffer,
// when it is a CR LF or an LF; else 0 (a lone CR, one whose LF is not in the
// buffer yet, or no line end: the byte rules take those).
int UsualLineEnd(const unsigned char* at, int held) {
  if (held >= 2 && at[0] == Cr && at[1] == Lf) return 2;
  if (held >= 1 && at[0] == Lf) return 1;
  return 0;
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

// Sixteen bytes worked on at once.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 Bytes16At(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Whether the 80 bytes at `at` are `text`'s 78 characters and CR LF: five
// pieces of sixteen compared at once (the last one overlapping the fourth),
// then the line end.
bool SameLine(const char* at, const char* text) {
  static_assert(RecordLength > 64 && RecordLength <= 80);
  Bytes16 differ = Bytes16At(at) ^ Bytes16At(text);
  for (int offset = 16; offset < 64; offset += 16) {
    differ |= Bytes16At(at + offset) ^ Bytes16At(text + offset);
  }
  differ |= Bytes16At(at + RecordLength - 16) ^ Bytes16At(text + RecordLength - 16);
  uint64_t halves[2];
  std::memcpy(halves, &differ, sizeof halves);
  return (halves[0] | halves[1]) == 0 && at[RecordLength] == LineEnd[0] &&
         at[RecordLength + 1] == LineEnd[1];
}

}  // namespace

bool AtEndOfLinesNear(LineBlock& file, BlockReader read) {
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

bool TakeOtherLine(LineBlock& file, BlockReader read, LineText& line) {
  unsigned char byte;
  if (!NextByte(file, read, byte)) return false;
  --file.Position;  // the byte rules take it again
  if (!TakeLineAcrossBlocks(file, read, line)) ReadByTheByteRules(file, read, line);
  return true;
}

void MatchLines(LinesMatch& match, const char* bytes, size_t size) {
  constexpr size_t LineSize = RecordLength + LineEndSize;
  // Worked on in locals: the bytes may alias `match`, which would then be
  // read and written back at every step.
  const Record* const records = match.Records;
  const int32_t count = match.Count;
  int32_t next = match.Next;
  size_t lineAt = match.At;
  bool differs = match.Differs;
  for (size_t taken = 0; taken < size && !differs;) {
    if (next == count) {  // bytes after the last line
      differs = true;
      break;
    }
    if (lineAt == 0 && size - taken >= LineSize) {
      // Whole lines in the piece, as nearly every one is: as many as the piece
      // and the records hold, in one run.
      const size_t run = std::min((size - taken) / LineSize, static_cast<size_t>(count - next));
      for (size_t line = 0; line < run && !differs; ++line) {
        differs = !SameLine(bytes + taken, records[next].Text);
        taken += LineSize;
        ++next;
      }
      continue;
    }
    // A line across the end of the piece: a byte at a time.
    const char* text = records[next].Text;
    const char expected = lineAt < RecordLength ? text[lineAt] : LineEnd[lineAt - RecordLength];
    differs = bytes[taken] != expected;
    ++taken;
    if (++lineAt == LineSize) {
      lineAt = 0;
      ++next;
    }
  }
  match.Next = next;
  match.At = lineAt;
  match.Differs = differs;
}

bool MatchedAllLines(const LinesMatch& match) {
  return !match.Differs && match.Next == match.Count && match.At == 0;
}
