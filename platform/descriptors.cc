// Open files as plain descriptors, on POSIX.
#include "platform/descriptors.h"

#include <unistd.h>

#include <cerrno>

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

void WriteStandardOutput(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view bytes) { WriteAll(STDERR_FILENO, bytes); }
