// NumberText and the message table.
#include <gtest/gtest.h>

#include "failure/errors.h"

TEST(NumberText, SignCharacterThenDigits) {
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(7), " 7");
  EXPECT_EQ(NumberText(100), " 100");
  EXPECT_EQ(NumberText(-5), "-5");
  EXPECT_EQ(NumberText(65535), " 65535");
  // The magnitude 2147483648 does not fit in int32_t, so negating the argument before taking its
  // digits would overflow here.
  EXPECT_EQ(NumberText(INT32_MIN), "-2147483648");
}

TEST(ErrorMessage, TheTextOfEachNumberAndNoneForOthers) {
  EXPECT_STREQ(ErrorMessage(Err::IllegalFunctionCall), "Illegal function call");
  EXPECT_STREQ(ErrorMessage(Err::DiskFull), "Disk full");
  EXPECT_STREQ(ErrorMessage(Err::PathNotFound), "Path not found");
  // EXPECT_STREQ holds a null pointer unequal to "", so a number without a message must give an
  // empty string.
  for (int16_t number : {0, 1, 54, 255, -61}) EXPECT_STREQ(ErrorMessage(number), "") << number;
}
