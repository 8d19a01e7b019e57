// SortRecords: orders the record table by key value, with the result, the
// spinner draws and the failures of the pass-by-pass exchange sort.
//
// The exchange sort's first pass is the only one that can meet a failing key:
// it reads every key, in the order record 2, record 1, record 3, 4, ... (each
// comparison reads the record after the one carried forward). So that pass is
// made as it stands, exchanges included, and a failing key leaves the table
// just as the exchange sort would. The later passes only move records past
// strictly greater ones, which is a stable ordering by value; that ordering is
// made at once, after their spinner draws.
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "failure/errors.h"
#include "failure/raise.h"
#include "records/record.h"
#include "sort/sort.h"

namespace {

struct SortEntry {
  uint64_t Order;    // the key value as an unsigned number of the same order
  int32_t Position;  // where the record stands after the first pass, from 0
};

void AdvancePhase(int16_t& spinnerPhase) {
  ++spinnerPhase;
  if (spinnerPhase == 5) spinnerPhase = 1;
}

// A finite double as an unsigned number that orders as the values do, the two
// zeros alike.
uint64_t OrderOf(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// A working array of the sort: its memory counts as the key texts', so
// without it the comparison fails with 14.
std::vector<SortEntry> WorkingArray(size_t size) {
  return WithMemory(Err::OutOfStringSpace, [size] { return std::vector<SortEntry>(size); });
}

// Sorts the entries by Order, equal ones in the order they come: a radix sort,
// one byte at a time from the lowest, skipping bytes that all entries share.
void SortStably(std::vector<SortEntry>& entries) {
  std::array<std::array<uint32_t, 256>, 8> counts{};
  for (const SortEntry& entry : entries) {
    for (int byte = 0; byte < 8; ++byte) ++counts[byte][(entry.Order >> (8 * byte)) & 0xFF];
  }
  std::vector<SortEntry> spare = WorkingArray(entries.size());
  for (int byte = 0; byte < 8; ++byte) {
    auto& count = counts[byte];
    if (count[(entries[0].Order >> (8 * byte)) & 0xFF] == entries.size()) continue;
    uint32_t next = 0;
    for (uint32_t& slot : count) next += std::exchange(slot, next);  // bucket starts
    for (const SortEntry& entry : entries)
      spare[count[(entry.Order >> (8 * byte)) & 0xFF]++] = entry;
    entries.swap(spare);
  }
}

// Puts the record of entries[i].Position at position i, following each cycle
// of the permutation with one spare record; a placed entry is marked as
// standing in its own place.
void ApplyOrder(Record* records, std::vector<SortEntry>& entries) {
  const auto count = static_cast<int32_t>(entries.size());
  for (int32_t start = 0; start < count; ++start) {
    if (entries[start].Position == start) continue;
    const Record spare = records[start];
    int32_t to = start;
    for (;;) {
      const int32_t from = entries[to].Position;
      entries[to].Position = to;
      if (from == start) break;
      records[to] = records[from];
      to = from;
    }
    records[to] = spare;
  }
}

}  // namespace

void SortRecords(RecordTable& table, int16_t recordCount, int16_t keyStart, int16_t keyEnd,
                 int16_t& spinnerPhase, SpinnerHook spinner) {
  spinnerPhase = 1;
  if (recordCount < 2) return;
  const int32_t count = recordCount;
  TableRecord(table, count);
  Record* const records = &TableRecord(table, 1);  // records 1..count lie one after another
  const auto keyLength = static_cast<int16_t>(keyEnd - keyStart);
  const auto keyOf = [&](int32_t position) {
    return ParseNumber(ExtractKey(records[position], keyStart, keyLength));
  };

  // Pass 1, as the exchange sort makes it: the value carried forward is the
  // greatest so far, and each comparison reads one new key.
  AtStatement(Stmt::DrawPassSpinner);
  spinner.Draw(spinnerPhase);
  AtStatement(Stmt::StartPass);
  AdvancePhase(spinnerPhase);
  AtStatement(Stmt::Compare);
  std::vector<SortEntry> entries = WorkingArray(static_cast<size_t>(count));
  double next = keyOf(1);
  double carried = keyOf(0);
  for (int32_t k = 0;;) {
    if (carried > next) {
      SwapRecords(records[k], records[k + 1]);
      std::swap(carried, next);
    }
    entries[k] = {OrderOf(carried), k};
    carried = next;
    if (++k == count - 1) break;
    next = keyOf(k + 1);
  }
  entries[count - 1] = {OrderOf(carried), count - 1};

  // Passes 2 to count - 1: the draws, then all their comparisons at once.
  for (int32_t pass = 2; pass < count; ++pass) {
    AtStatement(Stmt::DrawPassSpinner);
    spinner.Draw(spinnerPhase);
    AtStatement(Stmt::StartPass);
    AdvancePhase(spinnerPhase);
    AtStatement(Stmt::Compare);
  }
  SortStably(entries);
  ApplyOrder(records, entries);
}
