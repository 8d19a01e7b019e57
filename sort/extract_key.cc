// ExtractKey and SwapRecords: the key text of a record, and the exchange of two.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "records/record.h"
#include "sort/sort.h"

std::string_view ExtractKey(const Record& record, int16_t start, int16_t length) {
  if (length < 0 || start < 1) {
    FailureReason("the key columns are out of range");
    RaiseError(Err::IllegalFunctionCall);
  }
  if (length == 0 || start > RecordLength) return {};
  // A view into the record itself: no copy, so no text space can run out.
  const int available = RecordLength - (start - 1);
  return std::string_view(record.Text + (start - 1), std::min<int>(length, available));
}

void SwapRecords(Record& a, Record& b) { std::swap_ranges(a.Text, a.Text + RecordLength, b.Text); }
