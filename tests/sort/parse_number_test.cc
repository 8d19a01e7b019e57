// ParseNumber: the notations of a key text, its failures, and the exact double
// its two-step rounding gives, held against exact big-integer references.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "failure/raise.h"
#include "sort/sort.h"
#include "tests/sort/exact_arithmetic.h"

namespace {

// What reading a text gives: a value, or the error number it fails with.
struct Reading {
  int16_t Error;  // 0 when it reads
  double Value;
};

Reading Read(std::string_view text) {
  ResetErrorState();
  try {
    return {0, ParseNumber(text)};
  } catch (const Failure&) {
    return {ErrorNumber, 0.0};
  }
}

uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

struct KeyCase {
  const char* Label;
  std::string Text;
  double Value;   // compared bit for bit, so the sign of a zero counts
  int16_t Error;  // expected failure, or 0
};

TEST(ParseNumber, KeyTextsAndTheirValues) {
  const KeyCase cases[] = {
      {"trailing zero", "146.520", 146.52, 0},
      {"blanks before a sign", "  -3.5", -3.5, 0},
      {"exponent", "1E3", 1000.0, 0},
      {"small negative exponent", "1e-3", 0.001, 0},
      {"D exponent", "1D2", 100.0, 0},
      {"lower-case d exponent", "1d2", 100.0, 0},
      {"hexadecimal", "&H1F", 31.0, 0},
      {"letters end the number", "12AB", 12.0, 0},
      {"empty text", "", 0.0, 0},
      {"nine blanks", "         ", 0.0, 0},
      {"blank inside digits", "1 2", 12.0, 0},
      {"blank after sign", "- 5", -5.0, 0},
      {"leading point", ".5", 0.5, 0},
      {"second point ends", "1.2.3", 1.2, 0},
      {"sign after digits ends", "5-3", 5.0, 0},
      {"letter without digits", "1E", 1.0, 0},
      {"letter and sign without digits", "1E-", 1.0, 0},
      {"exponent without mantissa digits", "E5", 0.0, 0},
      {"no number", "$5", 0.0, 0},
      {"comma ends", "1,000", 1.0, 0},
      {"16-bit reading", "&HFFFF", -1.0, 0},
      {"32-bit reading after &", "&HFFFF&", 65535.0, 0},
      {"above 16 bits", "&H10000", 65536.0, 0},
      {"negated hexadecimal", "&H-1F", -31.0, 0},
      {"bare & is octal", "&17", 15.0, 0},
      {"negated bare octal", "&-17", -15.0, 0},
      {"&O octal", "&O17", 15.0, 0},
      {"lower-case hexadecimal digits", "&hff", 255.0, 0},
      {"octal stops at 8", "&18", 1.0, 0},
      {"hex stops at G", "&H1G", 1.0, 0},
      {"prefix without digits", "&H", 0.0, 0},
      {"nothing skipped after &", "&H 1F", 0.0, 0},
      {"integer %", "12%", 12.0, 0},
      {"blank before %", "12 %", 12.0, 0},
      {"16-bit reading fits %", "&HFFFF%", -1.0, 0},
      {"% at the lower bound", "-32768%", -32768.0, 0},
      {"% at the upper bound", "32767%", 32767.0, 0},
      {"&H8000 reads as -32768", "&H8000%", -32768.0, 0},
      {"% too large", "32768%", 0.0, 13},
      {"% after a point", "1.5%", 0.0, 13},
      {"% after an exponent letter", "12E%", 0.0, 13},
      {"% beyond 16 bits", "&H10000%", 0.0, 13},
      {"% without digits", "%", 0.0, 13},
      {"& on a decimal integer", "12&", 12.0, 0},
      {"& at the 32-bit bound", "2147483647&", 2147483647.0, 0},
      {"& beyond 32 bits", "2147483648&", 0.0, 13},
      {"& after a sign without digits", "-&H1F", 0.0, 13},
      {"& after a prefix without digits", "&H&", 0.0, 13},
      {"#", "1.5#", 1.5, 0},
      {"!", "12!", 12.0, 0},
      {"# alone", "#", 0.0, 0},
      {"overflow", "1E400", 0.0, 6},
      {"overflow with #", "1E400#", 0.0, 6},
      {"13 before 6", "1E400%", 0.0, 13},
      {"underflow", "1E-400", 0.0, 0},
      {"underflow keeps the sign", "-1E-400", -0.0, 0},
      {"far underflow", "1E-99999", 0.0, 0},
      {"negative zero reads as zero", "-0", 0.0, 0},
      {"zero with exponent", "0E400", 0.0, 0},
      {"zero fits %", "-0%", 0.0, 0},
      {"plus sign", "+5", 5.0, 0},
      {"two signs", "+-5", 0.0, 0},
      {"blanks in the exponent", "1e - 3", 0.001, 0},
      {"tab and LF inside", "1\t.\n5", 1.5, 0},
      {"CR inside a decimal", " \r5", 5.0, 0},
      {"second point without digits looks behind it", ". . %", 0.0, 13},
      {"second point after digits is the type character", "1..%", 1.0, 0},
      {"& after &", "&&", 0.0, 13},
      {"LF then CR before &H1F", "\n\r&H1F", 0.0, 13},
      {"CR alone before &H1F", "\r&H1F", 0.0, 13},
      {"LF before &H1F", "\n&H1F", 31.0, 0},
      {"tab before &H1F", "\t&H1F", 31.0, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const Reading reading = Read(c.Text);
    EXPECT_EQ(reading.Error, c.Error);
    if (c.Error == 0) {
      EXPECT_EQ(Bits(reading.Value), Bits(c.Value)) << reading.Value;
    }
  }
}

TEST(ParseNumber, SameDigitsAndScaleGiveTheSameValue) {
  const double value = ParseNumber("146.52");
  for (const char* text : {"146.520", "0146.52", "1.4652E2", "14652E-2", ".14652D3", "146.52  "}) {
    EXPECT_EQ(Bits(ParseNumber(text)), Bits(value)) << text;
  }
}

// Checks one plain decimal text against both references: the reader must give
// the two-step result, and `differs` says whether that is known to differ from
// the correctly rounded double (which strtod must give).
void ExpectTwoStep(const std::string& text, bool differs) {
  SCOPED_TRACE(text);
  const DecimalParts parts = SplitDecimal(text);
  const ReferenceValue twoStep = TwoStepReading(parts.Accumulator, parts.Scale);
  const ReferenceValue correct = CorrectReading(parts.AllDigits, parts.AllScale);
  ASSERT_FALSE(twoStep.Overflows);
  ASSERT_FALSE(correct.Overflows);
  EXPECT_EQ(Bits(std::strtod(text.c_str(), nullptr)), Bits(correct.Value));
  EXPECT_EQ(Bits(ParseNumber(text)), Bits(twoStep.Value));
  if (differs) {
    EXPECT_NE(Bits(twoStep.Value), Bits(correct.Value));
  } else {
    EXPECT_EQ(Bits(twoStep.Value), Bits(correct.Value));
  }
}

TEST(ParseNumber, RoundsTwiceWhereACorrectConversionWouldNot) {
  for (const char* text : {"70.226464", "17.115259", "7.4425230", ".56410188", "52.43E-33",
                           ".69E-143", "5.94E259", "332103.69E-7"}) {
    ExpectTwoStep(text, true);
  }
  for (const char* text : {"146.520", "27.255", "462.550", "0.001", "1E22", "123456789"}) {
    ExpectTwoStep(text, false);
  }
}

TEST(ParseNumber, PlainKeysMatchTheReference) {
  // Keys of the usual form (sign, up to 18 digits, a point anywhere, blanks
  // after), as they are and with a type character that leaves them unchanged,
  // against the two-step reference.
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {
    std::string digits;
    const auto count = 1 + random() % 18;
    for (size_t d = 0; d < count; ++d) {
      digits += static_cast<char>('0' + (random() % 4 == 0 ? 0 : random() % 10));
    }
    const auto point = random() % (count + 2);
    if (point <= count) digits.insert(point, 1, '.');
    if (digits.find_first_of("123456789") == std::string::npos) continue;
    SCOPED_TRACE(digits);
    const DecimalParts parts = SplitDecimal(digits);
    const uint64_t want = Bits(TwoStepReading(parts.Accumulator, parts.Scale).Value);
    const std::string blanks(random() % 4, ' ');
    EXPECT_EQ(Bits(ParseNumber(digits + blanks)), want);
    EXPECT_EQ(Bits(ParseNumber("-" + digits + blanks)), want | (uint64_t{1} << 63));
    EXPECT_EQ(Bits(ParseNumber(blanks + "+" + digits + "!")), want);
  }
}

TEST(ParseNumber, SubnormalResults) {
  EXPECT_EQ(ParseNumber("4.9E-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(ParseNumber("-4.9E-324"), -std::numeric_limits<double>::denorm_min());
  // Half the smallest subnormal is 2.4703282292062327208...E-324.
  EXPECT_EQ(ParseNumber("2.4703282292062328E-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(Bits(ParseNumber("2.4703282292062327E-324")), 0u);
  EXPECT_EQ(Bits(ParseNumber("2.4E-324")), 0u);
  // The largest subnormal and the smallest normal double.
  EXPECT_EQ(ParseNumber("2.2250738585072011E-308"), 0x1.ffffffffffffep-1023);
  EXPECT_EQ(ParseNumber("2.2250738585072014E-308"), DBL_MIN);
  for (const char* text : {"1E-310", "1.5E-323", "2.225E-308"}) ExpectTwoStep(text, false);
  for (const char* text : {"8.483295390584900E-309", "1.382797973443638E-310"}) {
    ExpectTwoStep(text, true);
  }
}

TEST(ParseNumber, KeepsEighteenDigitsAndCutsTheRest) {
  // The cut, not a rounding, decides: strtod looks at every digit.
  struct CutCase {
    const char* Text;
    double Value;
  };
  for (const CutCase& c : {CutCase{"1.00000000000000011199", 1.0},
                           CutCase{"9007199254740993.0000001", 9007199254740992.0},
                           CutCase{"1234567890123456789012", 1.2345678901234568e21}}) {
    SCOPED_TRACE(c.Text);
    const DecimalParts parts = SplitDecimal(c.Text);
    EXPECT_EQ(Bits(TwoStepReading(parts.Accumulator, parts.Scale).Value), Bits(c.Value));
    EXPECT_EQ(Bits(ParseNumber(c.Text)), Bits(c.Value));
  }
  EXPECT_NE(std::strtod("1.00000000000000011199", nullptr), 1.0);
  EXPECT_NE(std::strtod("9007199254740993.0000001", nullptr), 9007199254740992.0);
  // Digits past the 18th change nothing, however many there are.
  EXPECT_EQ(ParseNumber("1.23456789012345678"), ParseNumber("1.23456789012345678999999999"));
}

TEST(ParseNumber, OverflowBoundary) {
  // 179769313486231580E291 lies below 2^1024 - 2^970 in the working precision,
  // the next 18-digit number at or above it.
  const ReferenceValue below = TwoStepReading(179769313486231580, 291);
  const ReferenceValue above = TwoStepReading(179769313486231581, 291);
  ASSERT_FALSE(below.Overflows);
  ASSERT_TRUE(above.Overflows);
  EXPECT_FALSE(AtOrAboveOverflowBound(below.X));
  EXPECT_TRUE(AtOrAboveOverflowBound(above.X));
  EXPECT_EQ(ParseNumber("179769313486231580E291"), DBL_MAX);
  EXPECT_EQ(ParseNumber("-1.7976931348623158E308"), -DBL_MAX);
  EXPECT_EQ(Read("179769313486231581E291").Error, 6);
  EXPECT_EQ(Read("-1.79769313486231581E308").Error, 6);
  EXPECT_EQ(ParseNumber("1.7E308"), 1.7e308);
  EXPECT_EQ(Read("1.8E308").Error, 6);
}

TEST(ParseNumber, ScaleIsFormedExactlyThenHeld) {
  // Digits far from the point and an exponent that brings them back.
  const std::string small = "0." + std::string(400, '0') + "1E400";  // 10^-401 × 10^400
  const std::string large = "1" + std::string(400, '0') + "E-400";   // 10^400 × 10^-400
  EXPECT_EQ(Bits(ParseNumber(small)), Bits(ParseNumber(".1")));
  EXPECT_EQ(ParseNumber(large), 1.0);
  // Held at 314 and -346, and exponents beyond any integer type.
  EXPECT_EQ(Read("1E315").Error, 6);
  EXPECT_EQ(Read("1E99999999999999999999999").Error, 6);
  EXPECT_EQ(Bits(ParseNumber("1E-99999999999999999999999")), 0u);
  EXPECT_EQ(Bits(ParseNumber(".999999999999999999E-329")), 0u);
  EXPECT_EQ(Bits(ParseNumber("-1E-400")), Bits(-0.0));
}

TEST(ParseNumber, ReadsOnlyTheGivenCharacters) {
  // The key is a view into a record: what follows it must not count.
  EXPECT_EQ(ParseNumber(std::string_view("1E400", 2)), 1.0);
  EXPECT_EQ(ParseNumber(std::string_view("&HFFFF&", 6)), -1.0);
  EXPECT_EQ(ParseNumber(std::string_view("12%", 2)), 12.0);
  EXPECT_EQ(ParseNumber(std::string_view("12.5%", 4)), 12.5);
}

}  // namespace
