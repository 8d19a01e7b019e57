// Host file services for the channels: open, create, read, write, cut and close,
// with every errno turned into the program's error number by one table.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "failure/errors.h"
#include "platform/names.h"

namespace {

// The columns of the errno table: which operation met the errno.
enum FileStep { OpenRead, OpenWrite, Read, Write, Close, StepCount };

struct ErrnoRow {
  int Errno;
  int16_t Number[StepCount];  // 0: the errno is not special there, "any other" holds
};

// ENOENT with a directory missing on the way is told apart before this table is
// asked (see OpenFailure); here ENOENT is the file itself missing, which for the
// create of an open for writing means the create said "not found".
constexpr ErrnoRow ErrnoTable[] = {
    {ENOTDIR, {Err::PathNotFound, Err::PathNotFound, 0, 0, 0}},
    {ENAMETOOLONG, {Err::PathNotFound, Err::PathNotFound, 0, 0, 0}},
    {ENOENT, {Err::FileNotFound, Err::FileNotFound, 0, 0, 0}},
    {EACCES,
     {Err::PathFileAccessError, Err::PathFileAccessError, Err::PathFileAccessError,
      Err::PathFileAccessError, Err::PathFileAccessError}},
    {EPERM,
     {Err::PathFileAccessError, Err::PathFileAccessError, Err::PathFileAccessError,
      Err::PathFileAccessError, Err::PathFileAccessError}},
    {EISDIR,
     {Err::PathFileAccessError, Err::PathFileAccessError, Err::PathFileAccessError,
      Err::PathFileAccessError, Err::PathFileAccessError}},
    {ETXTBSY,
     {Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied,
      Err::PermissionDenied}},
    {EAGAIN,
     {Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied,
      Err::PermissionDenied}},
    {EWOULDBLOCK,
     {Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied,
      Err::PermissionDenied}},
    {EROFS,
     {Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied, Err::PermissionDenied,
      Err::PermissionDenied}},
    {EMFILE, {Err::FileNotFound, Err::TooManyFiles, 0, 0, 0}},
    {ENFILE, {Err::FileNotFound, Err::TooManyFiles, 0, 0, 0}},
    {ENOSPC, {0, Err::TooManyFiles, 0, Err::DiskFull, Err::DiskFull}},
    {EDQUOT, {0, 0, 0, Err::DiskFull, Err::DiskFull}},
    {EFBIG, {0, 0, 0, Err::DiskFull, Err::DiskFull}},
    {EIO,
     {Err::DeviceIOError, Err::DeviceIOError, Err::DeviceIOError, Err::DeviceFault,
      Err::DeviceIOError}},
    {ENXIO,
     {Err::DeviceUnavailable, Err::DeviceUnavailable, Err::DeviceUnavailable,
      Err::DeviceUnavailable, Err::DeviceUnavailable}},
    {ENODEV,
     {Err::DeviceUnavailable, Err::DeviceUnavailable, Err::DeviceUnavailable,
      Err::DeviceUnavailable, Err::DeviceUnavailable}},
    {ENOMEDIUM,
     {Err::DiskNotReady, Err::DiskNotReady, Err::DiskNotReady, Err::DiskNotReady,
      Err::DiskNotReady}},
    {EMEDIUMTYPE,
     {Err::DiskMediaError, Err::DiskMediaError, Err::DiskMediaError, Err::DiskMediaError,
      Err::DiskMediaError}},
    {ENOMEM, {Err::OutOfMemory, Err::OutOfMemory, 0, 0, 0}},
};

constexpr int16_t AnyOther[StepCount] = {Err::FileNotFound, Err::TooManyFiles,
                                         Err::PathFileAccessError, Err::PathFileAccessError,
                                         Err::PathFileAccessError};

int16_t ErrorFor(int error, FileStep step) {
  for (const ErrnoRow& row : ErrnoTable) {
    if (row.Errno == error && row.Number[step] != 0) return row.Number[step];
  }
  return AnyOther[step];
}

bool ParentIsDirectory(const std::string& path) {
  struct stat info;
  return stat(DirectoryOf(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The number for a failed open: ENOENT is a missing path when the file's own
// directory is not there.
int16_t OpenFailure(int error, const std::string& path, FileStep step) {
  if (error == ENOENT && !ParentIsDirectory(path)) return Err::PathNotFound;
  return ErrorFor(error, step);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int descriptor;
  do {
    descriptor = open(path.c_str(), flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

OpenedFile Failed(int16_t number) {
  OpenedFile file;
  file.Error = number;
  return file;
}

// Closes a descriptor that is being given up on after a failure of its own.
OpenedFile GiveUp(int descriptor, int16_t number) {
  close(descriptor);
  return Failed(number);
}

// The absolute form of `path` into `absolute`: the system's, else the current
// directory's with the path after it. False only when the system had no
// memory for it (ENOMEM); any other failure leaves the path as it stands.
bool AbsolutePath(const std::string& path, std::string& absolute) {
  if (char* real = realpath(path.c_str(), nullptr)) {
    absolute = real;
    std::free(real);
    return true;
  }
  if (errno == ENOMEM) return false;
  if (!path.empty() && path[0] == '/') {
    absolute = path;
    return true;
  }
  absolute.clear();
  if (char* cwd = getcwd(nullptr, 0)) {
    absolute = cwd;
    std::free(cwd);
  } else if (errno == ENOMEM) {
    return false;
  }
  absolute += "/" + path;
  return true;
}

}  // namespace

int16_t FullFileName(std::string_view name, std::string& full) {
  int listing = 0;
  const std::string resolved = ResolvePath(name, &listing);
  // Any other failed listing leaves its component as written; the open that
  // follows meets the same failure and tells it.
  if (listing == ENOMEM) return Err::OutOfMemory;
  const std::string leaf = BaseNameOf(resolved);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    if (!AbsolutePath(resolved.empty() ? "." : resolved, full)) return Err::OutOfMemory;
  } else {
    // The directory is made absolute through the system, so "sub/../x" and the
    // absolute name of x agree; the entry itself may not exist yet.
    if (!AbsolutePath(DirectoryOf(resolved), full)) return Err::OutOfMemory;
    if (full.empty() || full.back() != '/') full += '/';
    full += leaf;
  }
  for (char& c : full) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return 0;
}

OpenedFile OpenFileForReading(std::string_view name) {
  int listing = 0;
  const std::string path = ResolvePath(name, &listing);
  // Without the listing the file may be there under another case: not opened.
  if (listing != 0) return Failed(ErrorFor(listing, OpenRead));
  const int descriptor = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return Failed(OpenFailure(errno, path, OpenRead));
  struct stat info;
  if (fstat(descriptor, &info) != 0) return GiveUp(descriptor, ErrorFor(errno, OpenRead));
  // The system opens a directory for reading; the program never takes one as a file.
  if (S_ISDIR(info.st_mode)) return GiveUp(descriptor, Err::PathFileAccessError);
  OpenedFile file;
  file.Descriptor = descriptor;
  file.IsRegular = S_ISREG(info.st_mode);
  file.IsEmpty = file.IsRegular && info.st_size == 0;
  return file;
}

OpenedFile OpenFileForWriting(std::string_view name) {
  int listing = 0;
  const std::string path = ResolvePath(name, &listing);
  // The name as written could create a second file beside the real one.
  if (listing != 0) return Failed(ErrorFor(listing, OpenWrite));
  // No O_TRUNC: the old content goes only at the channel's first write.
  int descriptor = OpenRetrying(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  bool created = false;
  if (descriptor < 0 && errno == ENOENT) {
    if (!ParentIsDirectory(path)) return Failed(Err::PathNotFound);
    descriptor = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    created = true;
  }
  if (descriptor < 0) return Failed(ErrorFor(errno, OpenWrite));
  struct stat info;
  if (fstat(descriptor, &info) != 0) return GiveUp(descriptor, ErrorFor(errno, OpenWrite));
  if (S_ISDIR(info.st_mode)) return GiveUp(descriptor, Err::PathFileAccessError);
  // The read-only attribute is the owner-write bit, checked here because root's
  // open succeeds without it. A file made just now is never refused.
  if (!created && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    return GiveUp(descriptor, Err::PathFileAccessError);
  }
  OpenedFile file;
  file.Descriptor = descriptor;
  file.IsRegular = S_ISREG(info.st_mode);
  file.IsEmpty = file.IsRegular && info.st_size == 0;
  return file;
}

ReadResult ReadFile(int descriptor, char* buffer, size_t size) {
  ssize_t count;
  do {
    count = read(descriptor, buffer, size);
  } while (count < 0 && errno == EINTR);
  ReadResult result;
  if (count < 0) {
    result.Error = ErrorFor(errno, Read);
  } else {
    result.Count = static_cast<size_t>(count);
  }
  return result;
}

int16_t WriteFile(int descriptor, const char* data, size_t size) {
  ssize_t count;
  do {
    count = write(descriptor, data, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return ErrorFor(errno, Write);
  return static_cast<size_t>(count) < size ? Err::DiskFull : 0;
}

int16_t CutFile(int descriptor) {
  int status;
  do {
    status = ftruncate(descriptor, 0);
  } while (status != 0 && errno == EINTR);
  return status == 0 ? 0 : ErrorFor(errno, Write);
}

int16_t CloseFile(int descriptor) {
  // On Linux the descriptor is released even when close reports EINTR, so it is
  // never closed a second time (that could close a descriptor opened meanwhile).
  if (close(descriptor) == 0 || errno == EINTR) return 0;
  return ErrorFor(errno, Close);
}
