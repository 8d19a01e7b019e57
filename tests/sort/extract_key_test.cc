// ExtractKey: which characters of a record make the key, and its failures.
#include <gtest/gtest.h>

#include <string>

#include "failure/raise.h"
#include "records/record.h"
#include "sort/sort.h"

namespace {

Record Numbered() {
  // Column c holds the character for c mod 62, so every column is recognisable.
  const std::string symbols = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Record record;
  for (int column = 1; column <= RecordLength; ++column) {
    record.Text[column - 1] = symbols[static_cast<size_t>(column % 62)];
  }
  return record;
}

TEST(ExtractKey, TakesColumnsFromStartWithinTheRecord) {
  const Record record = Numbered();
  const std::string text(record.Text, RecordLength);
  struct Case {
    int16_t Start, Length;
    std::string Key;
  };
  for (const Case& c :
       {Case{69, 9, text.substr(68, 9)},  // the job's key, columns 69 to 77
        Case{1, 78, text}, Case{75, 9, text.substr(74, 4)}, Case{78, 5, text.substr(77, 1)},
        Case{79, 9, ""}, Case{10, 0, ""}, Case{1000, 3, ""}}) {
    EXPECT_EQ(ExtractKey(record, c.Start, c.Length), c.Key) << c.Start << "," << c.Length;
  }
  // A view into the record itself.
  EXPECT_EQ(ExtractKey(record, 69, 9).data(), record.Text + 68);
}

TEST(ExtractKey, FailsWithFiveOnANegativeLengthOrAStartBelowOne) {
  const Record record = Numbered();
  for (const auto& [start, length] :
       {std::pair<int16_t, int16_t>{69, -1}, {0, 9}, {-5, 0}, {0, -1}, {1000, -1}}) {
    ResetErrorState();
    EXPECT_THROW(ExtractKey(record, start, length), Failure);
    EXPECT_EQ(ErrorNumber, 5) << start << "," << length;
  }
}

}  // namespace
