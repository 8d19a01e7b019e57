// Memory made ready ahead of its use, on Linux: madvise(MADV_POPULATE_WRITE).
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void FillPagesAhead(void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t first = start / page * page;
  const uintptr_t end = (start + bytes + page - 1) / page * page;
  // A kernel without the advice (before Linux 5.14) or without the memory
  // refuses it; the pages are then filled as they are written.
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}
