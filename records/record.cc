// The record table and StoreRecord.
#include "records/record.h"

#include <algorithm>
#include <cstring>

Record& TableRecord(RecordTable& table, int32_t index) {
  const auto needed = static_cast<size_t>(index);
  if (needed > table.Slots.size()) {
    // Room for as many records as the 16-bit count can number, taken once: the
    // table then grows in place, and only the pages it fills are ever touched.
    if (table.Slots.capacity() < needed) {
      table.Slots.reserve(std::max(needed, static_cast<size_t>(LargestTableSize)));
    }
    table.Slots.resize(needed);
  }
  return table.Slots[needed - 1];
}

void StoreRecord(std::string_view text, Record& record) {
  const size_t kept = std::min(text.size(), static_cast<size_t>(RecordLength));
  std::memcpy(record.Text, text.data(), kept);
  std::memset(record.Text + kept, ' ', RecordLength - kept);
}
