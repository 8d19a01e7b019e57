// The access ACL's bytes, read and written without any file: the kernel's
// form is little endian, and anything of another form is refused whole.
#include "platform/acl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr uint32_t NoId = 0xFFFFFFFF;

// u::rw-, u:4321:r--, g::r--, m::rw-, o::--- as the kernel keeps them.
const std::string Bytes =
    "\x02\x00\x00\x00"s
    "\x01\x00\x06\x00\xff\xff\xff\xff"s
    "\x02\x00\x04\x00\xe1\x10\x00\x00"s
    "\x04\x00\x04\x00\xff\xff\xff\xff"s
    "\x10\x00\x06\x00\xff\xff\xff\xff"s
    "\x20\x00\x00\x00\xff\xff\xff\xff"s;

const std::vector<AclEntry> Entries = {
    {AclTag::UserObj, 6, NoId}, {AclTag::User, 4, 4321},  {AclTag::GroupObj, 4, NoId},
    {AclTag::Mask, 6, NoId},    {AclTag::Other, 0, NoId},
};

TEST(AccessAclBytes, DecodeAndEncodeAreTheKernelsLittleEndianForm) {
  const Result<std::vector<AclEntry>> decoded = DecodeAccessAcl(Bytes);
  EXPECT_EQ(decoded.Errno, 0);
  EXPECT_EQ(decoded.Value, Entries);
  EXPECT_EQ(EncodeAccessAcl(Entries), Bytes);
  // No entries at all is still the header.
  EXPECT_EQ(EncodeAccessAcl({}), "\x02\x00\x00\x00"s);
  EXPECT_EQ(DecodeAccessAcl("\x02\x00\x00\x00"s).Value, std::vector<AclEntry>{});
}

TEST(AccessAclBytes, AnotherFormIsRefusedWithNoEntries) {
  const std::string other[] = {
      ""s,
      "\x02\x00\x00"s,                        // part of a header
      "\x01\x00\x00\x00"s + Bytes.substr(4),  // version 1
      "\x02\x00\x00\x01"s + Bytes.substr(4),  // a version with a high byte
      Bytes.substr(0, Bytes.size() - 1),      // part of the last entry
      Bytes + "\x20"s,                        // a byte more
  };
  for (const std::string& bytes : other) {
    const Result<std::vector<AclEntry>> decoded = DecodeAccessAcl(bytes);
    EXPECT_EQ(decoded.Errno, EINVAL) << bytes.size() << " bytes";
    EXPECT_TRUE(decoded.Value.empty()) << bytes.size() << " bytes";
  }
}

}  // namespace
