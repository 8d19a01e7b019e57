// The program-wide record table and StoreRecord.
#include "records/record.h"

#include <algorithm>
#include <cstring>

RecordTable ListRecords;

Record& TableRecord(RecordTable& table, int32_t index) {
  const auto needed = static_cast<size_t>(index);
  if (needed > table.Slots.size()) table.Slots.resize(std::max(needed, table.Slots.size() * 2));
  return table.Slots[needed - 1];
}

void StoreRecord(std::string_view text, Record& record) {
  const size_t kept = std::min(text.size(), static_cast<size_t>(RecordLength));
  std::memcpy(record.Text, text.data(), kept);
  std::memset(record.Text + kept, ' ', RecordLength - kept);
}
