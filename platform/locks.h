// The locks a job holds on directories: each an exclusive flock on a descriptor
// of the directory, held until the program gives them up or ends, and handed on
// to the command interpreter (RunInterpreter), so that a lock holds until both
// programs have ended, also when freqsort ends first.
#pragma once

#include <span>
#include <string_view>

// Takes a lock on the directory that holds `name`, never waited for, beside the
// locks already held; a directory locked already is not locked again. Returns
// 0, also where the file system cannot lock (EBADF, ENOLCK, EOPNOTSUPP): the
// job then goes on without that lock. Failure: EWOULDBLOCK when another job
// holds the lock, else the errno of the directory's open or of the flock;
// EMFILE when four locks are held already.
int LockDirectoryOf(std::string_view name);

// The descriptors of the locks held, in the order they were taken.
std::span<const int> HeldLocks();

// Gives up every lock held: closes their descriptors.
void GiveUpLocks();
