// Output gathered in a fixed buffer, so that drawing the screen takes no
// memory: the bytes for one descriptor, written out when the buffer is full
// and when the operation that gathered them ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

inline constexpr size_t OutputBufferSize = 4096;

struct OutputBuffer {
  int Fd = -1;      // where the bytes go; -1: nowhere, they are dropped
  size_t Size = 0;  // bytes held
  char Bytes[OutputBufferSize];
};

// The room left before the buffer is full.
inline size_t OutputRoom(const OutputBuffer& out) { return OutputBufferSize - out.Size; }

// AppendOutput for bytes that do not fit in the room left.
void AppendOutputInParts(OutputBuffer& out, std::string_view bytes);

// Appends `bytes`, writing out the full buffer first whenever a byte is to go
// into it.
inline void AppendOutput(OutputBuffer& out, std::string_view bytes) {
  if (bytes.size() > OutputRoom(out)) return AppendOutputInParts(out, bytes);
  std::copy(bytes.begin(), bytes.end(), out.Bytes + out.Size);
  out.Size += bytes.size();
}

// Writes out the bytes held, a failed write ignored (there is nowhere to tell
// it), and empties the buffer.
void WriteOutBuffer(OutputBuffer& out);

// The bytes held.
inline std::string_view HeldOutput(const OutputBuffer& out) {
  return std::string_view(out.Bytes, out.Size);
}
