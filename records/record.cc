// The record table and StoreRecord.
#include "records/record.h"

#include <algorithm>
#include <cstring>

#include "failure/errors.h"
#include "failure/raise.h"

Record& TableRecord(RecordTable& table, int32_t index) {
  const auto needed = static_cast<size_t>(index);
  if (table.Grown.empty() && needed <= static_cast<size_t>(InitialTableSize)) {
    return table.Fixed[needed - 1];
  }
  if (needed > table.Grown.size()) {
    WithMemory(Err::OutOfMemory, [&] {
      // Room for as many records as the 16-bit count can number, taken once:
      // the table then grows in place, and only the pages it fills are ever
      // touched.
      if (table.Grown.capacity() < needed) {
        table.Grown.reserve(std::max(needed, static_cast<size_t>(LargestTableSize)));
      }
      if (table.Grown.empty()) table.Grown.assign(std::begin(table.Fixed), std::end(table.Fixed));
      table.Grown.resize(std::max(needed, table.Grown.size()));
    });
  }
  return table.Grown[needed - 1];
}

void StoreRecord(std::string_view text, Record& record) {
  const size_t kept = std::min(text.size(), static_cast<size_t>(RecordLength));
  std::memcpy(record.Text, text.data(), kept);
  std::memset(record.Text + kept, ' ', RecordLength - kept);
}
