// Opening files by the names users give, through the directory FindFile found,
// and the channels' reads and writes, each failure given as its errno.
#include "platform/files.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/find.h"
#include "platform/locks.h"
#include "platform/refusal.h"
#include "platform/retry.h"

namespace {

OpenedFile Failed(int errnoValue, bool missingOnTheWay = false) {
  OpenedFile file;
  file.Errno = errnoValue;
  file.MissingOnTheWay = missingOnTheWay;
  return file;
}

// The open file, or the errno of its failure; the found directory is released.
OpenedFile Finish(FoundFile& found, const OpenedDescriptor& opened, FileLocation location) {
  ReleaseFoundFile(found);
  if (opened.Errno != 0) return Failed(opened.Errno);
  const Result<FileFacts> facts = LookUpOpenFile(opened.Value);
  if (facts.Errno != 0) {
    close(opened.Value);
    return Failed(facts.Errno);
  }
  OpenedFile file;
  file.Descriptor = opened.Value;
  file.Facts = facts.Value;
  file.Location = std::move(location);
  file.Path = std::move(found.Path);
  return file;
}

// What `locking` asks of the directory `found` lies in: 0, or the errno of
// its failure.
int DealWithDirectory(const FoundFile& found, Locking locking) {
  // What is no regular file is refused by the open, which no lock needs to
  // wait for: a link to /dev/zero does not lock /dev.
  if (found.Exists && ErrnoUnlessRegular(found.Facts) != 0) return 0;
  if (locking.What != Locking::Take) return 0;
  // Named by where the name leads: the directory locked may be another's.
  const int error = LockDirectory(*locking.Locks, found.Directory);
  if (error == EWOULDBLOCK) NoteRefusal(Refusal::Locked, found.Directory, found.Entry);
  return error;
}

// Why RefusedBackup refused the backup found.
void NoteRefusedBackup(const FoundFile& found, const ListAccess& list) {
  const bool isList = SameFile(found.Facts, list.Facts);
  NoteRefusal(isList ? Refusal::BackupIsList : Refusal::BackupOwner, found.Directory, found.Entry)
      .Owner = found.Facts.Owner;
}

// Where the name of `found` stands, into `location`: the entry its own last
// part names (a link there is not followed) in its directory; then whether a file open already is
// there. Returns 0, EBUSY with `failed.AlreadyOpen` set, or the errno of the
// directory's look-up.
int Locate(const FoundFile& found, IsOpenAt isOpen, FileLocation& location, OpenedFile& failed) {
  if (found.GivenEntryIsLink) {
    location.DirectoryDevice = found.GivenDirectoryDevice;
    location.DirectoryInode = found.GivenDirectoryInode;
  } else {
    const Result<FileFacts> directory = LookUpOpenFile(found.Directory);
    if (directory.Errno != 0) return directory.Errno;
    location.DirectoryDevice = directory.Value.Device;
    location.DirectoryInode = directory.Value.Inode;
  }
  location.Entry = found.GivenEntry;
  if (!isOpen(location)) return 0;
  failed.AlreadyOpen = true;
  return EBUSY;
}

// Finds `name`, locates it when `isOpen` asks, and deals with its directory; on a failure nothing
// is left open and `failed` holds it.
FoundFile FindAndDeal(std::string_view name, Locking locking, IsOpenAt isOpen,
                      FileLocation& location, OpenedFile& failed) {
  FoundFile found = FindFile(name);
  if (found.Errno != 0) {
    failed = Failed(found.Errno, found.Errno == ENOENT && found.MissingOnTheWay);
    return found;
  }
  int error = isOpen != nullptr ? Locate(found, isOpen, location, failed) : 0;
  if (error == 0) error = DealWithDirectory(found, locking);
  if (error != 0) {
    ReleaseFoundFile(found);
    failed.Errno = error;
  }
  return found;
}

// Opens the file `found` names for writing, or creates it when it is missing.
OpenedDescriptor OpenOrCreate(const FoundFile& found, bool append) {
  if (!found.Exists) return CreateFoundFile(found, append);
  return OpenFoundFile(found, append ? FileAccess::Append : FileAccess::Write);
}

}  // namespace

bool SameLocation(const FileLocation& a, const FileLocation& b) {
  return a.DirectoryDevice == b.DirectoryDevice && a.DirectoryInode == b.DirectoryInode &&
         a.Entry == b.Entry;
}

OpenedFile OpenFileForReading(std::string_view name, Locking locking, IsOpenAt isOpen) {
  OpenedFile failed;
  FileLocation location;
  FoundFile found = FindAndDeal(name, locking, isOpen, location, failed);
  if (failed.Errno != 0) return failed;
  if (!found.Exists) {
    ReleaseFoundFile(found);
    return Failed(ENOENT);
  }
  return Finish(found, OpenFoundFile(found, FileAccess::Read), std::move(location));
}

OpenedFile OpenFileForWriting(std::string_view name, Locking locking, IsOpenAt isOpen) {
  OpenedFile failed;
  FileLocation location;
  FoundFile found = FindAndDeal(name, locking, isOpen, location, failed);
  if (failed.Errno != 0) return failed;
  // No cut: the old content goes only at the channel's first write.
  return Finish(found, OpenOrCreate(found, false), std::move(location));
}

OpenedFile OpenBackupForWriting(std::string_view name, Locking locking, const ListAccess& list,
                                IsOpenAt isOpen) {
  OpenedFile failed;
  FileLocation location;
  FoundFile found = FindAndDeal(name, locking, isOpen, location, failed);
  if (failed.Errno != 0) return failed;
  // Anything but a regular file is refused by OpenFoundFile, as for any file.
  bool create = !found.Exists;
  if (found.Exists && found.Facts.IsRegular) {
    int error = RefusedBackup(found.Facts, list);
    if (error != 0) NoteRefusedBackup(found, list);
    if (error == 0 && found.Facts.Links > 1) {
      error = UnlinkFoundEntry(found);
      if (error != 0)
        NoteRefusal(Refusal::OtherHardLink, found.Directory, found.Entry).Errno = error;
      create = true;
    }
    if (error != 0) {
      ReleaseFoundFile(found);
      return Failed(error);
    }
  }
  OpenedDescriptor opened = create ? CreateFoundFile(found, false, NewBackupPermissions(list))
                                   : OpenFoundFile(found, FileAccess::Write);
  if (opened.Errno == 0) {
    int error = GiveNewBackupToListOwner(opened.Value, list, create);
    if (error == 0) error = SettleBackupAccess(opened.Value, list, create);
    if (error != 0) {
      close(opened.Value);
      opened = {-1, error};
    }
  }
  return Finish(found, opened, std::move(location));
}

OpenedFile OpenFileForOutput(std::string_view name, OutputStart start) {
  FoundFile found = FindFile(name);
  if (found.Errno != 0) return Failed(found.Errno, found.Errno == ENOENT && found.MissingOnTheWay);
  const bool append = start == OutputStart::Append;
  OpenedDescriptor opened = OpenOrCreate(found, append);
  // Cut only once it is known to be the regular file found.
  if (opened.Errno == 0 && found.Exists && !append) {
    if (const int error = CutToEmpty(opened.Value); error != 0) {
      CloseDescriptor(opened.Value);
      opened = {-1, error};
    }
  }
  return Finish(found, opened, {});
}

ReadResult ReadFile(int descriptor, char* buffer, size_t size) {
  const ssize_t count = RetryOnInterrupt([&] { return read(descriptor, buffer, size); });
  if (count < 0) return {0, errno};
  return {static_cast<size_t>(count), 0};
}

int WriteFile(int descriptor, const char* data, size_t size) {
  const ssize_t count = RetryOnInterrupt([&] { return write(descriptor, data, size); });
  if (count < 0) return errno;
  if (static_cast<size_t>(count) == size) return 0;
  // A limit off the block size stops the write part way, as a full disk may.
  const uint64_t limit = FileSizeLimit();
  const off_t end = lseek(descriptor, 0, SEEK_CUR);
  return limit != 0 && end >= 0 && static_cast<uint64_t>(end) >= limit ? EFBIG : ENOSPC;
}

uint64_t FileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}
