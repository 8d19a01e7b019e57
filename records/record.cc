// The record table and StoreRecord.
#include "records/record.h"

#include <algorithm>
#include <cstring>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "platform/memory.h"

Record& TableRecord(RecordTable& table, int32_t index) {
  if (table.Grown == nullptr) {
    if (index <= InitialTableSize) return table.Fixed[index - 1];
    // Room for as many records as the 16-bit count can number, taken once and
    // set to nothing: only the pages the table grows into are ever touched.
    FailureFile(ListPath());
    FailureReason("no memory left for the table of a list of more than 500 lines");
    table.Grown = WithMemory(
        Err::OutOfMemory, [] { return std::unique_ptr<Record[]>(new Record[LargestTableSize]); });
    ForgetFailure();
    std::copy(std::begin(table.Fixed), std::end(table.Fixed), table.Grown.get());
  }
  // The pages are filled a stretch at a time as the table grows into them:
  // one call for 16 pages instead of a page fault for each.
  if (index > table.Ready) {
    constexpr int32_t Stretch = 65536 / sizeof(Record);
    const int32_t ready = std::min(std::max(index, table.Ready + Stretch), LargestTableSize);
    FillPagesAhead(&table.Grown[table.Ready],
                   sizeof(Record) * static_cast<size_t>(ready - table.Ready));
    table.Ready = ready;
  }
  return table.Grown[index - 1];
}

void StoreRecord(std::string_view text, Record& record) {
  const size_t kept = std::min(text.size(), static_cast<size_t>(RecordLength));
  std::memcpy(record.Text, text.data(), kept);
  std::memset(record.Text + kept, ' ', RecordLength - kept);
}
