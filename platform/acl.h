// A file's access ACL as the kernel keeps it, in the extended attribute
// system.posix_acl_access: a 4-byte header (version 2), then one 8-byte entry
// for each tag, permission and id, little endian, in the kernel's order.
#pragma once

#include <cstdint>
#include <vector>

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

struct AccessAcl {
  int Errno = 0;           // 0, or the errno of the read
  bool Supported = false;  // the file system keeps ACLs on the file
  bool Present = false;    // the file has an access ACL
  std::vector<AclEntry> Entries;
};

// The access ACL of the file open on `descriptor`. A file without one
// (ENODATA), or on a file system that keeps none (ENOTSUP), has none: no
// failure. Failure: the errno of fgetxattr; EINVAL for an attribute of
// another form.
AccessAcl ReadAccessAcl(int descriptor);

// Sets `entries` as the access ACL of the file open on `descriptor`; the
// kernel sets the file's permission bits from it. Returns 0 or the errno.
int WriteAccessAcl(int descriptor, const std::vector<AclEntry>& entries);

// Removes the access ACL of the file open on `descriptor`: 0 also when it had
// none. Returns 0 or the errno.
int RemoveAccessAcl(int descriptor);

// The permissions of the first entry of `entries` with `tag`; nullptr when
// there is none.
uint16_t* AclPermissions(std::vector<AclEntry>& entries, AclTag tag);
const uint16_t* AclPermissions(const std::vector<AclEntry>& entries, AclTag tag);
