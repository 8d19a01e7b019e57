// The detail lines after the reports and the warnings of the run, in fixed
// storage: texts escaped where they are taken, lines built where they are written.
#include "failure/detail.h"

#include <algorithm>
#include <cstring>

#include "failure/errors.h"

// Subject and Reason hold the one failure being described. The Failure... functions fill them,
// FileFailure turns them into a finished line in Filed and empties them, so a name never carries
// over to the next failure. Cut lines and leftover temporaries collect in tables of their own,
// each with a count that may stop short of or run past the table's end. ForEachTraceLine changes
// none of this: it puts the warnings together from the tables, then passes on the filed lines. The
// state is global and has no locking.
int32_t KeyLine = 0;
// Only a view: the key's characters must outlive every KeyFailure that may name them.
std::string_view KeyText;

namespace {

// A text of fixed room; what does not fit is dropped.
template <size_t Room>
struct Text {
  char Bytes[Room];
  size_t Length = 0;
  std::string_view View() const { return std::string_view(Bytes, Length); }
  void Add(std::string_view text) {
    const size_t taken = std::min(text.size(), Room - Length);
    std::memcpy(Bytes + Length, text.data(), taken);
    Length += taken;
  }
};

// A path longer than this (escaped) keeps its start and its end.
constexpr size_t LongestPath = 200;
constexpr size_t PathStart = 60;
// 137: start, three dots and end together come to LongestPath.
constexpr size_t PathEnd = LongestPath - PathStart - 3;

bool Plain(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }
size_t EscapedSize(unsigned char byte) { return Plain(byte) ? 1 : 4; }

template <size_t Room>
void AddEscaped(Text<Room>& to, std::string_view text) {
  AddEscapedText(to.Bytes, Room, to.Length, text);
}

// A path escaped, its middle left out ("...") when it is long.
template <size_t Room>
void AddPath(Text<Room>& to, std::string_view path) {
  // Sizes are counted as escaped, so a control byte weighs four. A path of 250 plain characters
  // keeps its first 60 and its last 137 (tail stops at 113), 200 with the dots. Neither loop needs
  // a bounds check: they take at most 197 of more than 200, so head and tail can't meet.
  size_t escaped = 0;
  for (const char c : path) escaped += EscapedSize(static_cast<unsigned char>(c));
  if (escaped <= LongestPath) return AddEscaped(to, path);
  size_t head = 0, used = 0;
  while (used + EscapedSize(static_cast<unsigned char>(path[head])) <= PathStart)
    used += EscapedSize(static_cast<unsigned char>(path[head++]));
  size_t tail = path.size();
  used = 0;
  while (used + EscapedSize(static_cast<unsigned char>(path[tail - 1])) <= PathEnd)
    used += EscapedSize(static_cast<unsigned char>(path[--tail]));
  AddEscaped(to, path.substr(0, head));
  to.Add("...");
  AddEscaped(to, path.substr(tail));
}

constexpr size_t SubjectRoom = 2 * LongestPath + 64;
constexpr size_t ReasonRoom = 640;
// The 64 covers the fixed words, both numbers and the closing LF, so a full subject and a full
// reason still leave the line its end.
constexpr size_t LineRoom = 64 + SubjectRoom + ReasonRoom;

Text<SubjectRoom> Subject;
Text<ReasonRoom> Reason;
Text<LongestPath + 8> TheList;

// The failures filed: the trap's and the fatal reports' after it.
constexpr int MostFailures = 6;
Text<LineRoom> Filed[MostFailures];
int FiledCount = 0;

// The lines whose text beyond column 78 was cut.
constexpr int MostNamedCuts = 10;
Text<LongestPath + 8> CutPath;
int32_t CutLines[MostNamedCuts];
int32_t CutCount = 0;

// The temporaries left beside the list that are not the sorted list.
constexpr int MostNamedTemporaries = 4;
Text<LongestPath + 8> TemporaryPaths[MostNamedTemporaries];
int TemporaryCount = 0;

template <size_t Room>
void AddDecimal(Text<Room>& to, uint64_t value) {
  to.Add(Decimal(value).View());
}

}  // namespace

void AddEscapedText(char* to, size_t room, size_t& length, std::string_view text) {
  constexpr char Hex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // An escape goes in whole or not at all, so no text ends in half of one.
    if (length + EscapedSize(byte) > room) return;
    if (Plain(byte)) {
      to[length++] = c;
    } else {
      // A line feed, 0x0A, becomes the four characters \x0A.
      const char escaped[4] = {'\\', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
      std::memcpy(to + length, escaped, sizeof escaped);
      length += sizeof escaped;
    }
  }
}

void FailureFile(std::string_view path) {
  Subject.Length = 0;
  AddPath(Subject, path);
}

void FailureListLine(std::string_view path, int32_t line) {
  FailureFile(path);
  Subject.Add(":");
  AddDecimal(Subject, static_cast<uint64_t>(line));
  Subject.Add(":");
}

void FailureLink(std::string_view path, std::string_view target) {
  FailureFile(path);
  Subject.Add(" -> ");
  AddPath(Subject, target);
}

void StartFailureReason() { Reason.Length = 0; }

void AddToFailureReason(std::string_view part) { AddEscaped(Reason, part); }

void FailureErrno(int errnoValue) { FailureReason(std::strerror(errnoValue)); }

void PrefixFailureReason(std::string_view words) {
  // The old reason is copied out first because the new one is built in the same buffer. When both
  // don't fit, the end of the old reason is lost.
  static Text<ReasonRoom> named;  // off the stack, which may be small
  named = Reason;
  Reason.Length = 0;
  AddEscaped(Reason, words);
  Reason.Add(named.View());
}

void ForgetFailure() { Subject.Length = Reason.Length = 0; }

DetailNumber Decimal(uint64_t value) {
  DetailNumber number;
  char digits[24];
  size_t count = 0;
  // Runs at least once, so 0 gives "0"; the largest value has 20 digits and fits the 24.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) number.Text[number.Length++] = digits[--count];
  return number;
}

DetailNumber OctalMode(uint32_t mode) {
  DetailNumber number;
  // Shifts 9, 6, 3 and 0 give four digits with leading zeros kept: 0100644 gives "0644", the file
  // type bits dropped.
  for (int shift = 9; shift >= 0; shift -= 3)
    number.Text[number.Length++] = static_cast<char>('0' + ((mode >> shift) & 07));
  return number;
}

void KeyFailure(std::string_view why) {
  // ListPath is already escaped and shortened; being printable and within LongestPath, it passes
  // through AddPath unchanged.
  FailureListLine(ListPath(), KeyLine);
  std::string_view key = KeyText;
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  FailureReason("the key \"", key, "\" ", why);
}

void NameTheList(std::string_view path) {
  TheList.Length = 0;
  AddPath(TheList, path);
}

std::string_view ListPath() { return TheList.View(); }

void FileFailure(int16_t number, uint16_t line) {
  // Beyond MostFailures the line is dropped, but subject and reason are still emptied below.
  if (FiledCount < MostFailures) {
    Text<LineRoom>& filed = Filed[FiledCount++];
    filed.Length = 0;
    filed.Add("freqsort: error ");
    AddDecimal(filed, static_cast<uint64_t>(number));
    filed.Add(" in line ");
    AddDecimal(filed, line);
    filed.Add(": ");
    if (Subject.Length != 0) {
      filed.Add(Subject.View());
      // A list line's "PATH:K:" ends in its own colon.
      filed.Add(Subject.View().ends_with(':') ? " " : ": ");
    }
    filed.Add(Reason.Length != 0 ? Reason.View() : std::string_view(ErrorMessage(number)));
  }
  Subject.Length = Reason.Length = 0;
}

void WarnTextCut(std::string_view path, int32_t line) {
  // The path is taken from the first call alone; later calls add just their line.
  if (CutCount == 0) AddPath(CutPath, path);
  if (CutCount < MostNamedCuts) CutLines[CutCount] = line;
  // Counts on past the table, since the excess gives the "more lines" figure.
  ++CutCount;
}

void WarnTemporaryLeft(std::string_view path) {
  if (TemporaryCount == MostNamedTemporaries) return;
  TemporaryPaths[TemporaryCount].Length = 0;
  AddPath(TemporaryPaths[TemporaryCount++], path);
}

// One buffer serves each line in turn, so `write` must use its view before returning.
void ForEachTraceLine(void (*write)(std::string_view line, bool warning)) {
  Text<LineRoom> line;
  for (int i = 0; i < TemporaryCount; ++i) {
    line.Length = 0;
    line.Add("freqsort: ");
    line.Add("warning: ");
    line.Add(TemporaryPaths[i].View());
    line.Add(
        ": left by an interrupted copy back, and not the sorted list: look at it, then "
        "remove it\n");
    write(line.View(), true);
  }
  for (int32_t i = 0; i < std::min(CutCount, static_cast<int32_t>(MostNamedCuts)); ++i) {
    line.Length = 0;
    line.Add("freqsort: ");
    line.Add("warning: ");
    line.Add(CutPath.View());
    line.Add(":");
    AddDecimal(line, static_cast<uint64_t>(CutLines[i]));
    line.Add(": text beyond column 78 cut\n");
    write(line.View(), true);
  }
  // With 13 cut lines, ten are named above and this one says "3 more lines".
  if (CutCount > MostNamedCuts) {
    line.Length = 0;
    line.Add("freqsort: ");
    line.Add("warning: ");
    line.Add(CutPath.View());
    line.Add(": ");
    AddDecimal(line, static_cast<uint64_t>(CutCount - MostNamedCuts));
    line.Add(CutCount - MostNamedCuts == 1 ? " more line" : " more lines");
    line.Add(" with text beyond column 78 cut\n");
    write(line.View(), true);
  }
  for (int i = 0; i < FiledCount; ++i) {
    line.Length = 0;
    line.Add(Filed[i].View());
    line.Add("\n");
    write(line.View(), false);
  }
}

void ResetTrace() {
  // CutPath must be emptied here because WarnTextCut appends to it without clearing; the Filed and
  // TemporaryPaths entries are cleared when reused, so their counts suffice.
  Subject.Length = Reason.Length = TheList.Length = CutPath.Length = 0;
  FiledCount = 0;
  CutCount = 0;
  TemporaryCount = 0;
  KeyLine = 0;
  KeyText = {};
}
