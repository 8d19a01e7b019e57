// The job's directory locks, on flock.
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/descriptors.h"
#include "platform/open.h"
#include "platform/retry.h"

namespace {

// The place in `locks` of the directory `device` and `inode` name, or -1: the
// same process cannot take a second flock of one directory beside its first.
int HeldAt(const DirectoryLocks& locks, uint64_t device, uint64_t inode) {
  for (int i = 0; i < locks.Count; ++i) {
    if (locks.Devices[i] == device && locks.Inodes[i] == inode) return i;
  }
  return -1;
}

}  // namespace

int LockDirectory(DirectoryLocks& locks, int directory) {
  const Result<FileFacts> found = LookUpOpenFile(directory);
  if (found.Errno != 0) return found.Errno;
  if (HeldAt(locks, found.Value.Device, found.Value.Inode) >= 0) return 0;
  if (locks.Count == MostDirectoryLocks) return EMFILE;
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
  locks.Descriptors[locks.Count] = descriptor;
  locks.Devices[locks.Count] = found.Value.Device;
  locks.Inodes[locks.Count] = found.Value.Inode;
  ++locks.Count;
  return 0;
}

int HeldDirectoryDescriptor(const DirectoryLocks& locks, int directory) {
  const Result<FileFacts> found = LookUpOpenFile(directory);
  return found.Errno == 0 ? HeldDirectoryDescriptor(locks, found.Value.Device, found.Value.Inode)
                          : -1;
}

int HeldDirectoryDescriptor(const DirectoryLocks& locks, uint64_t device, uint64_t inode) {
  const int at = HeldAt(locks, device, inode);
  return at >= 0 ? locks.Descriptors[at] : -1;
}

std::span<const int> HeldLocks(const DirectoryLocks& locks) {
  return std::span<const int>(locks.Descriptors, static_cast<size_t>(locks.Count));
}

void GiveUpLocks(DirectoryLocks& locks) {
  while (locks.Count > 0) {
    --locks.Count;
    close(locks.Descriptors[locks.Count]);
    locks.Descriptors[locks.Count] = -1;
  }
}
