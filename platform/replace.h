// command.com's copy on the host: a regular file replaced atomically through a
// temporary file beside it, which no ending of the copy leaves behind, and the
// null device written straight through.
#pragma once

#include <string>
#include <vector>

#include "platform/attributes.h"
#include "platform/descriptors.h"
#include "platform/loaded_list.h"

// How a transfer from an open source ended.
struct CopyOutcome {
  int Errno = 0;  // 0: every byte is in place; else the errno of the first failure
  // That failure was a read of the source, not on the destination's side.
  bool SourceFailed = false;
  // The target was not the file expected, unchanged: nothing was replaced.
  bool Changed = false;
  // And the file that stood in its place could not be given back its name:
  // both files are left as they are, the other one under KeptTemporaryName().
  bool TemporaryKept = false;
  // That failure was the new file not taking the old one's group or mode bits.
  bool NotKept = false;
};

// The name, in the target's directory, of the temporary that the last
// ReplaceFileAtomically left with TemporaryKept.
const char* KeptTemporaryName();

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove a named
// temporary file of ReplaceFileAtomically and then end the program by the
// signal's default action. A signal ignored since the start stays ignored.
// Called once, at the start.
void RemoveTemporaryOnSignals();

// What a new file keeps of the file it replaces, read from that file before
// any temporary is made.
struct ReplacedFile {
  FileFacts Facts;                            // its owner, group and mode bits
  std::vector<ExtendedAttribute> Attributes;  // its ACL and its other extended attributes
};

// Reads what a replacement keeps from the file open on `descriptor` (for
// reading: an O_PATH descriptor has no extended attributes to read). Returns
// 0, or the errno of the fstat or of ReadExtendedAttributes. Takes memory.
int ReadReplacedFile(int descriptor, ReplacedFile& file);

// Reads `source` from where it stands to its end into a new file in
// `directory` (an O_PATH descriptor will do) and renames that over the entry
// `entry` there. The new file is unnamed (O_TMPFILE) until it is complete and
// on disk; it is then linked in as ".ENTRY.copy-XXXXXX" (ENTRY cut to 200
// bytes) only to be renamed at once, with SIGINT, SIGTERM and SIGHUP held
// back in between. Where the file system makes no unnamed files (EOPNOTSUPP,
// EISDIR, EINVAL), or one cannot be linked in (no /proc, and no right to link
// a descriptor), the new file has that name from its creation on, and
// RemoveTemporaryOnSignals' handlers remove it.
// Without `existing` the new file gets 0666 less the umask. With it, once its
// bytes are written, it gets what the file it replaces had, in this order:
// owner and group (a change of owner clears setuid, setgid and file
// capabilities), then the ACL and the other extended attributes (those
// refused, WriteExtendedAttributes), then the mode bits with setuid, setgid
// and sticky; each only where the new file's differ, so that a file system
// that keeps none of them (FAT) is no failure. An access ACL that the old
// file lacks (one the directory's default ACL gave) is removed. Where the
// owner may not be given away the group still is, and the new file belongs
// to the running user. The new file's facts are then read back: a group that
// could not be kept, or mode bits that did not hold (the kernel drops setgid
// quietly for a group the process is not in), fail the copy with EPERM.
// With `expected`, the target must be that file, unchanged, at the moment it is
// replaced: its stamp is compared just before the new file and the target
// exchange their names (renameat2 with RENAME_EXCHANGE), and the file that
// came out, which the exchange gave a new change time, is compared by its
// size and modification time; another is exchanged back and the copy is
// Changed. Where `expected` holds a read lease on the target, a break of it
// (someone opening the target for writing) counts as a change, at both looks.
// Where the file system cannot exchange (EINVAL, ENOSYS,
// EOPNOTSUPP: FAT through FUSE, NFS), the target is compared and then renamed
// over, which leaves a moment between the two.
// The data is flushed to disk before the rename and the directory after it (a
// directory that cannot be synced, EINVAL, EROFS or EOPNOTSUPP, is no failure;
// any other failure of that flush is the copy's failure, with the new file in
// place).
// Failure: the errno of the read (SourceFailed), or of the temporary's create,
// fstat, fchown (for the owner: other than EPERM), extended attribute calls,
// fchmod, write (ENOSPC also for a write that took nothing), fsync, close,
// link or rename; the temporary is then gone and the target is as it was.
// Memory is taken only before the temporary is made: a std::bad_alloc leaves
// nothing behind.
CopyOutcome ReplaceFileAtomically(int source, int directory, const std::string& entry,
                                  const ReplacedFile* existing,
                                  const ExpectedTarget* expected = nullptr);

// Writes `source` from where it stands to its end into the null device.
// Failure: the errno of the read (SourceFailed), or of the open, a write or
// the close.
CopyOutcome CopyToNullDevice(int source);
