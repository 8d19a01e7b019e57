// libFuzzer target: ParseNumber on any bytes must give a finite value or fail
// with 6 or 13, and a "#" after the text must change nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "failure/raise.h"
#include "sort/sort.h"

namespace {

struct Outcome {
  int16_t Error;
  uint64_t Bits;
};

Outcome Read(std::string_view text) {
  ResetErrorState();
  try {
    const double value = ParseNumber(text);
    if (!std::isfinite(value)) std::abort();
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {0, bits};
  } catch (const Failure&) {
    if (ErrorNumber != 6 && ErrorNumber != 13) std::abort();
    return {ErrorNumber, 0};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Outcome plain = Read(text);
  // "#" is allowed after any number and is never part of one.
  const Outcome typed = Read(text + "#");
  if (plain.Error != typed.Error || plain.Bits != typed.Bits) std::abort();
  return 0;
}
