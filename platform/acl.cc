// The access ACL through the raw extended attribute (fgetxattr, fsetxattr,
// fremovexattr).
#include "platform/acl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>

namespace {

// Translates between the attribute's bytes and a vector of AclEntry, so that callers work on
// entries and not on bytes. A read asks for the size, fetches the value and decodes it; a write
// encodes the header and the entries into one buffer and sets it whole. AclPermissions points into
// the vector, so a caller can change an entry in place between the two. Nothing is kept from one
// call to the next.
constexpr char AccessName[] = "system.posix_acl_access";
constexpr uint32_t Version = 2;
constexpr size_t HeaderSize = 4;
constexpr size_t EntrySize = 8;

// Goes from the last byte down, so the host's own byte order plays no part: 02 00 00 00 gives 2.
// The result holds at most 4 bytes.
uint32_t Little(const unsigned char* at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = bytes; i > 0; --i) value = value << 8 | at[i - 1];
  return value;
}

void PutLittle(std::vector<unsigned char>& out, uint32_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// ENOTSUP is EOPNOTSUPP on Linux.
bool NoAclHere(int error) { return error == ENODATA || error == EOPNOTSUPP; }

// The entries of the attribute's bytes; false for bytes of another form.
bool Decode(const std::vector<unsigned char>& bytes, std::vector<AclEntry>& entries) {
  // Checked before the header is read, so Little stays inside the buffer. 4 bytes pass with no
  // entries, 28 give three, 30 fail.
  if (bytes.size() < HeaderSize || (bytes.size() - HeaderSize) % EntrySize != 0) return false;
  if (Little(bytes.data(), 4) != Version) return false;
  entries.clear();
  for (size_t at = HeaderSize; at < bytes.size(); at += EntrySize) {
    AclEntry entry;
    // A tag that AclTag does not list keeps its number, so WriteAccessAcl puts the same one back.
    entry.Tag = static_cast<AclTag>(Little(&bytes[at], 2));
    entry.Permissions = static_cast<uint16_t>(Little(&bytes[at + 2], 2));
    entry.Id = Little(&bytes[at + 4], 4);
    entries.push_back(entry);
  }
  return true;
}

}  // namespace

AccessAcl ReadAccessAcl(int descriptor) {
  AccessAcl acl;
  std::vector<unsigned char> bytes;
  for (;;) {
    // The size first; an ACL that grows in between says ERANGE: ask again.
    const ssize_t size = fgetxattr(descriptor, AccessName, nullptr, 0);
    if (size < 0) {
      // ENODATA means that ACLs are kept but this file has none; EOPNOTSUPP leaves Supported
      // false. SettleBackupAccess chooses between ACL and plain bits by it.
      if (errno == ENODATA) acl.Supported = true;
      if (!NoAclHere(errno)) acl.Errno = errno;
      return acl;
    }
    bytes.resize(static_cast<size_t>(size));
    const ssize_t read = fgetxattr(descriptor, AccessName, bytes.data(), bytes.size());
    if (read >= 0) {
      // The value may have shrunk since it was sized; without the cut, Decode would take the
      // leftover zero bytes for entries.
      bytes.resize(static_cast<size_t>(read));
      break;
    }
    if (errno == ERANGE) continue;
    if (errno == ENODATA) acl.Supported = true;
    if (!NoAclHere(errno)) acl.Errno = errno;
    return acl;
  }
  acl.Supported = true;
  acl.Present = true;
  if (!Decode(bytes, acl.Entries)) {
    acl.Errno = EINVAL;
    acl.Present = false;
    acl.Entries.clear();
  }
  return acl;
}

int WriteAccessAcl(int descriptor, const std::vector<AclEntry>& entries) {
  std::vector<unsigned char> bytes;
  bytes.reserve(HeaderSize + EntrySize * entries.size());
  PutLittle(bytes, Version, 4);
  for (const AclEntry& entry : entries) {
    PutLittle(bytes, static_cast<uint16_t>(entry.Tag), 2);
    PutLittle(bytes, entry.Permissions, 2);
    PutLittle(bytes, entry.Id, 4);
  }
  return fsetxattr(descriptor, AccessName, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

int RemoveAccessAcl(int descriptor) {
  if (fremovexattr(descriptor, AccessName) == 0 || errno == ENODATA) return 0;
  return errno;
}

// The pointer goes stale once `entries` grows or is assigned anew.
uint16_t* AclPermissions(std::vector<AclEntry>& entries, AclTag tag) {
  for (AclEntry& entry : entries) {
    if (entry.Tag == tag) return &entry.Permissions;
  }
  return nullptr;
}

const uint16_t* AclPermissions(const std::vector<AclEntry>& entries, AclTag tag) {
  for (const AclEntry& entry : entries) {
    if (entry.Tag == tag) return &entry.Permissions;
  }
  return nullptr;
}
