// ParseNumber: the value of the number a key text begins with.
//
// A decimal number is read into an 18-digit accumulator and a power-of-ten
// scale, scaled in a 64-bit-significand working precision by at most three
// table powers (each product rounded to nearest, ties to even), then rounded
// once more to a double. The two roundings are part of the result: a correctly
// rounded conversion gives a different double for some texts, and records would
// then change places.
#include <bit>
#include <cstdint>
#include <string_view>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "sort/sort.h"
#include "sort/working_precision.h"

namespace {

constexpr int64_t ExponentCap = 1'000'000'000'000'000;  // far past either scale bound

constexpr uint64_t PowersOfTen[19] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000,
                                      10000000000000000,
                                      100000000000000000,
                                      1000000000000000000};

inline bool IsIgnorable(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline void SkipIgnorable(const char*& c, const char* end) {
  while (c < end && IsIgnorable(*c)) ++c;
}

// An optional "+" or "-" at c, which is moved past it. True for a minus.
inline bool ReadSign(const char*& c, const char* end) {
  if (c == end || (*c != '+' && *c != '-')) return false;
  return *c++ == '-';
}

// What a type character after the number asks of it.
inline bool TypeCharacterFits(char type, bool isInteger, bool overflows, double value) {
  if (type == '%') return isInteger && !overflows && value >= -32768.0 && value <= 32767.0;
  if (type == '&')
    return isInteger && !overflows && value >= -2147483648.0 && value <= 2147483647.0;
  return true;  // '#', '!' and anything else leave the value as it is
}

// The prefixed integer after an "&": no character is skipped from here on.
double ParsePrefixed(const char* c, const char* end) {
  unsigned shift = 3;  // octal, unless an H says otherwise
  if (c < end && (*c == 'H' || *c == 'h')) {
    shift = 4;
    ++c;
  } else if (c < end && (*c == 'O' || *c == 'o')) {
    ++c;
  }
  const bool negative = ReadSign(c, end);
  uint32_t digits = 0;  // more digits than 32 bits hold wrap around
  bool anyDigit = false;
  for (; c < end; ++c) {
    unsigned digit;
    const char ch = *c;
    if (ch >= '0' && ch <= (shift == 3 ? '7' : '9')) {
      digit = static_cast<unsigned>(ch - '0');
    } else if (shift == 4 && ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else if (shift == 4 && ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    } else {
      break;
    }
    digits = (digits << shift) | digit;
    anyDigit = true;
  }
  if (negative) digits = 0u - digits;
  const char type = c < end ? *c : '\0';
  // Without a trailing "&" a result of 16 bits reads as a 16-bit integer.
  const int32_t value = (type != '&' && digits <= 0xFFFF) ? static_cast<int16_t>(digits)
                                                          : static_cast<int32_t>(digits);
  if (!TypeCharacterFits(type, anyDigit, false, value)) {
    KeyFailure("has a type character that its number does not suit");
    RaiseError(Err::TypeMismatch);
  }
  return value;
}

// digits × 10^scale (10^17 <= digits < 10^18, scale held) through the working
// precision to a double. False when it overflows.
inline bool ScaleDigits(uint64_t digits, int64_t scale, double& value) {
  const int zeros = std::countl_zero(digits);
  WorkingNumber x{digits << zeros, -zeros};
  const auto& powers = scale > 0 ? PositivePowers : NegativePowers;
  // Three base-8 digits: a held scale lies below 8^3. A zero digit multiplies by nothing.
  const auto magnitude = static_cast<uint32_t>(scale > 0 ? scale : -scale);
  if ((magnitude & 7) != 0) x = Multiply(x, powers[0][magnitude & 7]);
  if (((magnitude >> 3) & 7) != 0) x = Multiply(x, powers[1][(magnitude >> 3) & 7]);
  if ((magnitude >> 6) != 0) x = Multiply(x, powers[2][magnitude >> 6]);
  return RoundToDouble(x, value);
}

// The usual key, read in one sweep: an optional sign, at most 18 digits with
// at most one point, then nothing but blanks. False for any other text, which
// the full reading takes; where it answers, the answer is the full reading's.
inline bool ReadPlainDecimal(const char* c, const char* end, double& value) {
  const bool negative = ReadSign(c, end);
  uint64_t digits = 0;  // all of them, leading zeros included: at most 18
  const char* start = c;
  while (c < end && IsDigit(*c)) digits = digits * 10 + static_cast<uint64_t>(*c++ - '0');
  int64_t fraction = 0;
  bool point = false;
  if (c < end && *c == '.') {
    point = true;
    const char* fractionStart = ++c;
    while (c < end && IsDigit(*c)) digits = digits * 10 + static_cast<uint64_t>(*c++ - '0');
    fraction = c - fractionStart;
  }
  const int64_t count = (c - start) - (point ? 1 : 0);  // the point is no digit
  if (count == 0 || count > 18) return false;
  while (c < end && *c == ' ') ++c;
  if (c != end) return false;
  if (digits == 0) {
    value = 0.0;
    return true;
  }
  // The number of significant digits n, from the bit length: the first
  // nonzero digit stands at 10^(n - 1 - fraction).
  const int bits = 64 - std::countl_zero(digits);
  int significant = (bits * 1233) >> 12;  // floor(bits × log10(2)), n or n - 1
  if (digits >= PowersOfTen[significant]) ++significant;
  // Below 10^18 a plain key cannot overflow: the scaling always gives a value.
  ScaleDigits(digits * PowersOfTen[18 - significant], significant - 18 - fraction, value);
  if (negative) value = -value;
  return true;
}

// What the scan of a decimal number read. Blanks, tabs, line feeds and
// carriage returns anywhere in it are skipped.
struct DecimalText {
  bool Negative = false;
  uint64_t Accumulator = 0;  // the first 18 significant digits
  int Kept = 0;              // how many digits the accumulator holds
  int64_t WholeDigits = 0;   // significant digits before the point
  int64_t LeadingZeros = 0;  // zeros after the point before the first nonzero digit
  bool AnyDigit = false;     // a digit before any exponent, zeros included
  bool Nonzero = false;      // a nonzero digit among them
  bool Point = false;
  bool ExponentLetter = false;  // E, e, D or d
  int64_t Exponent = 0;         // its value; no digit is added once it reaches ExponentCap
  char Type = '\0';             // the character after the number; '\0' at the end
};

// The digits and the point at c; c is left on the first character that is
// neither.
void ScanDigits(const char*& c, const char* end, DecimalText& number) {
  for (;;) {
    SkipIgnorable(c, end);
    if (c == end) return;
    const char ch = *c;
    if (IsDigit(ch)) {
      number.AnyDigit = true;
      if (ch != '0' || number.Nonzero) {
        number.Nonzero = true;
        if (number.Kept < 18) {
          number.Accumulator = number.Accumulator * 10 + static_cast<uint64_t>(ch - '0');
          ++number.Kept;
        }
        if (!number.Point) ++number.WholeDigits;
      } else if (number.Point) {
        ++number.LeadingZeros;
      }
    } else if (ch == '.' && !number.Point) {
      number.Point = true;
    } else {
      return;
    }
    ++c;
  }
}

// The exponent after the digits, unless a second point ended them; c is left
// on the type character.
void ScanExponent(const char*& c, const char* end, DecimalText& number) {
  if (c < end && *c == '.') {
    // A second point: with no digit before it, the type character is looked
    // for behind it.
    if (!number.AnyDigit) {
      ++c;
      SkipIgnorable(c, end);
    }
  } else if (c < end && (*c == 'E' || *c == 'e' || *c == 'D' || *c == 'd')) {
    number.ExponentLetter = true;
    ++c;
    SkipIgnorable(c, end);
    const bool negative = ReadSign(c, end);
    for (;;) {
      SkipIgnorable(c, end);
      if (c == end || !IsDigit(*c)) break;
      if (number.Exponent < ExponentCap) number.Exponent = number.Exponent * 10 + (*c - '0');
      ++c;
    }
    if (negative) number.Exponent = -number.Exponent;
  }
}

// Reads the decimal number at c, up to its type character.
DecimalText ScanDecimal(const char* c, const char* end) {
  DecimalText number;
  SkipIgnorable(c, end);
  number.Negative = ReadSign(c, end);
  ScanDigits(c, end, number);
  ScanExponent(c, end, number);
  number.Type = c < end ? *c : '\0';
  return number;
}

// The value of a scanned decimal number. Fails with 13 on a type character it
// does not suit, else 6 on overflow.
double DecimalValue(const DecimalText& number) {
  double value = 0.0;
  bool overflows = false;
  if (number.Nonzero) {
    const int64_t place =
        number.WholeDigits > 0 ? number.WholeDigits - 1 : -(number.LeadingZeros + 1);
    int64_t scale = place - 17 + number.Exponent;
    if (scale > LargestScale) scale = LargestScale;
    if (scale < SmallestScale) scale = SmallestScale;

    overflows = !ScaleDigits(number.Accumulator * PowersOfTen[18 - number.Kept], scale, value);
    if (number.Negative) value = -value;
  }

  // A type character the number does not suit counts before an overflow.
  const bool isInteger = number.AnyDigit && !number.Point && !number.ExponentLetter;
  if (!TypeCharacterFits(number.Type, isInteger, overflows, value)) {
    KeyFailure("has a type character that its number does not suit");
    RaiseError(Err::TypeMismatch);
  }
  if (overflows) {
    KeyFailure("is too large");
    RaiseError(Err::Overflow);
  }
  return value;
}

}  // namespace

double ParseNumber(std::string_view text) {
  const char* c = text.data();
  const char* const end = c + text.size();
  // A carriage return is not skipped here, only inside a decimal number.
  while (c < end && (*c == ' ' || *c == '\t' || *c == '\n')) ++c;
  if (c < end && *c == '&') return ParsePrefixed(c + 1, end);
  double value = 0.0;
  if (ReadPlainDecimal(c, end, value)) return value;
  return DecimalValue(ScanDecimal(c, end));
}
