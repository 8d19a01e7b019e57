// The line on standard error that follows each report: what failed and why.
// The failing operation names both just before RaiseError, which files them
// with the report's number and line; the trap's end writes the lines filed,
// and the warnings of the run, after the screen is given back. Everything
// here lives in fixed storage: a failure for want of memory is told too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ---- Naming a failure, before RaiseError ----

// What failed: a file, by its absolute path as its entries are spelt on disk.
void FailureFile(std::string_view path);

// What failed: line `line` (from 1) of the list at `path`, shown "PATH:K".
void FailureListLine(std::string_view path, int32_t line);

// What failed: the symbolic link at `path`, whose text is `target`.
void FailureLink(std::string_view path, std::string_view target);

// The two steps of FailureReason: the reason emptied, and a part added to it.
void StartFailureReason();
void AddToFailureReason(std::string_view part);

// Why it failed, in plain words: the parts (texts) one after another.
// Replaces any reason given before.
template <typename... Parts>
void FailureReason(const Parts&... parts) {
  StartFailureReason();
  (AddToFailureReason(parts), ...);
}

// Why it failed: the system's own message for `errnoValue`.
void FailureErrno(int errnoValue);

// Puts `words` before the reason named so far.
void PrefixFailureReason(std::string_view words);

// Forgets what and why were named: the operation they were named for did not fail.
void ForgetFailure();

// A number as text in fixed storage, for the reasons: decimal, or the four
// octal digits of a mode.
struct DetailNumber {
  char Text[24];
  size_t Length = 0;
  std::string_view View() const { return std::string_view(Text, Length); }
};
DetailNumber Decimal(uint64_t value);
DetailNumber OctalMode(uint32_t mode);

// Appends `text` to the `length` bytes at `to`, which has room for `room`:
// the bytes outside 0x20 to 0x7E as \xHH, so that a line on standard error
// stays one line and sends no control sequence. The first byte whose form
// does not fit ends it.
void AddEscapedText(char* to, size_t room, size_t& length, std::string_view text);

// ---- The list, for its lines and its keys ----

// The list's path, kept for the failures that name one of its lines after its
// channel is closed (the keys, the copy back).
void NameTheList(std::string_view path);
std::string_view ListPath();

// The key being read, and the list line it stands in: a failure of the key
// names them (KeyFailure).
extern int32_t KeyLine;
extern std::string_view KeyText;
inline void ReadingKey(int32_t line, std::string_view key) {
  KeyLine = line;
  KeyText = key;
}

// Names the key being read as what failed: its list line, and `why` after
// the key's text (its blanks trimmed): `the key "1E400" is too large`.
void KeyFailure(std::string_view why);

// ---- Filing and writing ----

// Files the failure just raised, `number` in `line`, with what and why were
// named (then forgets them). Called by RaiseError. Without a reason, the
// number's message stands for it.
void FileFailure(int16_t number, uint16_t line);

// A line of the list whose text beyond column 78 was cut: the first ten are
// named, the rest counted.
void WarnTextCut(std::string_view path, int32_t line);

// A copy's temporary beside the list, at `path`, that an interrupted copy back
// left and that does not hold the sorted list: the first four are named.
void WarnTemporaryLeft(std::string_view path);

// Calls `write` with each line to go to standard error, in order: the
// warnings, then one line for each failure filed, each ended by LF. `warning`
// tells the two apart (the journal's priorities). Each line is built in fixed
// storage.
void ForEachTraceLine(void (*write)(std::string_view line, bool warning));

// For the tests only: forgets everything filed and named.
void ResetTrace();
