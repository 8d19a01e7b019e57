// command.com's copy on the host: the destination's symbolic links followed,
// a regular file replaced atomically through a temporary file beside it, and a
// device written straight through.
#pragma once

#include <string>

#include "platform/descriptors.h"

// How a transfer from an open source ended.
struct CopyOutcome {
  int Error = 0;  // 0: every byte is in place; else the errno of the first failure
  bool SourceFailed =
      false;  // that failure was a read of the source, not on the destination's side
};

// Makes a file-size limit fail the write that passes it (EFBIG) instead of
// ending the process, so that a copy under the limit still removes its
// temporary file. Called once, at the start.
void LetFileSizeLimitFailWrites();

// The path that `path` leads to once every symbolic link on its last component
// is followed; a relative link counts from the directory that holds it. A path
// that does not exist is returned as it stands, so that a dangling link names
// the file to create. Failure: "" with `error` set to the errno of a look-up
// (other than ENOENT) or of reading a link, ENAMETOOLONG for a link text of
// 4096 bytes or more, or ELOOP after 40 links.
std::string FollowLinks(std::string path, int& error);

// Reads `source` from where it stands to its end into a new file in the
// directory of `target` and renames that over `target`. The new file is
// ".NAME.copy-XXXXXX" (NAME the target's own name, cut to 200 bytes). With
// `existing`, the target's facts, it gets the target's owner and group (only
// the group where the owner may not be given away, neither where that is
// refused too) and then its permission bits; without, 0666 less the umask. The
// data is flushed to disk before the rename and the directory after it (a
// directory that cannot be synced is no failure: the copy is in place).
// Failure: the errno of the read (SourceFailed), or of the temporary's create,
// fchown (other than EPERM), fchmod, write (ENOSPC also for a write that took
// nothing), fsync, close or rename; the temporary is then removed and the
// target is as it was. Memory is taken only before the temporary is made: a
// std::bad_alloc leaves nothing behind.
CopyOutcome ReplaceFileAtomically(int source, const std::string& target, const FileFacts* existing);

// Writes `source` from where it stands to its end straight into `target`,
// which is opened for writing as it is, neither created nor cut: a device or a
// pipe, which cannot be renamed over. Failure: the errno of the read
// (SourceFailed), or of the open, a write (ENOSPC also for a write that took
// nothing) or the close.
CopyOutcome CopyOntoDevice(int source, const std::string& target);
