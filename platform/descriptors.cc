// Open files as plain descriptors, on POSIX.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/open.h"
#include "platform/retry.h"

namespace {

// Both look-ups pass their stat result straight in: errno is read only here, so no other call may
// come between the two. On failure the facts keep their defaults.
Result<FileFacts> FactsOf(int result, const struct stat& info) {
  if (result != 0) return {{}, errno};
  FileFacts facts;
  facts.IsDirectory = S_ISDIR(info.st_mode);
  facts.IsRegular = S_ISREG(info.st_mode);
  facts.IsSymbolicLink = S_ISLNK(info.st_mode);
  facts.OwnerWritable = (info.st_mode & S_IWUSR) != 0;
  facts.Device = info.st_dev;
  facts.Inode = info.st_ino;
  facts.Size = static_cast<uint64_t>(info.st_size);
  // The masks drop the file type bits: a mode of 0104755 gives Permissions 0755 and, with setuid
  // kept, ModeBits 04755.
  facts.Permissions = info.st_mode & 0777;
  facts.ModeBits = info.st_mode & 07777;
  facts.Links = info.st_nlink;
  facts.Owner = info.st_uid;
  facts.Group = info.st_gid;
  return {facts, 0};
}

}  // namespace

Result<FileFacts> LookUpEntryAt(int directory, const std::string& name) {
  struct stat info {};
  const int result = fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
  return FactsOf(result, info);
}

Result<FileFacts> LookUpOpenFile(int descriptor) {
  struct stat info {};
  const int result = fstat(descriptor, &info);
  return FactsOf(result, info);
}

bool SameFile(const FileFacts& a, const FileFacts& b) {
  // An inode number is unique only within its device, so both must match.
  return a.Device == b.Device && a.Inode == b.Inode;
}

bool TrustedOwner(uint32_t owner, std::optional<uint32_t> alsoTrusted) {
  // An empty `alsoTrusted` equals no owner, so without one only the effective user and root pass.
  return owner == geteuid() || owner == 0 || owner == alsoTrusted;
}

OpenedDescriptor OpenNullDevice(bool forWriting) {
  return OpenAt(AT_FDCWD, "/dev/null", (forWriting ? O_WRONLY : O_RDONLY) | O_NOCTTY);
}

int CutToEmpty(int descriptor) {
  const int status = RetryOnInterrupt([&] { return ftruncate(descriptor, 0); });
  return status == 0 ? 0 : errno;
}

int CloseDescriptor(int descriptor) {
  // On Linux the descriptor is released even when close reports EINTR, so it is
  // never closed a second time (that could close a descriptor opened meanwhile).
  if (close(descriptor) == 0 || errno == EINTR) return 0;
  return errno;
}

int MakeStandardStream(StandardStream stream, int descriptor) {
  const int standard = stream == StandardStream::Input ? STDIN_FILENO : STDOUT_FILENO;
  // Here dup2 would change nothing, and the close below would then shut the standard stream
  // itself.
  if (descriptor == standard) return 0;
  const bool moved = dup2(descriptor, standard) >= 0;
  // Saved before the close, which may overwrite errno.
  const int error = moved ? 0 : errno;
  close(descriptor);
  return error;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = RetryOnInterrupt([&] { return write(fd, bytes.data(), bytes.size()); });
    // A non-blocking descriptor that is full takes more once its reader has
    // read: waited for, as a blocking write waits.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      // Waits without a time limit. A signal, or an error or hang-up on the descriptor, also ends
      // the wait; the next write then settles what happened.
      if (poll(&writable, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    if (count < 0) return errno;
    // `bytes` is not empty here, so going on after a count of 0 could loop forever.
    if (count == 0) return ENOSPC;
    // After 4 of 10 bytes, the next pass writes the remaining 6.
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

void WriteStandardOutput(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view bytes) { WriteAll(STDERR_FILENO, bytes); }
