// Exact big-integer arithmetic and the reference readings of the tests.
#include "tests/sort/exact_arithmetic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace {

// Zero limbs at the top are dropped so that each value has one form and zero is the empty vector.
// IsZero, BigBitLength and BigCompare rely on this, so a result that may have zero top limbs must
// pass through here.
void Trim(BigInt& a) {
  while (!a.Limbs.empty() && a.Limbs.back() == 0) a.Limbs.pop_back();
}

bool IsZero(const BigInt& a) { return a.Limbs.empty(); }

// Bits above the top limb read as 0; bit must not be negative.
bool TestBit(const BigInt& a, int32_t bit) {
  const size_t limb = static_cast<size_t>(bit / 32);
  return limb < a.Limbs.size() && ((a.Limbs[limb] >> (bit % 32)) & 1) != 0;
}

// a + small.
BigInt AddSmall(const BigInt& a, uint32_t small) {
  BigInt result = a;
  uint64_t carry = small;
  // The loop ends as soon as nothing is carried, and a carry out of the top limb appends a new
  // one: {0xFFFFFFFF} + 1 becomes {0, 1}.
  for (size_t i = 0; carry != 0; ++i) {
    if (i == result.Limbs.size()) result.Limbs.push_back(0);
    const uint64_t sum = uint64_t{result.Limbs[i]} + carry;
    result.Limbs[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  return result;
}

}  // namespace

BigInt BigFrom(uint64_t value) {
  // Limbs are stored lowest first.
  BigInt result{{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)}};
  Trim(result);
  return result;
}

// The exponent must not be negative, since the loop would then leave 1; callers pass the magnitude
// and divide by the power instead.
BigInt BigPowerOfTen(int32_t exponent) {
  BigInt result = BigFrom(1);
  const BigInt ten = BigFrom(10);
  for (int32_t i = 0; i < exponent; ++i) result = BigMultiply(result, ten);
  return result;
}

BigInt BigMultiply(const BigInt& a, const BigInt& b) {
  BigInt result;
  result.Limbs.assign(a.Limbs.size() + b.Limbs.size(), 0);
  for (size_t i = 0; i < a.Limbs.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.Limbs.size(); ++j) {
      // This cannot overflow: (2^32 - 1)^2 + 2 × (2^32 - 1) is exactly 2^64 - 1.
      const uint64_t t =
          static_cast<uint64_t>(a.Limbs[i]) * b.Limbs[j] + result.Limbs[i + j] + carry;
      result.Limbs[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    // Earlier rows reached at most the limb below this one, so it is still 0 and can be assigned
    // rather than added to.
    result.Limbs[i + b.Limbs.size()] = static_cast<uint32_t>(carry);
  }
  Trim(result);
  return result;
}

BigInt BigShiftLeft(const BigInt& a, int32_t bits) {
  if (IsZero(a)) return a;
  BigInt result;
  result.Limbs.assign(static_cast<size_t>(bits / 32), 0);
  const int32_t rest = bits % 32;
  uint32_t carry = 0;
  for (uint32_t limb : a.Limbs) {
    // A shift by whole limbs is handled apart, because shifting a 32-bit limb right by 32 - 0
    // would be undefined.
    result.Limbs.push_back(rest == 0 ? limb : (limb << rest) | carry);
    carry = rest == 0 ? 0 : limb >> (32 - rest);
  }
  result.Limbs.push_back(carry);
  Trim(result);
  return result;
}

int32_t BigBitLength(const BigInt& a) {
  if (IsZero(a)) return 0;
  int32_t bits = static_cast<int32_t>(a.Limbs.size() - 1) * 32;
  for (uint32_t top = a.Limbs.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

// Comparing limb counts first is valid only for trimmed numbers.
int BigCompare(const BigInt& a, const BigInt& b) {
  if (a.Limbs.size() != b.Limbs.size()) return a.Limbs.size() < b.Limbs.size() ? -1 : 1;
  for (size_t i = a.Limbs.size(); i-- > 0;) {
    if (a.Limbs[i] != b.Limbs[i]) return a.Limbs[i] < b.Limbs[i] ? -1 : 1;
  }
  return 0;
}

// Gives floor(a / b) and what is left over. The two results must be different objects, but either
// may also be an operand.
void BigDivide(const BigInt& a, const BigInt& b, BigInt& quotient, BigInt& remainder) {
  if (IsZero(b)) throw std::invalid_argument("division by zero");
  // Long division, one bit at a time, on a remainder kept in place: plainly
  // right, and quick enough for numbers of a few thousand bits.
  const BigInt dividend = a;  // a may be quotient or remainder itself
  const BigInt divisor = b;
  const int32_t length = BigBitLength(dividend);
  std::vector<uint32_t> q(static_cast<size_t>(length / 32 + 1), 0);
  // Before a subtraction the remainder can be nearly twice the divisor, which may need one limb
  // more than the divisor has.
  std::vector<uint32_t> r(divisor.Limbs.size() + 1, 0);
  const auto remainderNotBelow = [&] {
    if (r.back() != 0) return true;
    for (size_t i = divisor.Limbs.size(); i-- > 0;) {
      if (r[i] != divisor.Limbs[i]) return r[i] > divisor.Limbs[i];
    }
    // Equality counts as not below, so the divisor is subtracted then too and the remainder always
    // ends smaller than it.
    return true;
  };
  // Each pass starts with r below the divisor, so after doubling it and bringing down the next
  // bit, one subtraction at most is enough. For 7 / 2, r becomes 1, then 3 - 2 = 1, then 3 - 2 =
  // 1, which sets quotient bits 1 and 0: 3, remainder 1.
  for (int32_t bit = length - 1; bit >= 0; --bit) {
    uint32_t carry = TestBit(dividend, bit) ? 1 : 0;
    for (uint32_t& limb : r) {
      const uint32_t out = limb >> 31;
      limb = (limb << 1) | carry;
      carry = out;
    }
    if (remainderNotBelow()) {
      int64_t borrow = 0;
      for (size_t i = 0; i < r.size(); ++i) {
        int64_t digit = static_cast<int64_t>(r[i]) - borrow -
                        (i < divisor.Limbs.size() ? static_cast<int64_t>(divisor.Limbs[i]) : 0);
        borrow = digit < 0 ? 1 : 0;
        if (digit < 0) digit += int64_t{1} << 32;
        r[i] = static_cast<uint32_t>(digit);
      }
      q[static_cast<size_t>(bit / 32)] |= uint32_t{1} << (bit % 32);
    }
  }
  quotient.Limbs = std::move(q);
  remainder.Limbs = std::move(r);
  Trim(quotient);
  Trim(remainder);
}

uint64_t BigLow64(const BigInt& a) {
  uint64_t low = 0;
  if (a.Limbs.size() > 0) low |= a.Limbs[0];
  if (a.Limbs.size() > 1) low |= static_cast<uint64_t>(a.Limbs[1]) << 32;
  return low;
}

// Returns a significand and an exponent with n / d ≈ significand × 2^exponent, rounded once from
// the exact quotient. n must not be zero, as a zero quotient never reaches `bits` bits and the
// search would not end. For 7 / 1 in 2 bits, t goes from 0 to -1, giving 3 remainder 1; the tie
// rounds up to 4, which is halved to 2 with exponent 2, so the result is 8.
ExactRounded RoundQuotient(const BigInt& n, const BigInt& d, int32_t bits,
                           std::optional<int32_t> smallestExponent) {
  // Find the power of two 2^t for which floor(n × 2^t / d) has exactly `bits` bits.
  int32_t t = bits - (BigBitLength(n) - BigBitLength(d));
  // The scaled divisor is kept because the remainder is measured against it when rounding.
  BigInt quotient, remainder, divisor;
  const auto divide = [&] {
    divisor = t >= 0 ? d : BigShiftLeft(d, -t);
    BigDivide(t >= 0 ? BigShiftLeft(n, t) : n, divisor, quotient, remainder);
  };
  // The first t gives a quotient of `bits` or `bits` + 1 bits, so one correction settles it.
  for (;;) {
    divide();
    const int32_t length = BigBitLength(quotient);
    if (length == bits) break;
    t += length > bits ? -1 : 1;
  }
  // The quantum may not be finer than the smallest exponent. Dividing again with the coarser
  // quantum, instead of rounding the longer quotient, avoids rounding twice; the quotient may then
  // have fewer bits, or be zero.
  if (smallestExponent && -t < *smallestExponent) {
    t = -*smallestExponent;
    divide();
  }
  // Nearest, ties to even: compare twice the remainder with the divisor.
  const int order = BigCompare(BigShiftLeft(remainder, 1), divisor);
  if (order > 0 || (order == 0 && TestBit(quotient, 0))) {
    quotient = AddSmall(quotient, 1);
  }
  if (BigBitLength(quotient) > bits) {  // rounded up to the next power of two
    // The quotient is exactly 2^bits here, so halving it loses nothing.
    BigDivide(quotient, BigFrom(2), quotient, remainder);
    --t;
  }
  return {quotient, -t};
}

WorkingNumber RoundedPowerOfTen(int32_t exponent) {
  const BigInt power = BigPowerOfTen(exponent < 0 ? -exponent : exponent);
  // A negative power is 1 divided by the exact positive power, so it too is rounded only once.
  const ExactRounded rounded =
      exponent < 0 ? RoundQuotient(BigFrom(1), power, 64) : RoundQuotient(power, BigFrom(1), 64);
  return {BigLow64(rounded.Significand), rounded.Exponent};
}

namespace {

// significand × 2^exponent as a double; the significand fits 53 bits.
double Compose(const ExactRounded& rounded) {
  return std::ldexp(static_cast<double>(BigLow64(rounded.Significand)), rounded.Exponent);
}

// n / d to a double, or an overflow: 53 bits, quantum no finer than 2^-1074.
ReferenceValue ToDouble(const BigInt& n, const BigInt& d) {
  const ExactRounded rounded = RoundQuotient(n, d, 53, -1074);
  // Bit length plus exponent above 1024 means a value of at least 2^1024. The test follows the
  // rounding, which can itself carry a value up to that bound.
  if (BigBitLength(rounded.Significand) + rounded.Exponent > 1024) return {true, 0.0, {0, 0}};
  return {false, Compose(rounded), {0, 0}};
}

}  // namespace

// Reads digits × 10^scale with a 64-bit rounding at each multiplication and a last one to 53 bits,
// so it can differ from CorrectReading. digits must not be zero.
ReferenceValue TwoStepReading(uint64_t digits, int64_t scale) {
  scale = std::clamp<int64_t>(scale, SmallestScale, LargestScale);
  ExactRounded x = RoundQuotient(BigFrom(digits), BigFrom(1), 64);  // exact: M < 2^60
  const int64_t magnitude = scale < 0 ? -scale : scale;
  int64_t place = 1;  // 8^k
  // The scale is taken apart in octal, lowest digit first; the order matters because each product
  // is rounded. A clamped scale of -19 multiplies by 10^-3 and then by 10^-16.
  for (int64_t rest = magnitude; rest != 0; rest /= 8, place *= 8) {
    const int64_t digit = rest % 8;
    if (digit == 0) continue;
    const WorkingNumber power =
        RoundedPowerOfTen(static_cast<int32_t>(scale < 0 ? -digit * place : digit * place));
    const ExactRounded product =
        RoundQuotient(BigMultiply(x.Significand, BigFrom(power.Significand)), BigFrom(1), 64);
    // Only the significands were multiplied, so both factors' exponents are added to that of the
    // rounded product.
    x = {product.Significand, product.Exponent + x.Exponent + power.Exponent};
  }
  const WorkingNumber working{BigLow64(x.Significand), x.Exponent};
  ReferenceValue result = RoundWorkingToDouble(working);
  result.X = working;
  return result;
}

ReferenceValue RoundWorkingToDouble(const WorkingNumber& x) {
  // The quotient does not carry X's exponent: shift the quantum bound by it.
  ExactRounded rounded = RoundQuotient(BigFrom(x.Significand), BigFrom(1), 53, -1074 - x.Exponent);
  // With an X exponent of -1100 the bound passed is 26, and adding the exponent back gives a
  // quantum of 2^-1074 at the finest.
  rounded.Exponent += x.Exponent;
  if (BigBitLength(rounded.Significand) + rounded.Exponent > 1024) return {true, 0.0, x};
  return {false, Compose(rounded), x};
}

ReferenceValue CorrectReading(const BigInt& digits, int64_t scale) {
  if (scale >= 0)
    return ToDouble(BigMultiply(digits, BigPowerOfTen(static_cast<int32_t>(scale))), BigFrom(1));
  return ToDouble(digits, BigPowerOfTen(static_cast<int32_t>(-scale)));
}

// Takes unsigned text. "0.00125E3" gives AllDigits 125 with AllScale -2, and an Accumulator of 125
// followed by 15 zeros with Scale -17; both stand for 1.25.
DecimalParts SplitDecimal(const std::string& text) {
  DecimalParts parts{BigInt{}, 0, 0, 0};
  std::string significant;  // digits from the first nonzero one on
  int64_t place = 0;        // power of ten of the first significant digit
  int64_t whole = 0, leadingZeros = 0;
  bool point = false;
  size_t i = 0;
  for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.');
       ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (text[i] != '0' || !significant.empty()) {
      significant += text[i];
      if (!point) ++whole;
    } else if (point) {
      ++leadingZeros;
    }
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e'))
    exponent = std::stoll(text.substr(i + 1));
  if (significant.empty()) throw std::invalid_argument("no significant digit: " + text);
  // With no nonzero whole part, the zeros after the point set the place: two of them put the first
  // significant digit at 10^-3.
  place = whole > 0 ? whole - 1 : -(leadingZeros + 1);
  BigInt all;
  for (char c : significant)
    all = AddSmall(BigMultiply(all, BigFrom(10)), static_cast<uint32_t>(c - '0'));
  parts.AllDigits = all;
  parts.AllScale = place - static_cast<int64_t>(significant.size()) + 1 + exponent;
  // Digits past the eighteenth are cut off, not rounded; shorter numbers are filled with zeros.
  std::string accumulator = significant.substr(0, 18);
  accumulator.resize(18, '0');
  parts.Accumulator = std::stoull(accumulator);
  parts.Scale = place - 17 + exponent;
  return parts;
}

// The bound lies midway between the largest double and 2^1024, and the tie goes up, so equality
// counts as overflow. The significand must have its top bit set, or its exponent would not tell
// the magnitude.
bool AtOrAboveOverflowBound(const WorkingNumber& x) {
  // 2^1024 - 2^970 = (2^64 - 2^10) × 2^960.
  const int32_t top = x.Exponent + 63;
  if (top != 1023) return top > 1023;
  return x.Significand >= 0xFFFFFFFFFFFFFC00;
}
