// Host file services for the channels: open, create, read, write, cut and close,
// with every errno turned into the program's error number by one table.
#include "platform/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "failure/errors.h"
#include "platform/descriptors.h"
#include "platform/find.h"
#include "platform/locks.h"
#include "platform/names.h"

namespace {

// The columns of the errno table: which operation met the errno.
enum FileStep { OpenRead, OpenWrite, Read, Write, Close, StepCount };

struct ErrnoRow {
  int Errno;
  int16_t Number[StepCount];  // 0: the errno is not special there, "any other" holds
};

// ENOENT with a directory missing on the way is told apart before this table is
// asked (see FindFailure); here ENOENT is the file itself missing, which for the
// create of an open for writing means the create said "not found". The
// refusals of FindFile come as errnos too: ENOTUNIQ a name that matches several
// entries, EACCES a link that may not be followed or a FIFO, socket or device,
// EISDIR a directory, ELOOP too many links.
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
    {ELOOP,
     {Err::PathFileAccessError, Err::PathFileAccessError, Err::PathFileAccessError,
      Err::PathFileAccessError, Err::PathFileAccessError}},
    {ENOTUNIQ,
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

// The number for a name FindFile could not follow.
int16_t FindFailure(const FoundFile& found, FileStep step) {
  if (found.Error == ENOENT && found.MissingOnTheWay) return Err::PathNotFound;
  return ErrorFor(found.Error, step);
}

OpenedFile Failed(int16_t number) {
  OpenedFile file;
  file.Error = number;
  return file;
}

// The open file, or the number of its failure; the found directory is released.
OpenedFile Finish(FoundFile& found, const OpenedDescriptor& opened, FileStep step) {
  ReleaseFoundFile(found);
  if (opened.Error != 0) return Failed(ErrorFor(opened.Error, step));
  const FileFacts facts = LookUpOpenFile(opened.Descriptor);
  if (facts.Error != 0) {
    close(opened.Descriptor);
    return Failed(ErrorFor(facts.Error, step));
  }
  OpenedFile file;
  file.Descriptor = opened.Descriptor;
  file.Device = facts.Device;
  file.Inode = facts.Inode;
  file.IsEmpty = facts.Size == 0;
  return file;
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
  // Upper case makes the name's own case, and that of the directories as
  // written, no matter: no directory needs listing for it. Links are told apart
  // by the file itself (OpenedFile's Device and Inode), not by this name.
  const std::string given(name);
  const std::string leaf = BaseNameOf(given);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    if (!AbsolutePath(given.empty() ? "." : given, full)) return Err::OutOfMemory;
  } else {
    // The directory is made absolute through the system, so "sub/../x" and the
    // absolute name of x agree; the entry itself may not exist yet.
    if (!AbsolutePath(DirectoryOf(given), full)) return Err::OutOfMemory;
    if (full.empty() || full.back() != '/') full += '/';
    full += leaf;
  }
  for (char& c : full) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return 0;
}

namespace {

// What `locking` asks of the directory `found` lies in: 0, or the number of
// its failure in the column of `step`.
int16_t DealWithDirectory(const FoundFile& found, Locking locking, FileStep step) {
  // What is no regular file is refused by the open, which no lock needs to
  // wait for: a link to /dev/zero does not lock /dev.
  if (found.Exists && NotARegularFile(found.Facts) != 0) return 0;
  if (locking == Locking::Take) {
    const int error = LockDirectory(found.Directory);
    return error == 0 ? 0 : ErrorFor(error, step);
  }
  if (locking == Locking::Held && !HoldsDirectory(found.Directory)) return Err::PathFileAccessError;
  return 0;
}

// Finds `name` and deals with its directory; on a failure nothing is left open.
FoundFile FindAndDeal(std::string_view name, Locking locking, FileStep step, int16_t& number) {
  FoundFile found = FindFile(name);
  number = found.Error != 0 ? FindFailure(found, step) : DealWithDirectory(found, locking, step);
  if (number != 0) ReleaseFoundFile(found);
  return found;
}

}  // namespace

OpenedFile OpenFileForReading(std::string_view name, Locking locking) {
  int16_t number = 0;
  FoundFile found = FindAndDeal(name, locking, OpenRead, number);
  if (number != 0) return Failed(number);
  if (!found.Exists) {
    ReleaseFoundFile(found);
    return Failed(ErrorFor(ENOENT, OpenRead));
  }
  return Finish(found, OpenFoundFile(found, FileAccess::Read), OpenRead);
}

OpenedFile OpenFileForWriting(std::string_view name, Locking locking) {
  int16_t number = 0;
  FoundFile found = FindAndDeal(name, locking, OpenWrite, number);
  if (number != 0) return Failed(number);
  // No O_TRUNC: the old content goes only at the channel's first write.
  const OpenedDescriptor opened =
      found.Exists ? OpenFoundFile(found, FileAccess::Write) : CreateFoundFile(found, false);
  return Finish(found, opened, OpenWrite);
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
  const int error = CutToEmpty(descriptor);
  return error == 0 ? 0 : ErrorFor(error, Write);
}

int16_t CloseFile(int descriptor) {
  // On Linux the descriptor is released even when close reports EINTR, so it is
  // never closed a second time (that could close a descriptor opened meanwhile).
  if (close(descriptor) == 0 || errno == EINTR) return 0;
  return ErrorFor(errno, Close);
}
