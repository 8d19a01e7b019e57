// The numeric key of a record and the ordering of the table by it.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/record.h"

// The key text: up to `length` characters of `record` from column `start`
// (counted from 1), none beyond column 78. Fails with 5 on a negative length or
// a start below 1.
std::string_view ExtractKey(const Record& record, int16_t start, int16_t length);

// The value of the number that `text` begins with; 0 when it holds none. Fails
// with 13 on a type character the number does not suit, else 6 on overflow.
double ParseNumber(std::string_view text);

// Exchanges the 78 characters of two records: the one step of the pass-by-pass
// exchange sort that SortRecords must match. SortRecords itself orders the
// table another way; this stands for the tests' reference exchange sort
// (tests/sort), which is that sort step by step.
void SwapRecords(Record& a, Record& b);

// How the sort shows that it is working: Draw is called with the spinner phase
// (1 to 4, in turn) at the start of every pass. The sort's caller supplies it;
// the job passes the screen's DrawSpinner. Draw may fail by raising an error.
struct SpinnerHook {
  void (*Draw)(int16_t phase);
};

// Orders records 1 to recordCount ascending by key value, equal values in their
// old order, exactly as the pass-by-pass exchange sort would, and leaves the
// next spinner phase in spinnerPhase. spinner.Draw is called at the start of
// every pass (LineTag 106; a failure of the draw is reported there with its own
// error number) before the phase moves on (107); the first key that fails, with
// 5 for bad key columns (ExtractKey) or 6 or 13 (ParseNumber), is reported at 108,
// and so is 14 when there is no memory for the sort's working arrays.
void SortRecords(RecordTable& table, int16_t recordCount, int16_t keyStart, int16_t keyEnd,
                 int16_t& spinnerPhase, SpinnerHook spinner);
