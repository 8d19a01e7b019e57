// Host file services for the channels: open, create, read, write, cut and close,
// each failure given as its errno.
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/descriptors.h"
#include "platform/find.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "platform/refusal.h"
#include "platform/retry.h"

namespace {

OpenedFile Failed(int errnoValue, bool missingOnTheWay = false) {
  OpenedFile file;
  file.Errno = errnoValue;
  file.MissingOnTheWay = missingOnTheWay;
  return file;
}

// The file FindFile could not follow.
OpenedFile NotFound(const FoundFile& found) {
  return Failed(found.Errno, found.Errno == ENOENT && found.MissingOnTheWay);
}

// The open file, or the errno of its failure; the found directory is released.
OpenedFile Finish(FoundFile& found, const OpenedDescriptor& opened) {
  ReleaseFoundFile(found);
  if (opened.Errno != 0) return Failed(opened.Errno);
  const FileFacts facts = LookUpOpenFile(opened.Descriptor);
  if (facts.Errno != 0) {
    close(opened.Descriptor);
    return Failed(facts.Errno);
  }
  OpenedFile file;
  file.Descriptor = opened.Descriptor;
  file.GivenEntry = found.GivenEntry;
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

int FullFileName(std::string_view name, std::string& full) {
  // Upper case makes the name's own case, and that of the directories as
  // written, no matter: no directory needs listing for it. Links are told apart
  // by the file itself (OpenedFile's Device and Inode), not by this name.
  const std::string given(name);
  const std::string leaf = BaseNameOf(given);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    if (!AbsolutePath(given.empty() ? "." : given, full)) return ENOMEM;
  } else {
    // The directory is made absolute through the system, so "sub/../x" and the
    // absolute name of x agree; the entry itself may not exist yet.
    if (!AbsolutePath(DirectoryOf(given), full)) return ENOMEM;
    if (full.empty() || full.back() != '/') full += '/';
    full += leaf;
  }
  for (char& c : full) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return 0;
}

namespace {

// What `locking` asks of the directory `found` lies in: 0, or the errno of
// its failure.
int DealWithDirectory(const FoundFile& found, Locking locking) {
  // What is no regular file is refused by the open, which no lock needs to
  // wait for: a link to /dev/zero does not lock /dev.
  if (found.Exists && ErrnoUnlessRegular(found.Facts) != 0) return 0;
  if (locking == Locking::Take) return LockDirectory(found.Directory);
  if (locking == Locking::Held && !HoldsDirectory(found.Directory)) return EACCES;
  return 0;
}

// Why RefusedBackup refused the backup found.
void NoteRefusedBackup(const FoundFile& found, const ListAccess& list) {
  const bool isList = found.Facts.Device == list.Device && found.Facts.Inode == list.Inode;
  NoteRefusal(isList ? Refusal::BackupIsList : Refusal::BackupOwner, found.Directory, found.Entry)
      .Owner = found.Facts.Owner;
}

// Finds `name` and deals with its directory; on a failure nothing is left open
// and `failed` holds it.
FoundFile FindAndDeal(std::string_view name, Locking locking, OpenedFile& failed) {
  FoundFile found = FindFile(name);
  if (found.Errno != 0) {
    failed = NotFound(found);
  } else if (const int error = DealWithDirectory(found, locking); error != 0) {
    ReleaseFoundFile(found);
    failed = Failed(error);
  }
  return found;
}

}  // namespace

OpenedFile OpenFileForReading(std::string_view name, Locking locking) {
  OpenedFile failed;
  FoundFile found = FindAndDeal(name, locking, failed);
  if (failed.Errno != 0) return failed;
  if (!found.Exists) {
    ReleaseFoundFile(found);
    return Failed(ENOENT);
  }
  return Finish(found, OpenFoundFile(found, FileAccess::Read));
}

OpenedFile OpenFileForWriting(std::string_view name, Locking locking) {
  OpenedFile failed;
  FoundFile found = FindAndDeal(name, locking, failed);
  if (failed.Errno != 0) return failed;
  // No O_TRUNC: the old content goes only at the channel's first write.
  const OpenedDescriptor opened =
      found.Exists ? OpenFoundFile(found, FileAccess::Write) : CreateFoundFile(found, false);
  return Finish(found, opened);
}

OpenedFile OpenBackupForWriting(std::string_view name, Locking locking, const ListAccess& list) {
  OpenedFile failed;
  FoundFile found = FindAndDeal(name, locking, failed);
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
    if (const int error = SettleBackupAccess(opened.Descriptor, list, create); error != 0) {
      close(opened.Descriptor);
      opened = OpenedDescriptor{};
      opened.Errno = error;
    }
  }
  return Finish(found, opened);
}

ReadResult ReadFile(int descriptor, char* buffer, size_t size) {
  const ssize_t count = RetryOnInterrupt([&] { return read(descriptor, buffer, size); });
  ReadResult result;
  if (count < 0) {
    result.Errno = errno;
  } else {
    result.Count = static_cast<size_t>(count);
  }
  return result;
}

int WriteFile(int descriptor, const char* data, size_t size) {
  const ssize_t count = RetryOnInterrupt([&] { return write(descriptor, data, size); });
  if (count < 0) return errno;
  return static_cast<size_t>(count) < size ? ENOSPC : 0;
}

int CutFile(int descriptor) { return CutToEmpty(descriptor); }

int CloseFile(int descriptor) {
  // On Linux the descriptor is released even when close reports EINTR, so it is
  // never closed a second time (that could close a descriptor opened meanwhile).
  if (close(descriptor) == 0 || errno == EINTR) return 0;
  return errno;
}
