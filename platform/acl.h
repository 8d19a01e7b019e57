// A file's access ACL as the kernel keeps it, in the extended attribute
// system.posix_acl_access: a 4-byte header (version 2), then one 8-byte entry
// for each tag, permission and id, little endian, in the kernel's order.
// These only turn the attribute's bytes into entries and back; the reads and
// writes of the attribute are platform/attributes.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// The attribute that holds a file's access ACL.
inline constexpr char AccessAclName[] = "system.posix_acl_access";

enum class AclTag : uint16_t {
  UserObj = 0x01,   // the file's owner
  User = 0x02,      // a named user
  GroupObj = 0x04,  // the file's owning group
  Group = 0x08,     // a named group
  Mask = 0x10,      // the most that the named entries and the owning group get
  Other = 0x20,
};

struct AclEntry {
  AclTag Tag = AclTag::Other;
  uint16_t Permissions = 0;  // read 4, write 2, execute 1
  uint32_t Id = 0;           // the named user or group; 0xFFFFFFFF for the others

  bool operator==(const AclEntry&) const = default;
};

// The entries of the attribute's bytes `bytes`. Failure: EINVAL for bytes of
// another form (no header, another version, a part of an entry).
Result<std::vector<AclEntry>> DecodeAccessAcl(std::string_view bytes);

// The attribute's bytes for `entries`, as DecodeAccessAcl reads them.
std::string EncodeAccessAcl(const std::vector<AclEntry>& entries);

// The permissions of the first entry of `entries` with `tag`; nullptr when
// there is none.
uint16_t* AclPermissions(std::vector<AclEntry>& entries, AclTag tag);
const uint16_t* AclPermissions(const std::vector<AclEntry>& entries, AclTag tag);
