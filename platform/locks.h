// The locks a job holds on the directories its files are in: each an exclusive
// flock, never waited for, on a descriptor of the directory, held until the
// job gives them up or ends, and handed on to the command interpreter
// (RunInterpreter), so that a lock holds until both programs have ended, also
// when freqsort ends first. The job owns its set of locks, DirectoryLocks, and
// hands it to every step that takes, checks or passes on a lock.
//
// The order of the end: the locks are given up once every channel is closed
// (what the channels held is then in the files) and before anything that may
// wait: before the console is given back, the lines on standard error are
// written and the fatal report's key prompt. They are given up together, the
// last taken first, once on each way the program ends; the process's end
// would give them up as well.
#pragma once

#include <cstdint>
#include <span>

// The list's directory, the backup's, and the backup's again where its name
// leads elsewhere when it is opened a second time.
inline constexpr int MostDirectoryLocks = 3;

// The directories a job holds locked, in the order they were taken.
struct DirectoryLocks {
  int Descriptors[MostDirectoryLocks] = {-1, -1, -1};
  uint64_t Devices[MostDirectoryLocks] = {};  // with Inodes: which directory each is
  uint64_t Inodes[MostDirectoryLocks] = {};
  int Count = 0;
};

// Takes a lock on the directory open on `directory` (an O_PATH descriptor, as
// FindFile gives it) into `locks`, beside the locks held there already: on a
// descriptor of its own of that same directory (openat ".", O_RDONLY |
// O_DIRECTORY). A directory held already is not locked again. Returns 0, also
// where the file system cannot lock (ENOLCK, EOPNOTSUPP): the job then holds
// the directory without a lock. Failure: EWOULDBLOCK when another holds the
// lock; EMFILE when three directories are held already; else the errno of the
// look-up, the open or the flock (EBADF too: a descriptor that cannot lock is
// no sign of a file system that cannot).
int LockDirectory(DirectoryLocks& locks, int directory);

// The job's own descriptor (O_RDONLY) of the directory open on `directory`
// when it is one `locks` holds (the same device and inode), else -1; -1 also
// when it cannot be looked up.
int HeldDirectoryDescriptor(const DirectoryLocks& locks, int directory);

// The same for the directory whose device and inode were looked up already.
int HeldDirectoryDescriptor(const DirectoryLocks& locks, uint64_t device, uint64_t inode);

// The descriptors of the directories held, in the order they were taken.
std::span<const int> HeldLocks(const DirectoryLocks& locks);

// Gives up every lock held, the last taken first: closes their descriptors.
void GiveUpLocks(DirectoryLocks& locks);
