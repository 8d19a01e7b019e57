// The job's directory locks: flock on directory descriptors, held in a small
// table until the job gives them up or ends.
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/descriptors.h"

namespace {

// The list's directory, the backup's, and the backup's again where its name
// leads elsewhere when it is opened a second time.
constexpr int MostHeld = 3;

int Held[MostHeld];
uint64_t HeldDevice[MostHeld];
uint64_t HeldInode[MostHeld];
int HeldCount = 0;

// The table's place of the directory `facts` found; -1 when not held.
int PlaceOf(const FileFacts& facts) {
  for (int i = 0; i < HeldCount; ++i) {
    if (HeldDevice[i] == facts.Device && HeldInode[i] == facts.Inode) return i;
  }
  return -1;
}

}  // namespace

int LockDirectory(int directory) {
  const FileFacts found = LookUpOpenFile(directory);
  if (found.Error != 0) return found.Error;
  if (PlaceOf(found) >= 0) return 0;
  if (HeldCount == MostHeld) return EMFILE;
  int descriptor;
  do {
    descriptor = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return errno;
  // The descriptor opened is the directory found: "." of it cannot be another.
  int status;
  do {
    status = flock(descriptor, LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  // A file system that cannot lock: the job goes on without (ENOTSUP is
  // EOPNOTSUPP on Linux).
  if (status != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
    const int error = errno;
    close(descriptor);
    return error;
  }
  Held[HeldCount] = descriptor;
  HeldDevice[HeldCount] = found.Device;
  HeldInode[HeldCount] = found.Inode;
  ++HeldCount;
  return 0;
}

bool HoldsDirectory(int directory) {
  const FileFacts found = LookUpOpenFile(directory);
  return found.Error == 0 && PlaceOf(found) >= 0;
}

std::span<const int> HeldDirectories() { return std::span<const int>(Held, HeldCount); }

void GiveUpDirectories() {
  for (int i = 0; i < HeldCount; ++i) close(Held[i]);
  HeldCount = 0;
}
