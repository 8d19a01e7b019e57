// The job's directory locks, on flock.
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/descriptors.h"
#include "platform/open.h"
#include "platform/retry.h"

namespace {

// The list's directory, the backup's, and the backup's again where its name
// leads elsewhere when it is opened a second time.
constexpr int MostLocks = 3;

int Locks[MostLocks];
uint64_t LockedDevice[MostLocks];
uint64_t LockedInode[MostLocks];
int LockCount = 0;

// Whether a lock held is on the directory `facts` found: the same process
// cannot take a second flock of one directory beside its first.
bool AlreadyHeld(const FileFacts& facts) {
  for (int i = 0; i < LockCount; ++i) {
    if (LockedDevice[i] == facts.Device && LockedInode[i] == facts.Inode) return true;
  }
  return false;
}

}  // namespace

int LockDirectory(int directory) {
  const Result<FileFacts> found = LookUpOpenFile(directory);
  if (found.Errno != 0) return found.Errno;
  if (AlreadyHeld(found.Value)) return 0;
  if (LockCount == MostLocks) return EMFILE;
  // "." of the directory found is that directory: no link or rename in
  // between can make it another.
  const Result<int> opened = OpenDirectoryItself(directory);
  if (opened.Errno != 0) return opened.Errno;
  const int descriptor = opened.Value;
  const int status = RetryOnInterrupt([&] { return flock(descriptor, LOCK_EX | LOCK_NB); });
  // A file system that cannot lock: the job goes on without (ENOTSUP is
  // EOPNOTSUPP on Linux).
  if (status != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
    const int error = errno;
    close(descriptor);
    return error;
  }
  Locks[LockCount] = descriptor;
  LockedDevice[LockCount] = found.Value.Device;
  LockedInode[LockCount] = found.Value.Inode;
  ++LockCount;
  return 0;
}

bool HoldsDirectory(int directory) {
  const Result<FileFacts> found = LookUpOpenFile(directory);
  return found.Errno == 0 && AlreadyHeld(found.Value);
}

std::span<const int> HeldLocks() { return std::span<const int>(Locks, LockCount); }

void GiveUpLocks() {
  while (LockCount > 0) close(Locks[--LockCount]);
}
