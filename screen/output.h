// Output gathered in a fixed buffer, so that drawing the screen takes no
// memory: the bytes for one descriptor, written out when the buffer is full
// and when the operation that gathered them ends.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr size_t OutputBufferSize = 4096;

struct OutputBuffer {
  int Fd = -1;      // where the bytes go; -1: nowhere, they are dropped
  size_t Size = 0;  // bytes held
  char Bytes[OutputBufferSize];
};

// Appends `bytes`, writing out the full buffer first whenever a byte is to go
// into it.
void AppendOutput(OutputBuffer& out, std::string_view bytes);

// Writes out the bytes held, a failed write ignored (there is nowhere to tell
// it), and empties the buffer.
void FlushOutput(OutputBuffer& out);

// The room left before the buffer is full.
inline size_t OutputRoom(const OutputBuffer& out) { return OutputBufferSize - out.Size; }

// The bytes held.
inline std::string_view HeldOutput(const OutputBuffer& out) {
  return std::string_view(out.Bytes, out.Size);
}
