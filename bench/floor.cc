// freqsort_floor: the system calls of a whole run of freqsort with no work at
// all between them, the floor for whole runs.
//
// In the current directory: locks the directory (flock on a descriptor of it,
// not waited for); reads freq.txt in 512-byte blocks, writing each block to
// freq.bak, cut first, as it comes; opens freq.bak again, cuts it and writes
// the same bytes once more in 512-byte blocks; then has a second process (this
// program again, "/C COPY", the lock handed on to it) copy freq.bak over
// freq.txt: an unnamed temporary in the directory, written in 64 KiB blocks,
// given the list's mode, flushed to disk, linked under a name and renamed over
// freq.txt, with the directory flushed after; and at last reads freq.txt back
// in 64 KiB blocks. Nothing is looked at: no line is read, no key, no sort, no
// name matched, no screen drawn, so both files end holding the list's bytes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr size_t BlockSize = 512;
constexpr size_t CopyBlockSize = 65536;  // the interpreter's copy and the read back

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "freqsort_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

int Open(int directory, const char* name, int flags) {
  const int descriptor = openat(directory, name, flags | O_CLOEXEC, 0666);
  if (descriptor < 0) Fail(name);
  return descriptor;
}

size_t Read(int descriptor, char* bytes, size_t count) {
  for (;;) {
    const ssize_t got = read(descriptor, bytes, count);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) Fail("read");
  }
}

void WriteAll(int descriptor, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

void Close(int descriptor) {
  if (close(descriptor) != 0) Fail("close");
}

// A file cut to length 0, as freqsort cuts its backup: not when it is empty
// already, where ext4 would start writing it out at its close for nothing.
void CutUnlessEmpty(int descriptor) {
  struct stat facts;
  if (fstat(descriptor, &facts) != 0) Fail("fstat");
  if (facts.st_size > 0 && ftruncate(descriptor, 0) != 0) Fail("ftruncate");
}

// The lock on the directory, on a descriptor of its own that the copy inherits.
int LockDirectory() {
  const int directory = Open(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY);
  if (flock(directory, LOCK_EX | LOCK_NB) != 0) Fail("flock");
  return directory;
}

// Room for `size` bytes, its pages filled at once as freqsort fills its table's.
std::span<char> TakeRoom(size_t size) {
  void* room = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) Fail("mmap");
  madvise(room, size, MADV_POPULATE_WRITE);  // an older kernel faults them in one by one
  return {static_cast<char*>(room), size};
}

// freq.txt read in 512-byte blocks, each written to freq.bak as it comes.
std::span<const char> LoadAndBackUp() {
  const int list = Open(AT_FDCWD, "freq.txt", O_RDONLY);
  const int backup = Open(AT_FDCWD, "freq.bak", O_WRONLY | O_CREAT);
  struct stat facts;
  if (fstat(list, &facts) != 0) Fail("fstat");
  CutUnlessEmpty(backup);
  // The list as it was found; a list that grows meanwhile is not read on.
  const std::span<char> bytes = TakeRoom(static_cast<size_t>(facts.st_size) + BlockSize);
  size_t held = 0;
  while (bytes.size() - held >= BlockSize) {
    const size_t got = Read(list, bytes.data() + held, BlockSize);
    if (got == 0) break;
    WriteAll(backup, bytes.data() + held, got);
    held += got;
  }
  Close(list);
  Close(backup);
  return bytes.first(held);
}

// The same bytes written over freq.bak again, in 512-byte blocks.
void WriteBackupAgain(std::span<const char> bytes) {
  const int backup = Open(AT_FDCWD, "freq.bak", O_WRONLY);
  CutUnlessEmpty(backup);
  for (size_t at = 0; at < bytes.size(); at += BlockSize) {
    WriteAll(backup, bytes.data() + at, std::min(BlockSize, bytes.size() - at));
  }
  Close(backup);
}

// The second process: `source` over `destination`, both in the current
// directory, through an unnamed temporary that is flushed, linked and renamed.
int Copy(const char* source, const char* destination) {
  const int directory = Open(AT_FDCWD, ".", O_PATH | O_DIRECTORY);
  const int from = Open(directory, source, O_RDONLY);
  struct stat old;
  const mode_t mode = fstatat(directory, destination, &old, 0) == 0 ? old.st_mode & 07777 : 0644;
  const int to = Open(directory, ".", O_RDWR | O_TMPFILE);
  std::vector<char> buffer(CopyBlockSize);
  while (const size_t got = Read(from, buffer.data(), buffer.size())) {
    WriteAll(to, buffer.data(), got);
  }
  if (fchmod(to, mode) != 0) Fail("fchmod");
  if (fsync(to) != 0) Fail("fsync");
  const std::string temporary = std::string(".") + destination + ".floor-tmp";
  const std::string self = "/proc/self/fd/" + std::to_string(to);
  if (linkat(AT_FDCWD, self.c_str(), directory, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    Fail("linkat");
  }
  if (renameat(directory, temporary.c_str(), directory, destination) != 0) Fail("renameat");
  Close(to);
  Close(from);
  const int flushed = Open(directory, ".", O_RDONLY | O_DIRECTORY);
  if (fsync(flushed) != 0) Fail("fsync directory");
  Close(flushed);
  Close(directory);
  return 0;
}

// The copy run as a second process, which inherits the directory's lock.
void CopyBackThroughSecondProcess(int lock) {
  if (fcntl(lock, F_SETFD, 0) != 0) Fail("fcntl");
  char self[] = "/proc/self/exe";
  char c[] = "/C", copy[] = "COPY", source[] = "freq.bak", destination[] = "freq.txt";
  char* arguments[] = {self, c, copy, source, destination, nullptr};
  pid_t child;
  const int error = posix_spawn(&child, self, nullptr, nullptr, arguments, environ);
  if (error != 0) {
    errno = error;
    Fail("posix_spawn");
  }
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "freqsort_floor: the copy failed\n");
    std::exit(1);
  }
}

// freq.txt read back in 64 KiB blocks, as the check of the copy reads it.
void ReadBack() {
  const int list = Open(AT_FDCWD, "freq.txt", O_RDONLY);
  std::vector<char> buffer(CopyBlockSize);
  while (Read(list, buffer.data(), buffer.size()) > 0) {
  }
  Close(list);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "/C") == 0 && std::strcmp(argv[2], "COPY") == 0) {
    return Copy(argv[3], argv[4]);
  }
  const int lock = LockDirectory();
  WriteBackupAgain(LoadAndBackUp());
  CopyBackThroughSecondProcess(lock);
  ReadBack();
  Close(lock);
  return 0;
}
