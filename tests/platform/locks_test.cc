// The directory locks: a second call locks a second directory, never the same
// one twice, and giving them up frees every directory for another job.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/locks.h"
#include "tests/support/files.h"

namespace {

// The directory `path` as FindFile hands it to the locks: an O_PATH descriptor.
int Found(const std::string& path) { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Whether another job could lock `directory` now (a flock of its own open).
bool OthersMayLock(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return locked;
}

TEST(DirectoryLocks, EachDirectoryIsLockedOnceUntilTheyAreGivenUp) {
  ScratchDir scratch;
  const std::string list = scratch.Path("list"), backup = scratch.Path("backup");
  ASSERT_EQ(mkdir(list.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(backup.c_str(), 0755), 0);

  const int listFound = Found(list), sameFound = Found(list + "/../list"),
            backupFound = Found(backup);
  ASSERT_GE(listFound, 0);
  DirectoryLocks locks;
  ASSERT_EQ(LockDirectory(locks, listFound), 0);
  // The same directory by another name is held already, not locked against itself.
  EXPECT_GE(HeldDirectoryDescriptor(locks, sameFound), 0);
  EXPECT_EQ(HeldDirectoryDescriptor(locks, backupFound), -1);
  EXPECT_EQ(LockDirectory(locks, sameFound), 0);
  EXPECT_EQ(LockDirectory(locks, backupFound), 0);
  EXPECT_EQ(HeldLocks(locks).size(), 2u);
  EXPECT_FALSE(OthersMayLock(list));
  EXPECT_FALSE(OthersMayLock(backup));
  // Another set in the same process is another job: it meets the lock.
  DirectoryLocks other;
  EXPECT_EQ(HeldDirectoryDescriptor(other, listFound), -1);
  EXPECT_EQ(LockDirectory(other, listFound), EWOULDBLOCK);

  GiveUpLocks(locks);
  EXPECT_TRUE(HeldLocks(locks).empty());
  EXPECT_EQ(HeldDirectoryDescriptor(locks, listFound), -1);
  EXPECT_TRUE(OthersMayLock(list));
  EXPECT_TRUE(OthersMayLock(backup));
  for (const int fd : {listFound, sameFound, backupFound}) close(fd);
}

TEST(DirectoryLocks, ADirectoryAnotherJobHoldsIsRefusedAndNothingIsHeld) {
  ScratchDir scratch;
  const int other = open(scratch.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const int found = Found(scratch.Root);
  DirectoryLocks locks;
  EXPECT_EQ(LockDirectory(locks, found), EWOULDBLOCK);
  EXPECT_TRUE(HeldLocks(locks).empty());
  EXPECT_EQ(HeldDirectoryDescriptor(locks, found), -1);
  close(found);
  close(other);
}

}  // namespace
