// SortRecords: orders the record table by key value, with the result, the
// spinner draws and the failures of the pass-by-pass exchange sort.
//
// The exchange sort's first pass is the only one that can meet a failing key:
// it reads every key, in the order record 2, record 1, record 3, 4, ... (each
// comparison reads the record after the one carried forward). So that pass is
// made as it stands, its exchanges noted rather than made, and a failure from
// then on first makes the exchanges noted, so that the table is just as the
// exchange sort would leave it. The later passes only move records past
// strictly greater ones, which is a stable ordering by value; that ordering is
// made at once, after their spinner draws, together with the first pass's
// exchanges.
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "platform/memory.h"
#include "records/record.h"
#include "sort/sort.h"

namespace {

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

// A record's place in the table, from 0: below 2^15, as the 16-bit count is.
using Place = uint16_t;

// The sort's working arrays, taken at once: Orders, the key value of the record
// at each place after the first pass as an unsigned number of the same order;
// Places and Spare, the places in the order being made, and the room the radix
// sort's passes move them to. Only the places move, two bytes each, so the
// arrays need few pages. Their memory counts as the key texts', so without it
// the comparison fails with 14. None is set to anything at first.
struct WorkingArrays {
  std::unique_ptr<unsigned char[]> Memory;  // storage for all three
  uint64_t* Orders;
  Place* Places;
  Place* Spare;
};

WorkingArrays TakeWorkingArrays(size_t size) {
  const size_t bytes = size * (sizeof(uint64_t) + 2 * sizeof(Place));
  WorkingArrays arrays;
  FailureFile(ListPath());
  FailureReason("no memory left for the sort's working arrays");
  arrays.Memory = WithMemory(Err::OutOfStringSpace, [bytes] {
    return std::unique_ptr<unsigned char[]>(new unsigned char[bytes]);
  });
  ForgetFailure();
  // Every byte is written before the sort ends: its pages are filled at once.
  FillPagesAhead(arrays.Memory.get(), bytes);
  // The orders first: the storage is aligned for any object.
  arrays.Orders = reinterpret_cast<uint64_t*>(arrays.Memory.get());
  arrays.Places = reinterpret_cast<Place*>(arrays.Orders + size);
  arrays.Spare = arrays.Places + size;
  return arrays;
}

// The radix sort's digits: eleven bits each, six of them cover an order.
constexpr int DigitBits = 11;
constexpr int DigitCount = (64 + DigitBits - 1) / DigitBits;
constexpr uint64_t DigitMask = (uint64_t{1} << DigitBits) - 1;

inline uint32_t DigitOf(uint64_t order, int digit) {
  return static_cast<uint32_t>((order >> (DigitBits * digit)) & DigitMask);
}

// Sorts the places that arrays.Places holds by their orders, equal ones in the
// order they come: a radix sort, one digit at a time from the lowest, skipping
// digits that all orders share. The sorted places end in arrays.Places, which
// may have traded places with arrays.Spare.
void SortStably(WorkingArrays& arrays, size_t size) {
  const uint64_t* const orders = arrays.Orders;
  // Kept off the stack, which may be small (ulimit -s); filled afresh each sort.
  static std::array<std::array<uint32_t, DigitMask + 1>, DigitCount> counts;
  for (auto& count : counts) count.fill(0);
  for (size_t i = 0; i < size; ++i) {
    for (int digit = 0; digit < DigitCount; ++digit) ++counts[digit][DigitOf(orders[i], digit)];
  }
  for (int digit = 0; digit < DigitCount; ++digit) {
    auto& count = counts[digit];
    if (count[DigitOf(orders[0], digit)] == size) continue;
    uint32_t next = 0;
    for (uint32_t& slot : count) next += std::exchange(slot, next);  // bucket starts
    for (size_t i = 0; i < size; ++i) {
      const Place place = arrays.Places[i];
      arrays.Spare[count[DigitOf(orders[place], digit)]++] = place;
    }
    std::swap(arrays.Places, arrays.Spare);
  }
}

// Puts the record of place order[i] at place i, following each cycle of the
// permutation with one spare record; a placed entry of `order` is marked as
// standing in its own place.
void ApplyOrder(Record* records, Place* order, int32_t count) {
  for (int32_t start = 0; start < count; ++start) {
    if (order[start] == start) continue;
    const Record spare = records[start];
    int32_t to = start;
    for (;;) {
      const int32_t from = order[to];
      order[to] = static_cast<Place>(to);
      if (from == start) break;
      records[to] = records[from];
      to = from;
    }
    records[to] = spare;
  }
}

// The first pass's exchanges, noted and not yet made: Sources[k] is the place
// of the record that the pass has left at place k, for the Passed places it
// has passed; the record it carries forward stands, in the exchange sort, at
// place Passed and comes from place Carried. Ended early by a failure, it makes
// them: the table is then as the exchange sort leaves it.
struct FirstPassExchanges {
  Record* Records;
  Place* Sources;
  int32_t Passed = 0;
  Place Carried = 0;
  bool Made = false;

  ~FirstPassExchanges() {
    if (Made) return;
    Sources[Passed] = Carried;
    ApplyOrder(Records, Sources, Passed + 1);
  }
};

// The comparisons of pass 1 over `count` records, whose keys `keyOf` reads:
// where each record ends up (arrays.Places) and the order of its value
// (arrays.Orders, by the place the record had before the sort).
template <typename KeyOf>
void CompareFirstPass(WorkingArrays& arrays, FirstPassExchanges& exchanges, int32_t count,
                      const KeyOf& keyOf) {
  uint64_t* const orders = arrays.Orders;
  double next = keyOf(1);
  double carried = keyOf(0);
  for (int32_t k = 0;;) {
    Place& source = arrays.Places[k];
    if (carried > next) {
      source = static_cast<Place>(k + 1);  // the record carried forward moves on past it
      std::swap(carried, next);
    } else {
      source = exchanges.Carried;
      exchanges.Carried = static_cast<Place>(k + 1);
    }
    orders[source] = OrderOf(carried);
    carried = next;
    exchanges.Passed = k + 1;
    if (++k == count - 1) break;
    next = keyOf(k + 1);
  }
  arrays.Places[count - 1] = exchanges.Carried;
  orders[exchanges.Carried] = OrderOf(carried);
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
    // In the first pass, where every key is read, a record is still at its
    // place in the list: position + 1 is its list line.
    const std::string_view key = ExtractKey(records[position], keyStart, keyLength);
    ReadingKey(position + 1, key);
    return ParseNumber(key);
  };

  // Pass 1, as the exchange sort makes it: the value carried forward is the
  // greatest so far, and each comparison reads one new key.
  AtStatement(Stmt::DrawPassSpinner);
  spinner.Draw(spinnerPhase);
  AtStatement(Stmt::StartPass);
  AdvancePhase(spinnerPhase);
  AtStatement(Stmt::Compare);
  WorkingArrays arrays = TakeWorkingArrays(static_cast<size_t>(count));
  FirstPassExchanges exchanges{records, arrays.Places};  // ends before the arrays it uses
  CompareFirstPass(arrays, exchanges, count, keyOf);

  // Passes 2 to count - 1: the draws, then all their comparisons at once.
  for (int32_t pass = 2; pass < count; ++pass) {
    AtStatement(Stmt::DrawPassSpinner);
    spinner.Draw(spinnerPhase);
    AtStatement(Stmt::StartPass);
    AdvancePhase(spinnerPhase);
    AtStatement(Stmt::Compare);
  }
  // The records in the first pass's order, sorted by value, are the table's
  // order: both sets of exchanges are made in one.
  exchanges.Made = true;
  SortStably(arrays, static_cast<size_t>(count));
  ApplyOrder(records, arrays.Places, count);
}
