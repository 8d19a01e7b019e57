// The working precision: every power of ten of the table, the rounded product
// and the final rounding to a double, each held against exact big integers.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>

#include "sort/working_precision.h"
#include "tests/sort/exact_arithmetic.h"

namespace {

TEST(PowerTable, EveryEntryIsTheTruePowerRoundedToSixtyFourBits) {
  const int lastDigit[2][3] = {{7, 7, 4}, {7, 7, 5}};  // positive, negative
  int checked = 0;
  for (int sign = 0; sign < 2; ++sign) {
    const auto& table = sign == 0 ? PositivePowers : NegativePowers;
    for (int k = 0; k < 3; ++k) {
      const int place = k == 0 ? 1 : k == 1 ? 8 : 64;
      for (int d = 0; d < 8; ++d) {
        SCOPED_TRACE(testing::Message() << (sign == 0 ? "10^" : "10^-") << d * place);
        if (d == 0 || d > lastDigit[sign][k]) {
          EXPECT_EQ(table[k][d].Significand, 0u);  // unused
          continue;
        }
        const WorkingNumber exact = RoundedPowerOfTen(sign == 0 ? d * place : -d * place);
        EXPECT_EQ(table[k][d].Significand, exact.Significand);
        EXPECT_EQ(table[k][d].Exponent, exact.Exponent);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 37);
}

// a × b rounded to 64 bits by big integers.
WorkingNumber ExactProduct(const WorkingNumber& a, const WorkingNumber& b) {
  const ExactRounded rounded =
      RoundQuotient(BigMultiply(BigFrom(a.Significand), BigFrom(b.Significand)), BigFrom(1), 64);
  return {BigLow64(rounded.Significand), rounded.Exponent + a.Exponent + b.Exponent};
}

void ExpectProduct(const WorkingNumber& a, const WorkingNumber& b) {
  const WorkingNumber got = Multiply(a, b);
  const WorkingNumber want = ExactProduct(a, b);
  EXPECT_EQ(got.Significand, want.Significand) << std::hex << a.Significand << " " << b.Significand;
  EXPECT_EQ(got.Exponent, want.Exponent) << std::hex << a.Significand << " " << b.Significand;
}

TEST(WorkingPrecision, ProductRoundsToNearestTiesToEven) {
  constexpr uint64_t Three = uint64_t{3} << 62;
  // Ties: the low half is exactly 2^63 after normalising; the kept half odd, then even.
  ExpectProduct({Three, 0}, {TopBit + 1, 0});
  ExpectProduct({Three, 0}, {TopBit + 3, 0});
  // A round-up that carries out of 64 bits, and exact products.
  ExpectProduct({UINT64_MAX, 0}, {UINT64_MAX, 0});
  ExpectProduct({TopBit, -5}, {TopBit, 7});
  ExpectProduct({0xA000000000000000, -60}, {0xCCCCCCCCCCCCCCCD, -67});
  std::mt19937_64 random(7);
  for (int i = 0; i < 5000; ++i) {
    const WorkingNumber a{random() | TopBit, static_cast<int32_t>(random() % 2000) - 1000};
    WorkingNumber b{random() | TopBit, static_cast<int32_t>(random() % 2000) - 1000};
    if (i % 4 == 0) b.Significand &= ~uint64_t{0} << (random() % 64);  // short factors
    ExpectProduct(a, b);
  }
}

void ExpectDouble(const WorkingNumber& x) {
  const ReferenceValue want = RoundWorkingToDouble(x);
  double got = 0.0;
  const bool finite = RoundToDouble(x, got);
  ASSERT_EQ(finite, !want.Overflows) << std::hex << x.Significand << " " << std::dec << x.Exponent;
  // The reader's overflow test is the half-way point below 2^1024.
  EXPECT_EQ(AtOrAboveOverflowBound(x), want.Overflows);
  if (finite) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want.Value))
        << std::hex << x.Significand << " " << std::dec << x.Exponent;
  }
}

TEST(WorkingPrecision, RoundingToADouble) {
  double value = 0.0;
  // 2^1024 - 2^970 overflows; one unit of the working precision below it is
  // the largest double.
  EXPECT_FALSE(RoundToDouble({0xFFFFFFFFFFFFFC00, 960}, value));
  ASSERT_TRUE(RoundToDouble({0xFFFFFFFFFFFFFBFF, 960}, value));
  EXPECT_EQ(value, DBL_MAX);
  EXPECT_FALSE(RoundToDouble({TopBit, 961}, value));  // 2^1024
  // Subnormals: 2^-1075 is half the smallest and rounds to even 0; just above
  // it rounds up; 1.5 × 2^-1074 is a tie that rounds to 2 × 2^-1074.
  ASSERT_TRUE(RoundToDouble({TopBit, -1138}, value));
  EXPECT_EQ(std::bit_cast<uint64_t>(value), 0u);
  ASSERT_TRUE(RoundToDouble({TopBit + 1, -1138}, value));
  EXPECT_EQ(value, std::numeric_limits<double>::denorm_min());
  ASSERT_TRUE(RoundToDouble({uint64_t{3} << 62, -1137}, value));
  EXPECT_EQ(std::bit_cast<uint64_t>(value), 2u);
  // The largest subnormal rounding up into the smallest normal double.
  ASSERT_TRUE(RoundToDouble({UINT64_MAX, -1086}, value));
  EXPECT_EQ(value, DBL_MIN);

  std::mt19937_64 random(11);
  const int32_t bands[][2] = {{-1160, -1070}, {-1090, -1080}, {-200, 200}, {940, 970}};
  for (const auto& band : bands) {
    for (int i = 0; i < 2000; ++i) {
      uint64_t significand = random() | TopBit;
      // Many ties and near-ties: the low bits cleared or set to a half.
      if (i % 3 == 0) significand &= ~uint64_t{0} << (random() % 64);
      if (i % 5 == 0) significand |= ~uint64_t{0} >> (1 + random() % 63);
      const auto exponent =
          static_cast<int32_t>(band[0] + static_cast<int32_t>(random() % (band[1] - band[0] + 1)));
      ExpectDouble({significand, exponent});
    }
  }
  ExpectDouble({0xFFFFFFFFFFFFFC00, 960});
  ExpectDouble({0xFFFFFFFFFFFFFBFF, 960});
}

}  // namespace
