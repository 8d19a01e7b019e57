// command.com's copy on the host: a regular file replaced atomically through a
// temporary file beside it, which no ending of the copy leaves behind, and the
// null device written straight through.
#pragma once

#include <string>

#include "platform/descriptors.h"

// How a transfer from an open source ended.
struct CopyOutcome {
  int Errno = 0;  // 0: every byte is in place; else the errno of the first failure
  // That failure was a read of the source, not on the destination's side.
  bool SourceFailed = false;
};

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove a named
// temporary file of ReplaceFileAtomically and then end the program by the
// signal's default action. A signal ignored since the start stays ignored.
// Called once, at the start.
void RemoveTemporaryOnSignals();

// Reads `source` from where it stands to its end into a new file in
// `directory` (an O_PATH descriptor will do) and renames that over the entry
// `entry` there. The new file is unnamed (O_TMPFILE) until it is complete and
// on disk; it is then linked in as ".ENTRY.copy-XXXXXX" (ENTRY cut to 200
// bytes) only to be renamed at once, with SIGINT, SIGTERM and SIGHUP held
// back in between. Where the file system makes no unnamed files (EOPNOTSUPP,
// EISDIR, EINVAL), or one cannot be linked in (no /proc, and no right to link
// a descriptor), the new file has that name from its creation on, and
// RemoveTemporaryOnSignals' handlers remove it. With `existing`, the target's
// facts, the new file gets the target's owner and group (only the group where
// the owner may not be given away, neither where that is refused too) and
// then its permission bits; without, 0666 less the umask. The data is flushed
// to disk before the rename and the directory after it (a directory that
// cannot be synced is no failure: the copy is in place). Failure: the errno of
// the read (SourceFailed), or of the temporary's create, fchown (other than
// EPERM), fchmod, write (ENOSPC also for a write that took nothing), fsync,
// close, link or rename; the temporary is then gone and the target is as it
// was. Memory is taken only before the temporary is made: a std::bad_alloc
// leaves nothing behind.
CopyOutcome ReplaceFileAtomically(int source, int directory, const std::string& entry,
                                  const FileFacts* existing);

// Writes `source` from where it stands to its end into the null device.
// Failure: the errno of the read (SourceFailed), or of the open, a write or
// the close.
CopyOutcome CopyToNullDevice(int source);
