// The locks a job holds on the directories its files are in: each an exclusive
// flock, never waited for, on a descriptor of the directory, held until the
// program gives them up or ends, and handed on to the command interpreter
// (RunInterpreter), so that a lock holds until both programs have ended, also
// when freqsort ends first.
#pragma once

#include <span>

// Takes a lock on the directory open on `directory` (an O_PATH descriptor, as
// FindFile gives it), beside the locks already held: on a descriptor of its
// own of that same directory (openat ".", O_RDONLY | O_DIRECTORY). A directory
// held already is not locked again. Returns 0, also where the file system
// cannot lock (ENOLCK, EOPNOTSUPP): the job then holds the directory without
// a lock. Failure: EWOULDBLOCK when another holds the lock; EMFILE when three
// directories are held already; else the errno of the look-up, the open or the
// flock (EBADF too: a descriptor that cannot lock is no sign of a file system
// that cannot).
int LockDirectory(int directory);

// Whether the directory open on `directory` is one held (the same device and
// inode). False when it cannot be looked up.
bool HoldsDirectory(int directory);

// The job's own descriptor (O_RDONLY) of the directory open on `directory`
// when it is one held, else -1.
int HeldDirectoryDescriptor(int directory);

// The descriptors of the directories held, in the order they were taken.
std::span<const int> HeldLocks();

// Gives up every lock held: closes their descriptors.
void GiveUpLocks();
