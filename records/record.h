// The list in memory: records of 78 characters in a table.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

inline constexpr int RecordLength = 78;
inline constexpr int InitialTableSize = 500;
inline constexpr int LargestTableSize = 32767;  // the most records the load can count

// Exactly 78 one-byte characters, blank-filled on the right. Never holds a NUL
// or a Ctrl-Z, since reading never delivers them.
struct Record {
  char Text[RecordLength];
};

// Records indexed from 1, lying one after another. The first 500 are fixed
// storage, part of the table itself, so holding them takes no memory; a list
// of more moves them into Grown, room for LargestTableSize records, which then
// holds every record.
struct RecordTable {
  Record Fixed[InitialTableSize];
  std::unique_ptr<Record[]> Grown;  // null while the table holds 500 records or fewer
  int32_t Ready = 0;                // the records of Grown whose pages are filled ahead
};

// Record `index` (1 to LargestTableSize) of the table; the table grows to hold
// it, taking room for LargestTableSize records at once the first time it
// passes 500. A record not yet stored holds no particular text. Fails with 7
// when there is no memory for that room; the table is then as it was.
Record& TableRecord(RecordTable& table, int32_t index);

// A line as read from a list: its first 78 characters and how many there are.
// Its size is fixed, so reading a line takes no memory.
struct LineText {
  char Text[RecordLength];
  int16_t Length = 0;
  bool TextCut = false;  // the line was longer, and what was cut held more than blanks
};

inline std::string_view LineTextView(const LineText& line) {
  return std::string_view(line.Text, static_cast<size_t>(line.Length));
}

// The first 78 characters of `text` into `record`, blank-filled when shorter.
void StoreRecord(std::string_view text, Record& record);
inline void StoreRecord(const LineText& line, Record& record) {
  if (line.Length == RecordLength) {
    std::memcpy(record.Text, line.Text, RecordLength);
  } else {
    StoreRecord(LineTextView(line), record);
  }
}

inline std::string_view RecordText(const Record& record) {
  return std::string_view(record.Text, RecordLength);
}
