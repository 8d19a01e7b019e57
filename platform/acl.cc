// The access ACL's bytes: the kernel's little-endian form, version 2.
#include "platform/acl.h"

#include <cerrno>
#include <cstddef>

namespace {

constexpr uint32_t Version = 2;
constexpr size_t HeaderSize = 4;
constexpr size_t EntrySize = 8;

// Starts at the highest byte, so each shift makes room for the next lower one: bytes 34 12 give
// 0x1234. Nothing here checks the range; the caller must know that `at + size` lies within
// `bytes`.
uint32_t Little(std::string_view bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i > 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

void PutLittle(std::string& out, uint32_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

Result<std::vector<AclEntry>> DecodeAccessAcl(std::string_view bytes) {
  Result<std::vector<AclEntry>> acl;
  // The size is tested first, so that reading the version stays within the bytes. A bare header
  // passes and gives an empty list; 28 bytes give three entries.
  if (bytes.size() < HeaderSize || (bytes.size() - HeaderSize) % EntrySize != 0 ||
      Little(bytes, 0, 4) != Version) {
    acl.Errno = EINVAL;
    return acl;
  }
  for (size_t at = HeaderSize; at < bytes.size(); at += EntrySize) {
    AclEntry entry;
    // The tag is not checked against AclTag: an unlisted number is kept and encoded again
    // unchanged.
    entry.Tag = static_cast<AclTag>(Little(bytes, at, 2));
    entry.Permissions = static_cast<uint16_t>(Little(bytes, at + 2, 2));
    entry.Id = Little(bytes, at + 4, 4);
    acl.Value.push_back(entry);
  }
  return acl;
}

std::string EncodeAccessAcl(const std::vector<AclEntry>& entries) {
  std::string bytes;
  bytes.reserve(HeaderSize + EntrySize * entries.size());
  PutLittle(bytes, Version, 4);
  for (const AclEntry& entry : entries) {
    PutLittle(bytes, static_cast<uint16_t>(entry.Tag), 2);
    PutLittle(bytes, entry.Permissions, 2);
    PutLittle(bytes, entry.Id, 4);
  }
  return bytes;
}

// The pointer leads into the vector, so it holds only until the entries are moved or reallocated.
// User and Group may occur several times, and only the first is found.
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
