// The job's locks on the directories its files are in: one job at a time on a
// list. A lock is an exclusive flock, never waited for, on a descriptor of the
// directory that the command interpreter inherits, so that it holds until both
// programs have ended, also when freqsort ends first.
#pragma once

#include <span>

// Takes the job's lock on the directory open on `directory` (an O_PATH
// descriptor, as FindFile gives it): on a descriptor of its own of that same
// directory (openat ".", O_RDONLY | O_DIRECTORY), which the job then holds. A
// directory the job holds already is not locked again. Returns 0, also where
// the file system cannot lock (ENOLCK, EOPNOTSUPP): the job then holds the
// directory unlocked. Else the errno: EWOULDBLOCK another holds its lock;
// EMFILE the job holds as many directories as it may; or that of the open, the
// look-up or the flock (EBADF too: such a descriptor cannot lock, which is no
// sign of a file system that cannot).
int LockDirectory(int directory);

// Whether the directory open on `directory` is one the job holds (the same
// device and inode). False when it cannot be looked up.
bool HoldsDirectory(int directory);

// The descriptors of the directories the job holds, for the interpreter to
// inherit.
std::span<const int> HeldDirectories();

// Closes every descriptor of a held directory: the locks are given up.
void GiveUpDirectories();
