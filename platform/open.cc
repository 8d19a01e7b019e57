// The one open, on POSIX openat.
#include "platform/open.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "platform/retry.h"

namespace {

constexpr int FirstFreeNumber = 3;  // above standard input, output and error

// `descriptor` itself, or a copy above the standard streams' numbers in its
// place.
Result<int> AboveStandardStreams(int descriptor) {
  if (descriptor >= FirstFreeNumber) return {descriptor, 0};
  const int moved =
      RetryOnInterrupt([&] { return fcntl(descriptor, F_DUPFD_CLOEXEC, FirstFreeNumber); });
  const int error = moved < 0 ? errno : 0;
  close(descriptor);
  if (moved < 0) return {-1, error};
  return {moved, 0};
}

}  // namespace

Result<int> OpenAt(int directory, const char* name, int flags, uint32_t permissions) {
  const int descriptor = RetryOnInterrupt(
      [&] { return openat(directory, name, flags | O_CLOEXEC, static_cast<mode_t>(permissions)); });
  if (descriptor < 0) return {-1, errno};
  return AboveStandardStreams(descriptor);
}

Result<int> OpenDirectoryItself(int directory) {
  return OpenAt(directory, ".", O_RDONLY | O_DIRECTORY);
}
