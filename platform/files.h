// Opening files by the names users give: the list and the backup on freqsort's
// channels, and command.com's copy source and redirections (the list found
// again for the copy back is platform/loaded_list.h's), all found by the rules
// of FindFile (platform/find.h) and opened through the directory that look-up
// found; and the channels' reads and writes. Every operation gives its failure
// as the errno the system gave (0 on success) instead of raising it, so that
// the channel can free itself first where a failure demands it;
// records/file_errors.h turns it into the program's number. The names the opens
// build take memory: without it they throw std::bad_alloc, before any
// descriptor is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/backup.h"
#include "platform/descriptors.h"
#include "platform/locks.h"
#include "platform/result.h"

// Where a name stands: the directory that holds the entry its last part names
// (after the links on the way to it, not a link that entry is), by device and
// inode, and the entry's name there as on disk. Two names are one when they
// reach the same entry of the same directory, however they are spelt.
struct FileLocation {
  uint64_t DirectoryDevice = 0;
  uint64_t DirectoryInode = 0;
  std::string Entry;
};

bool SameLocation(const FileLocation& a, const FileLocation& b);

// An open file, or the errno of the failure that prevented it.
struct OpenedFile {
  int Descriptor = -1;
  FileFacts Facts;               // the open file's (fstat)
  FileLocation Location;         // where its name stands, when the open was given an IsOpenAt
  std::string Path;              // its name as given, each part as it stands on disk
  int Errno = 0;                 // 0 when the file is open
  bool MissingOnTheWay = false;  // with ENOENT: a directory on the way is missing, not the file
  bool AlreadyOpen = false;      // with EBUSY: the place found is open already (IsOpenAt)
};

// Every open finds the file by the rules of FindFile: the name is the single
// entry that matches it without regard to case, and the symbolic links on the
// way are followed only when their owner may be trusted. The file is a regular
// one; anything else is refused before it is opened, and no open waits.

// What an open does with the directory it finds the file in, the one the file
// is then opened through; the name is resolved once, so a link changed in
// between cannot move the open elsewhere.
struct Locking {
  enum Act {
    None,  // nothing
    Take,  // the job's lock on it is taken first, into Locks (LockDirectory,
           // platform/locks.h): EWOULDBLOCK when another holds it, else the lock's errno
  };
  Act What = None;
  DirectoryLocks* Locks = nullptr;  // the job's locks, for Take
};

// Asked by the channels' opens where the name stands, before its directory is
// dealt with or anything is opened: whether a file open already stands there.
// When it says so, the open fails with EBUSY and AlreadyOpen. An open given
// one fills Location (one more fstat, of the directory); without, it stays empty.
using IsOpenAt = bool (*)(const FileLocation& location);

// Opens the existing regular file `name` for reading only. Failure: the errno
// of FindFile's refusal, of `locking` or of the open (ENOENT with
// MissingOnTheWay: a directory on the way is missing; ENOENT alone: the file
// is).
OpenedFile OpenFileForReading(std::string_view name, Locking locking, IsOpenAt isOpen = nullptr);

// Opens the regular file `name` for writing only, without cutting it, or
// creates it where the name leads (0666 & umask) when it is missing: with the
// name as written, or where a dangling link points. A read-only file (no
// owner-write bit, whoever runs) is EACCES. Failure: the errno of FindFile's
// refusal, of `locking`, of the open or of the create (ENOENT with
// MissingOnTheWay: a directory on the way, also the one a dangling link points
// into, is missing).
OpenedFile OpenFileForWriting(std::string_view name, Locking locking, IsOpenAt isOpen = nullptr);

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
OpenedFile OpenBackupForWriting(std::string_view name, Locking locking, const ListAccess& list,
                                IsOpenAt isOpen = nullptr);

// command.com's opens, which take no lock and know no channel: the copy's
// source and "<" open with OpenFileForReading(name, Locking{}); ">" and
// ">>" with this one, which opens the regular file `name` for writing, cut to
// length 0 once it is known to be the file found (Cut) or written at its end
// (Append), or creates it as OpenFileForWriting does. Location stays empty.
// Failure: the errnos of OpenFileForWriting, and the cut's.
enum class OutputStart { Cut, Append };
OpenedFile OpenFileForOutput(std::string_view name, OutputStart start);

// Reads up to `size` bytes into `buffer` with one system read. Success: the
// count in Value (0 at the physical end of the file). Failure: the errno of
// the read.
using ReadResult = Result<size_t>;
ReadResult ReadFile(int descriptor, char* buffer, size_t size);

// A channel's write: all `size` bytes with one system write. Returns 0, the
// errno of the write, or, when it wrote fewer bytes than asked (they stay in the
// file), EFBIG where the file now reaches the file-size limit and ENOSPC
// otherwise. Standard output and error, and the copy, write with WriteAll
// (platform/descriptors.h) instead, which goes on after a short write.
int WriteFile(int descriptor, const char* data, size_t size);

// This process's file-size limit (RLIMIT_FSIZE) in bytes; 0 when there is none.
uint64_t FileSizeLimit();
