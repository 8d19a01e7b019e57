// The record table: its fixed records, and the room it takes once past them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "records/record.h"

namespace {

std::string TextOf(const Record& record) { return std::string(record.Text, RecordLength); }

// A list of 500 lines takes no memory for its records; the 501st record takes
// the room for all of them at once, and the first 500 move into it unchanged.
TEST(RecordTable, TakesItsRoomAtTheFiveHundredAndFirstRecord) {
  const auto table = std::make_unique<RecordTable>();
  for (int32_t index = 1; index <= InitialTableSize; ++index) {
    StoreRecord(std::to_string(index), TableRecord(*table, index));
  }
  EXPECT_EQ(table->Grown, nullptr);

  StoreRecord("next", TableRecord(*table, InitialTableSize + 1));
  ASSERT_NE(table->Grown, nullptr);
  for (int32_t index : {1, 2, InitialTableSize - 1, InitialTableSize}) {
    Record expected;
    StoreRecord(std::to_string(index), expected);
    EXPECT_EQ(TextOf(TableRecord(*table, index)), TextOf(expected)) << index;
  }
  Record next;
  StoreRecord("next", next);
  EXPECT_EQ(TextOf(TableRecord(*table, InitialTableSize + 1)), TextOf(next));
}

}  // namespace
