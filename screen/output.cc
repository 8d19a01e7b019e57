// The fixed output buffer of the screen.
#include "screen/output.h"

#include <algorithm>

#include "platform/descriptors.h"

// With 4090 bytes held, 10 more go in as 6, a write-out, then 4.
void AppendOutputInParts(OutputBuffer& out, std::string_view bytes) {
  while (!bytes.empty()) {
    if (out.Size == OutputBufferSize) WriteOutBuffer(out);
    const size_t taken = std::min(bytes.size(), OutputRoom(out));
    bytes.copy(out.Bytes + out.Size, taken);
    out.Size += taken;
    bytes.remove_prefix(taken);
  }
}

void WriteOutBuffer(OutputBuffer& out) {
  if (out.Size != 0 && out.Fd >= 0) WriteAll(out.Fd, HeldOutput(out));
  // Reset even when nothing was written, or AppendOutputInParts would loop forever on a full
  // buffer.
  out.Size = 0;
}
