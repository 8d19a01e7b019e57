// Finding a file by the name a user gave, under the rules both programs keep,
// and opening what was found: the list, the backup, the copy's source and
// destination and its redirected files are regular files, reached only over
// trusted symbolic links, by names that match a single entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/descriptors.h"

// What a name leads to. The refusals of the rules come as errnos of their
// own, so that each is told by the one errno table of the program:
// - ENOTUNIQ: a part of the name matches more than one entry of its directory
//   without regard to case (freq.txt beside FREQ.TXT);
// - EACCES: a symbolic link on the way may not be followed (see FindFile), as
//   the kernel refuses such a link where it protects sticky directories;
// - ELOOP: more than 40 symbolic links on the way.
struct FoundFile {
  int Errno = 0;                 // 0, or the errno that stopped the search
  bool MissingOnTheWay = false;  // with ENOENT: a directory on the way is not there
  int Directory = -1;            // the directory that holds Entry (an O_PATH descriptor)
  std::string Entry;             // the entry's name in Directory; "." for Directory itself
  std::string GivenEntry;        // the name's own last part as it stands on disk
  std::string Path;              // the name as given, each part as it stands on disk
  // When the name's own last part is a symbolic link, the directory that holds
  // that link (Directory is the one it leads into), by device and inode.
  bool GivenEntryIsLink = false;
  uint64_t GivenDirectoryDevice = 0;
  uint64_t GivenDirectoryInode = 0;
  bool Exists = false;  // Entry is there; else it names a file to create
  FileFacts Facts;      // Entry's, when it exists: never a symbolic link
};

// Follows `name` part by part from the current directory (from the root for
// a name that starts with a slash), each step taken on the directory the step
// before opened, so that what is looked at is what is opened:
// - a part of the name is the single entry of its directory whose name matches
//   it without regard to ASCII case, or the part as written when none does;
//   with two or more, ENOTUNIQ. "." and ".." are taken as they are;
// - a symbolic link is read and its text followed as written (a host path,
//   not matched without regard to case), from the directory that holds the
//   link or, when it starts with a slash, from the root;
// - every link met must be owned by the running user, by root, or by the
//   owner of the file the name leads to (a name that leads to nothing: the
//   user or root only); else EACCES, whatever the link leads to;
// - a missing last part is no failure: Exists is false, and Directory and
//   Entry name the file to create (where a dangling link points). A name to
//   create that came from a link's text and matches an entry of its directory
//   without regard to case is ENOTUNIQ: it would make a twin of that entry;
// - a missing part on the way is ENOENT with MissingOnTheWay, a part on the
//   way that is not a directory ENOTDIR; a failed listing, look-up, link read
//   or directory open gives its errno.
// Directory is open when Errno is 0; ReleaseFoundFile closes it.
FoundFile FindFile(std::string_view name);

// Calls `visit(context, name, listing)` for each entry of the directory open on
// `directory` (an O_PATH descriptor will do) but "." and "..", `listing` being
// the descriptor the names are read through. Returns 0, or the errno of the
// directory's open or of a read of it. What `visit` throws goes on up, with
// the listing closed.
int ForEachEntry(int directory, void (*visit)(void* context, std::string_view name, int listing),
                 void* context);

// ForEachEntry with `visit(name, listing)`.
template <typename Visit>
int ForEachEntryOf(int directory, Visit& visit) {
  return ForEachEntry(
      directory,
      [](void* context, std::string_view name, int listing) {
        (*static_cast<Visit*>(context))(name, listing);
      },
      &visit);
}

// The single entry of the directory open on `directory` whose name matches
// `part` without regard to ASCII case goes into `match` ("" when none does).
// Returns 0, ENOTUNIQ when more than one does, or the errno of the listing.
int MatchEntry(int directory, const std::string& part, std::string& match);

// Closes the found file's directory.
void ReleaseFoundFile(FoundFile& found);

// Why an existing entry is no regular file: EISDIR for a directory, EACCES
// for a FIFO, a socket or a device; 0 for a regular file. Such an entry is
// refused before anything opens it, so no open waits on it or wakes a device.
int ErrnoUnlessRegular(const FileFacts& facts);

// Why an existing entry may not be written: ErrnoUnlessRegular's errno, or
// EACCES for a regular file without its owner-write bit, which is read-only
// whoever runs.
int ErrnoUnlessWritable(const FileFacts& facts);

enum class FileAccess { Read, Write, Append };

// Opens the existing regular file that FindFile found, through its directory
// and without following a link, for reading, for writing (neither cut nor
// created here) or for writing at its end; the descriptor is closed on exec
// and never takes a terminal. The open does not wait (O_NONBLOCK, cleared once
// the file is open). Failure: ErrnoUnlessRegular's errno for an entry that is
// no regular file, for writing ErrnoUnlessWritable's, EACCES when the entry
// opened is no longer the one found, or the errno of the open, fstat or fcntl.
OpenedDescriptor OpenFoundFile(const FoundFile& found, FileAccess access);

// Creates the file that FindFile found missing, with its Entry name, for
// writing (at its end with `append`), with the permissions `permissions` less
// the umask; never through a link and never over a file that appeared
// meanwhile (O_EXCL). Failure: the errno of the open.
OpenedDescriptor CreateFoundFile(const FoundFile& found, bool append, uint32_t permissions = 0666);
