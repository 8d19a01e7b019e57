// SortRecords: orders the record table by key value, with the result, the
// spinner draws and the failures of the pass-by-pass exchange sort.
//
// The exchange sort's first pass is the only one that can meet a failing key:
// it reads every key, in the order record 2, record 1, record 3, 4, ... (each
// comparison reads the record after the one carried forward). So that pass is
// made as it stands, exchanges included, and a failing key leaves the table
// just as the exchange sort would. The later passes only move records past
// strictly smaller ones, which is a stable ordering by value; that ordering is
// made at once, after their spinner draws.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "failure/raise.h"
#include "records/record.h"
#include "screen/screen.h"
#include "sort/sort.h"

namespace {

struct SortEntry {
  double Value;      // the record's key value
  int32_t Position;  // where the record stands after the first pass, from 0
};

void AdvancePhase(int16_t& spinnerPhase) {
  ++spinnerPhase;
  if (spinnerPhase == 5) spinnerPhase = 1;
}

// Puts the record of entries[i].Position at position i, following each cycle
// of the permutation with one spare record.
void ApplyOrder(Record* records, const std::vector<SortEntry>& entries) {
  const int32_t count = static_cast<int32_t>(entries.size());
  std::vector<bool> placed(entries.size(), false);
  for (int32_t start = 0; start < count; ++start) {
    if (placed[start] || entries[start].Position == start) continue;
    const Record spare = records[start];
    int32_t to = start;
    for (;;) {
      placed[to] = true;
      const int32_t from = entries[to].Position;
      if (from == start) break;
      records[to] = records[from];
      to = from;
    }
    records[to] = spare;
  }
}

}  // namespace

void SortRecords(RecordTable& table, int16_t recordCount, int16_t keyStart, int16_t keyEnd,
                 int16_t& spinnerPhase) {
  spinnerPhase = 1;
  if (recordCount < 2) return;
  const int32_t count = recordCount;
  TableRecord(table, count);
  Record* const records = &TableRecord(table, 1);  // records 1..count lie one after another
  const auto keyLength = static_cast<int16_t>(keyEnd - keyStart);
  const auto keyOf = [&](int32_t position) {
    return ParseNumber(ExtractKey(records[position], keyStart, keyLength));
  };

  // Pass 1, as the exchange sort makes it.
  AtStatement(Stmt::DrawPassSpinner);
  DrawSpinner(spinnerPhase);
  AtStatement(Stmt::StartPass);
  AdvancePhase(spinnerPhase);
  AtStatement(Stmt::Compare);
  std::vector<SortEntry> entries(static_cast<size_t>(count));
  entries[1] = {keyOf(1), 1};
  entries[0] = {keyOf(0), 0};
  for (int32_t k = 0;;) {
    if (entries[k].Value > entries[k + 1].Value) {
      SwapRecords(records[k], records[k + 1]);
      std::swap(entries[k].Value, entries[k + 1].Value);
    }
    if (++k == count - 1) break;
    entries[k + 1] = {keyOf(k + 1), k + 1};
  }

  // Passes 2 to count - 1: the draws, then all their comparisons at once.
  for (int32_t pass = 2; pass < count; ++pass) {
    AtStatement(Stmt::DrawPassSpinner);
    DrawSpinner(spinnerPhase);
    AtStatement(Stmt::StartPass);
    AdvancePhase(spinnerPhase);
    AtStatement(Stmt::Compare);
  }
  // Equal values keep their order (-0 and +0 are equal); values are never NaN.
  std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
    return a.Value < b.Value || (a.Value == b.Value && a.Position < b.Position);
  });
  ApplyOrder(records, entries);
}
