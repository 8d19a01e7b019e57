// The job's directory locks, on flock.
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/descriptors.h"
#include "platform/names.h"
#include "platform/retry.h"

namespace {

constexpr int MostLocks = 4;
int Locks[MostLocks];
int LockCount = 0;

// Whether a lock held is on the directory open on `descriptor`: the same
// process cannot take a second flock of one directory beside its first.
bool AlreadyLocked(int descriptor) {
  if (LockCount == 0) return false;
  const FileFacts directory = LookUpOpenFile(descriptor);
  for (int i = 0; i < LockCount; ++i) {
    const FileFacts held = LookUpOpenFile(Locks[i]);
    if (directory.Errno == 0 && held.Errno == 0 && SameFile(directory, held)) return true;
  }
  return false;
}

}  // namespace

int LockDirectoryOf(std::string_view name) {
  if (LockCount == MostLocks) return EMFILE;
  const std::string directory = DirectoryOf(std::string(name));
  const int descriptor =
      RetryOnInterrupt([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (descriptor < 0) return errno;
  if (AlreadyLocked(descriptor)) {
    close(descriptor);
    return 0;
  }
  const int status = RetryOnInterrupt([&] { return flock(descriptor, LOCK_EX | LOCK_NB); });
  if (status != 0) {
    const int error = errno;
    close(descriptor);
    // A file system that cannot lock: the job goes on without (ENOTSUP is
    // EOPNOTSUPP on Linux).
    if (error == EBADF || error == ENOLCK || error == EOPNOTSUPP) return 0;
    return error;
  }
  Locks[LockCount++] = descriptor;
  return 0;
}

std::span<const int> HeldLocks() { return std::span<const int>(Locks, LockCount); }

void GiveUpLocks() {
  while (LockCount > 0) close(Locks[--LockCount]);
}
