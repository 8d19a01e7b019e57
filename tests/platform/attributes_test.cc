// The access ACL on real files: read in the kernel's form, removed whether or
// not it is there (and on a file system that keeps none), set before the mode
// bits without their undoing it; and the one size-then-fetch loop, bounded.
#include "platform/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/attributes.h"
#include "tests/support/files.h"

namespace {

constexpr uint32_t NoId = 0xFFFFFFFF;

// A file of `mode` in `dir`, open for reading and writing, closed at the end.
struct OpenFile {
  OpenFile(const std::string& path, mode_t mode) {
    WriteWholeFile(path, "146.520\r\n");
    chmod(path.c_str(), mode);
    Descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~OpenFile() {
    if (Descriptor >= 0) close(Descriptor);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Descriptor = -1;
};

mode_t ModeOf(int descriptor) {
  struct stat info {};
  fstat(descriptor, &info);
  return info.st_mode & 07777;
}

// A value that grows `growths` times between its sizing and its fetch: each
// sizing says its size, each fetch into a buffer of an older size says ERANGE.
struct GrowingValue {
  int Growths;
  int Calls = 0;
  size_t Size = 4;
  ssize_t operator()(char* buffer, size_t size) {
    ++Calls;
    if (buffer == nullptr) return static_cast<ssize_t>(Size);
    if (Growths > 0) {
      --Growths;
      ++Size;
      errno = ERANGE;
      return -1;
    }
    std::memset(buffer, 'x', size);
    return static_cast<ssize_t>(size);
  }
};

TEST(FetchSized, AValueThatKeepsGrowingIsAskedForEightTimesThenERange) {
  struct Case {
    int Growths;
    int Error;
    int Calls;
  };
  for (const Case& c :
       {Case{0, 0, 2}, Case{7, 0, 16}, Case{8, ERANGE, 16}, Case{100, ERANGE, 16}}) {
    GrowingValue value{c.Growths};
    std::string bytes;
    EXPECT_EQ(FetchSized([&](char* b, size_t s) { return value(b, s); }, bytes), c.Error)
        << c.Growths << " growths";
    EXPECT_EQ(value.Calls, c.Calls) << c.Growths << " growths";
    if (c.Error == 0) {
      EXPECT_EQ(bytes, std::string(value.Size, 'x'));
    }
  }
}

TEST(AccessAcl, ReadsTheKernelsEntriesAndRemovesOneThereOrNot) {
  ScratchDir dir;
  const std::string missing = MissingAttributeSupport(dir.Root);
  if (!missing.empty()) GTEST_SKIP() << missing;
  OpenFile file(dir.Path("freq.txt"), 0640);
  ASSERT_GE(file.Descriptor, 0);

  auto acl = ReadAccessAcl(file.Descriptor);
  EXPECT_EQ(acl.Errno, 0);
  EXPECT_TRUE(acl.Value.Supported);
  EXPECT_FALSE(acl.Value.Present);
  EXPECT_EQ(RemoveAccessAcl(file.Descriptor), 0) << "none there";

  AddAclEntry(dir.Path("freq.txt"), "u:4321:r");
  acl = ReadAccessAcl(file.Descriptor);
  EXPECT_EQ(acl.Errno, 0);
  EXPECT_TRUE(acl.Value.Present);
  const std::vector<AclEntry> expected = {
      {AclTag::UserObj, 6, NoId}, {AclTag::User, 4, 4321},  {AclTag::GroupObj, 4, NoId},
      {AclTag::Mask, 4, NoId},    {AclTag::Other, 0, NoId},
  };
  EXPECT_EQ(acl.Value.Entries, expected);

  EXPECT_EQ(RemoveAccessAcl(file.Descriptor), 0);
  EXPECT_FALSE(ReadAccessAcl(file.Descriptor).Value.Present);
  EXPECT_EQ(RemoveAccessAcl(file.Descriptor), 0) << "removed already";
}

TEST(AccessAcl, AFileSystemWithoutAclsHasNoneAndRemovingOneSucceeds) {
  ScratchDir dir;
  const FatMount fat(dir.Root);
  if (!fat.Missing.empty()) GTEST_SKIP() << "no FAT file system to run on: " << fat.Missing;
  OpenFile file(fat.Root + "/freq.txt", 0644);
  ASSERT_GE(file.Descriptor, 0);
  const auto acl = ReadAccessAcl(file.Descriptor);
  EXPECT_EQ(acl.Errno, 0);
  EXPECT_FALSE(acl.Value.Present);
  // fusefat's read says ENODATA, its removal ENOTSUP; the kernel's vfat says
  // ENOTSUP to both.
  EXPECT_EQ(RemoveAccessAcl(file.Descriptor), 0);
}

// The bits of an ACL just set are the kernel's; the mode is for a file that
// keeps no ACL, or where the ACL step left or removed one.
TEST(ApplyAccess, TheModeFollowsOnlyAnAclThatWasNotSet) {
  ScratchDir dir;
  const std::string missing = MissingAttributeSupport(dir.Root);
  if (!missing.empty()) GTEST_SKIP() << missing;
  OpenFile file(dir.Path("freq.bak"), 0666);
  ASSERT_GE(file.Descriptor, 0);

  AccessChange set;
  set.Acl = AclStep::Set;
  set.Entries = {{AclTag::UserObj, 6, NoId},
                 {AclTag::User, 6, 4321},
                 {AclTag::GroupObj, 4, NoId},
                 {AclTag::Mask, 6, NoId},
                 {AclTag::Other, 4, NoId}};
  set.Mode = ModeStep::Set;
  set.ModeBits = 0600;
  ASSERT_EQ(ApplyAccess(file.Descriptor, set), 0);
  EXPECT_EQ(ModeOf(file.Descriptor), 0664u) << "the ACL's owner, mask and other";
  EXPECT_EQ(ReadAccessAcl(file.Descriptor).Value.Entries, set.Entries);

  AccessChange remove;
  remove.Acl = AclStep::Remove;
  remove.Mode = ModeStep::SetWhereTheyDiffer;
  remove.ModeBits = 0640;
  ASSERT_EQ(ApplyAccess(file.Descriptor, remove), 0);
  EXPECT_EQ(ModeOf(file.Descriptor), 0640u);
  EXPECT_FALSE(ReadAccessAcl(file.Descriptor).Value.Present);
}

}  // namespace
