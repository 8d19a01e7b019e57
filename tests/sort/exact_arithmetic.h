// Exact arithmetic for the sort's tests: a small unsigned big integer, exact
// rounding of a quotient to a given number of bits, and two reference readings
// of a decimal number M × 10^s built on them: the reader's own two-step
// rounding (through the 64-bit working precision) and a correctly rounded one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sort/working_precision.h"

// An unsigned integer of any size, 32-bit limbs, least significant first, no
// leading zero limbs (zero is no limbs).
struct BigInt {
  std::vector<uint32_t> Limbs;
};

BigInt BigFrom(uint64_t value);
BigInt BigPowerOfTen(int32_t exponent);
BigInt BigMultiply(const BigInt& a, const BigInt& b);
BigInt BigShiftLeft(const BigInt& a, int32_t bits);
int32_t BigBitLength(const BigInt& a);
int BigCompare(const BigInt& a, const BigInt& b);
// Quotient and remainder of a / b, b not zero.
void BigDivide(const BigInt& a, const BigInt& b, BigInt& quotient, BigInt& remainder);
uint64_t BigLow64(const BigInt& a);

// n / d (both positive) rounded to nearest, ties to even, to a significand of
// at most `bits` bits times a power of two. With a smallest exponent, the
// quantum never gets finer than 2^smallestExponent (a subnormal's rounding).
struct ExactRounded {
  BigInt Significand;
  int32_t Exponent;
};
ExactRounded RoundQuotient(const BigInt& n, const BigInt& d, int32_t bits,
                           std::optional<int32_t> smallestExponent = std::nullopt);

// 10^exponent (either sign) rounded to 64 bits: a PowerTable entry.
WorkingNumber RoundedPowerOfTen(int32_t exponent);

// A reading of M × 10^scale: the double, or an overflow to an infinity. For the
// two-step reading, X is the working-precision value before the last rounding.
struct ReferenceValue {
  bool Overflows;
  double Value;
  WorkingNumber X;
};

// The reader's way: M (18 digits) scaled by the clamped scale through the
// table powers, every product rounded to 64 bits, then rounded to a double.
ReferenceValue TwoStepReading(uint64_t digits, int64_t scale);

// X rounded to the nearest double, ties to even, subnormals included; an
// overflow when that rounds to 2^1024.
ReferenceValue RoundWorkingToDouble(const WorkingNumber& x);

// digits × 10^scale rounded once to the nearest double, ties to even.
ReferenceValue CorrectReading(const BigInt& digits, int64_t scale);

// A plain positive decimal text (digits, at most one point, an optional "E"
// exponent with sign) split into all its significant digits and their scale,
// and into the 18-digit accumulator form M, s the reader uses.
struct DecimalParts {
  BigInt AllDigits;
  int64_t AllScale;      // value = AllDigits × 10^AllScale
  uint64_t Accumulator;  // the first 18 significant digits, padded with zeros
  int64_t Scale;         // value ~ Accumulator × 10^Scale
};
DecimalParts SplitDecimal(const std::string& text);

// True when X lies at or above 2^1024 - 2^970, half-way between the largest
// double and 2^1024.
bool AtOrAboveOverflowBound(const WorkingNumber& x);
