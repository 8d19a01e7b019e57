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

  ASSERT_EQ(LockDirectoryOf(list + "/freq.txt"), 0);
  // The same directory by another name is held already, not locked against itself.
  EXPECT_EQ(LockDirectoryOf(list + "/../list/freq.bak"), 0);
  EXPECT_EQ(LockDirectoryOf(backup + "/freq.bak"), 0);
  EXPECT_EQ(HeldLocks().size(), 2u);
  EXPECT_FALSE(OthersMayLock(list));
  EXPECT_FALSE(OthersMayLock(backup));

  GiveUpLocks();
  EXPECT_TRUE(HeldLocks().empty());
  EXPECT_TRUE(OthersMayLock(list));
  EXPECT_TRUE(OthersMayLock(backup));
}

TEST(DirectoryLocks, ADirectoryAnotherJobHoldsIsRefusedAndNothingIsHeld) {
  ScratchDir scratch;
  const int other = open(scratch.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(LockDirectoryOf(scratch.Path("freq.txt")), EWOULDBLOCK);
  EXPECT_EQ(LockDirectoryOf(scratch.Path("missing/freq.txt")), ENOENT);
  EXPECT_TRUE(HeldLocks().empty());
  close(other);
}

}  // namespace
