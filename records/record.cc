// The record table and StoreRecord.
#include "records/record.h"

#include <algorithm>
#include <cstring>

#include "failure/errors.h"
#include "failure/raise.h"

Record& TableRecord(RecordTable& table, int32_t index) {
  if (table.Grown == nullptr) {
    if (index <= InitialTableSize) return table.Fixed[index - 1];
    // Room for as many records as the 16-bit count can number, taken once and
    // set to nothing: only the pages the table fills are ever touched.
    table.Grown = WithMemory(
        Err::OutOfMemory, [] { return std::unique_ptr<Record[]>(new Record[LargestTableSize]); });
    std::copy(std::begin(table.Fixed), std::end(table.Fixed), table.Grown.get());
  }
  return table.Grown[index - 1];
}

void StoreRecord(std::string_view text, Record& record) {
  const size_t kept = std::min(text.size(), static_cast<size_t>(RecordLength));
  std::memcpy(record.Text, text.data(), kept);
  std::memset(record.Text + kept, ' ', RecordLength - kept);
}
