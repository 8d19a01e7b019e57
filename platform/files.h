// The host file services behind the file channels. With platform/find.h,
// platform/descriptors.h and platform/replace.h, which serve command.com too,
// and platform/locks.h, these are the only code that touches the operating system for files. Every
// operation gives its failure as the errno the system gave (0 on success)
// instead of raising it, so that the channel can free itself first where a
// failure demands it; records/file_errors.h turns it into the program's number.
// The names the opens build take memory: without it they throw std::bad_alloc,
// before any descriptor is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/backup.h"

// An open file, or the errno of the failure that prevented it.
struct OpenedFile {
  int Descriptor = -1;
  uint64_t Device = 0;  // with Inode, which file it is
  uint64_t Inode = 0;
  bool IsEmpty = false;          // of length 0 when it was opened
  int Errno = 0;                 // 0 when the file is open
  bool MissingOnTheWay = false;  // with ENOENT: a directory on the way is missing, not the file
  std::string GivenEntry;        // the name's last part as it stands on disk
};

// The name a channel knows its file by, into `full`: the absolute path of
// `name`, its directory resolved by the system, in upper case; a name that
// leads nowhere still gets one. Returns 0, or ENOMEM when the system had no
// memory to find the absolute path.
int FullFileName(std::string_view name, std::string& full);

// Both opens find the file by the rules of FindFile (platform/find.h): the
// name is the single entry that matches it without regard to case, and the
// symbolic links on the way are followed only when their owner may be
// trusted. The file is a regular one; anything else is refused before it is
// opened, and no open waits.

// What an open does with the directory it finds the file in, the one the file
// is then opened through; the name is resolved once, so a link changed in
// between cannot move the open elsewhere.
enum class Locking {
  None,  // nothing
  Take,  // the job's lock on it is taken first (LockDirectory, platform/locks.h):
         // EWOULDBLOCK when another holds it, else the lock's errno
  Held,  // it must be a directory the job holds: else EACCES
};

// Opens the existing regular file `name` for reading only. Failure: the errno
// of FindFile's refusal, of `locking` or of the open (ENOENT with
// MissingOnTheWay: a directory on the way is missing; ENOENT alone: the file
// is).
OpenedFile OpenFileForReading(std::string_view name, Locking locking);

// Opens the regular file `name` for writing only, without cutting it, or
// creates it where the name leads (0666 & umask) when it is missing: with the
// name as written, or where a dangling link points. A read-only file (no
// owner-write bit, whoever runs) is EACCES. Failure: the errno of FindFile's
// refusal, of `locking`, of the open or of the create (ENOENT with
// MissingOnTheWay: a directory on the way, also the one a dangling link points
// into, is missing).
OpenedFile OpenFileForWriting(std::string_view name, Locking locking);

// Opens the backup `name` for writing as OpenFileForWriting does, its
// directory dealt with by `locking` before anything else, under the
// backup's rules (platform/backup.h) with `list`, the list's access. An
// existing backup that is the list, or that belongs to anyone but the running
// user, root or the list's owner, is refused (EACCES). One with other hard
// links is not written through: its name is unlinked and the backup created
// anew. A new backup is created with read and write for its owner and the
// list's group and other bits (the umask applies); then the backup is given
// what it may let others do (SettleBackupAccess). Failure: the errnos of
// OpenFileForWriting, and those of the unlink, fchmod and the ACL's calls.
OpenedFile OpenBackupForWriting(std::string_view name, Locking locking, const ListAccess& list);

// One read of up to `size` bytes.
struct ReadResult {
  size_t Count = 0;  // bytes read; 0 at the physical end of the file
  int Errno = 0;
};

// Reads up to `size` bytes into `buffer`. Success: Errno 0 and the count (0 at
// the end). Failure: the errno of the read.
ReadResult ReadFile(int descriptor, char* buffer, size_t size);

// Writes all `size` bytes with one system write. Returns 0, the errno of the
// write, or ENOSPC when it wrote fewer bytes than asked (they stay in the file).
int WriteFile(int descriptor, const char* data, size_t size);

// Cuts the file to length 0. Returns 0 or the errno.
int CutFile(int descriptor);

// Closes the descriptor, which is released whatever the outcome. Returns 0
// (also after EINTR, when the descriptor is gone all the same) or the errno,
// such as ENOSPC or EDQUOT for data written late.
int CloseFile(int descriptor);
