// The working precision of the number reader (a 64-bit significand with an
// exponent that never runs out): its table of powers of ten, its rounded
// product and the final rounding to a double.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr uint64_t TopBit = uint64_t{1} << 63;

// Significand × 2^Exponent, the significand's top bit set (or both 0 in the
// unused slots of the tables below).
struct WorkingNumber {
  uint64_t Significand;
  int32_t Exponent;
};

// The powers of ten by which a digit string is scaled, each the true power
// rounded to 64 bits, nearest, ties to even. Row k, column d holds 10^(d × 8^k)
// (PositivePowers) or 10^-(d × 8^k) (NegativePowers). Column 0 is unused, and so
// are the columns of row 2 past 10^256 and 10^-320, which a held scale never needs.
// tests/sort/working_precision_test.cc recomputes every entry with exact integers.
inline constexpr WorkingNumber PositivePowers[3][8] = {
    {{0, 0},
     {0xA000000000000000, -60},
     {0xC800000000000000, -57},
     {0xFA00000000000000, -54},
     {0x9C40000000000000, -50},
     {0xC350000000000000, -47},
     {0xF424000000000000, -44},
     {0x9896800000000000, -40}},
    {{0, 0},
     {0xBEBC200000000000, -37},
     {0x8E1BC9BF04000000, -10},
     {0xD3C21BCECCEDA100, 16},
     {0x9DC5ADA82B70B59E, 43},
     {0xEB194F8E1AE525FD, 69},
     {0xAF298D050E4395D7, 96},
     {0x82818F1281ED44A0, 123}},
    {{0, 0},
     {0xC2781F49FFCFA6D5, 149},
     {0x93BA47C980E98CE0, 362},
     {0xE070F78D3927556B, 574},
     {0xAA7EEBFB9DF9DE8E, 787},
     {0, 0},
     {0, 0},
     {0, 0}},
};

inline constexpr WorkingNumber NegativePowers[3][8] = {
    {{0, 0},
     {0xCCCCCCCCCCCCCCCD, -67},
     {0xA3D70A3D70A3D70A, -70},
     {0x83126E978D4FDF3B, -73},
     {0xD1B71758E219652C, -77},
     {0xA7C5AC471B478423, -80},
     {0x8637BD05AF6C69B6, -83},
     {0xD6BF94D5E57A42BC, -87}},
    {{0, 0},
     {0xABCC77118461CEFD, -90},
     {0xE69594BEC44DE15B, -117},
     {0x9ABE14CD44753B53, -143},
     {0xCFB11EAD453994BA, -170},
     {0x8B61313BBABCE2C6, -196},
     {0xBB127C53B17EC159, -223},
     {0xFB158592BE068D2F, -250}},
    {{0, 0},
     {0xA87FEA27A539E9A5, -276},
     {0xDDD0467C64BCE4A1, -489},
     {0x91FF83775423CC06, -701},
     {0xC0314325637A193A, -914},
     {0xFD00B897478238D1, -1127},
     {0, 0},
     {0, 0}},
};

__extension__ typedef unsigned __int128 WideProduct;  // exact 64 × 64-bit products

// a × b in the working precision. Written without branches on the data, as
// the products of keys are as good as random.
inline WorkingNumber Multiply(WorkingNumber a, const WorkingNumber& b) {
  const WideProduct product = static_cast<WideProduct>(a.Significand) * b.Significand;
  uint64_t high = static_cast<uint64_t>(product >> 64);
  uint64_t low = static_cast<uint64_t>(product);
  // Both factors have their top bit set, so the product has 127 or 128 bits.
  const uint64_t shift = 1 - (high >> 63);
  high = (high << shift) | ((low >> 63) & shift);
  low <<= shift;
  int32_t exponent = a.Exponent + b.Exponent + 64 - static_cast<int32_t>(shift);
  high += static_cast<uint64_t>((low > TopBit) | ((low == TopBit) & (high & 1)));
  if (high == 0) {  // rounded up to 2^64
    high = TopBit;
    ++exponent;
  }
  return {high, exponent};
}

// x (top bit set) rounded to a double, nearest, ties to even, subnormals
// included. False when it rounds to an infinity, that is |x| >= 2^1024 - 2^970.
inline bool RoundToDouble(WorkingNumber x, double& value) {
  const int32_t top = x.Exponent + 63;  // the power of two of the leading bit
  if (top > 1023) return false;
  if (top >= -1022) {
    // A normal double: 11 bits dropped.
    uint64_t kept = x.Significand >> 11;
    const uint64_t rest = x.Significand & 0x7FF;
    kept += static_cast<uint64_t>((rest > 0x400) | ((rest == 0x400) & (kept & 1)));
    // A round-up to 2^53 carries into the exponent field by itself.
    const uint64_t bits = (static_cast<uint64_t>(top + 1022) << 52) + kept;
    if (bits >= 0x7FF0000000000000) return false;
    value = std::bit_cast<double>(bits);
    return true;
  }
  // A subnormal: the quantum is 2^-1074, so more bits are dropped.
  const int32_t dropped = -1074 - x.Exponent;
  uint64_t kept;
  if (dropped > 64) {
    kept = 0;  // below half the smallest subnormal
  } else if (dropped == 64) {
    kept = x.Significand > TopBit ? 1 : 0;  // exactly half rounds to even 0
  } else {
    kept = x.Significand >> dropped;
    const uint64_t rest = x.Significand & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  // A subnormal's bits are its count of 2^-1074; a carry into bit 52 gives the
  // smallest normal double, which is the right value.
  value = std::bit_cast<double>(kept);
  return true;
}

// The scale is held within these bounds before it is applied: anything beyond
// them overflows or vanishes all the same.
inline constexpr int32_t LargestScale = 314;
inline constexpr int32_t SmallestScale = -346;
