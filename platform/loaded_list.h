// The list a job loaded, told from every other file and from itself changed:
// its stamp (which file it is, and what a change of it moves), the entry that
// hands it to the command interpreter, the list found again where the job
// holds its directory, and what an interrupted copy onto it left there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptors.h"
#include "platform/locks.h"
#include "platform/result.h"

// Which file it is (device and inode), and what every change of it moves:
// its size, its modification time and its change time (which a chmod, chown,
// ACL change or touch moves too).
struct FileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedSeconds = 0;
  int64_t ModifiedNanoseconds = 0;
  int64_t ChangedSeconds = 0;
  int64_t ChangedNanoseconds = 0;
};

// The stamp of the file open on `descriptor` (fstat). Failure: its errno.
Result<FileStamp> StampOfOpenFile(int descriptor);

// The stamp of the entry `name` of the directory open on `directory`, a link
// not followed (fstatat). Failure: its errno.
Result<FileStamp> StampOfEntry(int directory, const std::string& name);

// One file, and nothing of it changed.
bool SameAndUnchanged(const FileStamp& a, const FileStamp& b);

// One file with the same size and modification time: its content unchanged.
// An exchange of names moves the change time of both files, so this is what
// tells the file that an exchange took out.
bool SameContentStamp(const FileStamp& a, const FileStamp& b);

// What the copy replaces only while it is unchanged: the list's stamp, and a
// descriptor of the list (for reading) that holds a read lease on it, or -1.
struct ExpectedTarget {
  FileStamp Stamp;
  int Leased = -1;
};

// How a read lease on a file went (fcntl F_SETLEASE).
enum class Lease {
  Held,         // taken: an open of the file for writing, or its cut, now breaks it
  WriterOpen,   // the file is open for writing somewhere (EAGAIN): a writer holds it
  Unavailable,  // not to be had: another owner, a file system without leases
};

// Takes a read lease on the file open for reading on `descriptor`. SIGIO,
// which tells a lease's break, is ignored from then on: the break is looked
// for with LeaseBroken.
Lease TakeReadLease(int descriptor);

// Whether the lease held on `descriptor` is being broken: someone has begun to
// open the file for writing, and waits until the lease is given up (by a close
// of the descriptor). True also when that cannot be looked up.
bool LeaseBroken(int descriptor);

// The list as the job loaded it, and the directory that holds it.
struct LoadedList {
  FileStamp File;
  uint64_t DirectoryDevice = 0;
  uint64_t DirectoryInode = 0;
};

// The environment entry that hands the loaded list to the command
// interpreter: FREQSORT_LIST=DEVICE:INODE:SIZE:MTIME:CTIME:DIRDEVICE:DIRINODE,
// the times as SECONDS.NANOSECONDS, all in decimal.
inline constexpr std::string_view LoadedListVariable = "FREQSORT_LIST";

// The whole entry, NAME=VALUE. Takes memory.
std::string LoadedListEntry(const LoadedList& list);

// The loaded list named by this program's environment. Failure: ENOENT when
// there is no entry, EINVAL when it is not one LoadedListEntry writes.
Result<LoadedList> LoadedListOfEnvironment();

// The program's environment for a child, with `entry` (NAME=VALUE) in place
// of any entry of that name: pointers into the environment and into `entry`,
// ended by a null pointer. Takes memory.
std::vector<char*> EnvironmentWith(std::string& entry);

// The list found again by the rules of the opens (platform/find.h), in a
// directory the job holds in `locks` (platform/locks.h): the directory (an O_PATH
// descriptor), the file's entry there as it stands on disk, and the file
// open for reading with its stamp.
struct ListPlace {
  int Directory = -1;
  uint64_t DirectoryDevice = 0;
  uint64_t DirectoryInode = 0;
  std::string Entry;
  int Descriptor = -1;
  FileStamp File;
};

// Finds `name` again and opens it. Failure: ENOENT (the file is missing),
// EACCES (its directory is not one the job holds, or it is no regular file),
// or the errno of the search, the open or the look-ups; nothing is then left
// open. Takes memory: without it, std::bad_alloc, nothing left open.
Result<ListPlace> FindListAgain(std::string_view name, const DirectoryLocks& locks);

// Closes what FindListAgain opened. Returns 0, or the errno of the file's
// close (EIO: data of it the system could not keep).
int ReleaseListPlace(ListPlace& place);

// Flushes the list and then the directory that holds it to disk, the
// directory through the job's own descriptor of it, which its lock holds.
// Returns 0, also where the file system cannot flush (EINVAL, EROFS,
// EOPNOTSUPP), else the errno of the fsync.
int FlushListPlace(const ListPlace& place, const DirectoryLocks& locks);

// Whether the file system cannot flush: such an fsync is no failure.
bool CannotFlush(int error);

// The start of the names of an unfinished copy onto `entry`: a dot, the entry
// (its first 200 bytes) and ".copy-"; six letters or digits follow.
std::string CopyTemporaryBase(const std::string& entry);

// The names in the directory `place` holds of what an interrupted copy onto
// its entry may have left: the base and six letters or digits. Failure: the
// errno of the listing. Takes memory.
Result<std::vector<std::string>> CopyTemporaryNames(const ListPlace& place);

// Opens the temporary `name` beside the list for reading: a regular file of
// the running user or of root, never through a link. Failure: EACCES for any
// other, or the errno of the open or its look-up.
OpenedDescriptor OpenCopyTemporary(const ListPlace& place, const std::string& name);

// Removes the temporary `name` beside the list; a failure is ignored.
void RemoveCopyTemporary(const ListPlace& place, const std::string& name);

// The absolute path of `name` beside the list, as the directory is spelt on
// disk (from /proc/self/fd); the name alone when that cannot be read. Takes
// memory.
std::string PathBesideList(const ListPlace& place, const std::string& name);
