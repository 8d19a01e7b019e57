// Extended attributes and inode flags on Linux: flistxattr, fgetxattr,
// fsetxattr and fremovexattr on open descriptors, fchmod, and statx.
#include "platform/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "platform/descriptors.h"
#include "platform/retry.h"

namespace {

// Refused for this process or this file system: the attribute is left.
// (ENOTSUP is EOPNOTSUPP on Linux.)
bool Refused(int error) { return error == EPERM || error == EACCES || error == EOPNOTSUPP; }

int FetchAttribute(int descriptor, const char* name, std::string& value) {
  return FetchSized(
      [descriptor, name](char* buffer, size_t size) {
        return fgetxattr(descriptor, name, buffer, size);
      },
      value);
}

// Flags of 0 let the call create the attribute or replace it, whichever applies.
int SetAttribute(int descriptor, const char* name, const std::string& value) {
  return fsetxattr(descriptor, name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

}  // namespace

// The names are listed first and each value is then fetched by its own call, so an attribute can
// vanish in between. After an error return, `attributes` still holds those read before it.
int ReadExtendedAttributes(int descriptor, std::vector<ExtendedAttribute>& attributes) {
  attributes.clear();
  std::string names;
  int error = FetchSized(
      [descriptor](char* buffer, size_t size) { return flistxattr(descriptor, buffer, size); },
      names);
  if (error == EOPNOTSUPP) return 0;  // a file system without them
  if (error != 0) return error;
  // The names, each ended by a NUL.
  for (size_t at = 0; at < names.size();) {
    // The string's own terminator stops strlen even if the last name lacked its NUL. For "user.a"
    // and "user.b", 14 bytes with their NULs, `at` goes 0, 7, 14 and the loop ends.
    const char* name = names.c_str() + at;
    const size_t length = std::strlen(name);
    at += length + 1;
    // `at` has already moved past the NUL, so skipping an empty name cannot loop for ever.
    if (length == 0) continue;
    std::string value;
    error = FetchAttribute(descriptor, name, value);
    if (error == ENODATA || Refused(error)) continue;
    if (error != 0) return error;
    attributes.push_back({std::string(name, length), std::move(value)});
  }
  return 0;
}

int WriteExtendedAttributes(int descriptor, const std::vector<ExtendedAttribute>& attributes) {
  for (const ExtendedAttribute& attribute : attributes) {
    const int error = SetAttribute(descriptor, attribute.Name.c_str(), attribute.Value);
    if (error != 0 && !Refused(error)) return error;
  }
  return 0;
}

bool HasAttribute(const std::vector<ExtendedAttribute>& attributes, const char* name) {
  for (const ExtendedAttribute& attribute : attributes) {
    if (attribute.Name == name) return true;
  }
  return false;
}

Result<AccessAcl> ReadAccessAcl(int descriptor) {
  Result<AccessAcl> acl;
  std::string bytes;
  // Unlike the general read above, EPERM and EACCES are failures here: an ACL that cannot be read
  // must not pass for one that is absent.
  const int error = FetchAttribute(descriptor, AccessAclName, bytes);
  if (error == EOPNOTSUPP) return acl;  // a file system that keeps none
  if (error != 0 && error != ENODATA) {
    acl.Errno = error;
    return acl;
  }
  // Set before the ENODATA return, so that a caller can tell a file that has no ACL from a file
  // system that keeps none; WantedBackupAccess sets an ACL only where this is true.
  acl.Value.Supported = true;
  if (error == ENODATA) return acl;  // none on this file
  Result<std::vector<AclEntry>> entries = DecodeAccessAcl(bytes);
  if (entries.Errno != 0) return {{}, entries.Errno};
  acl.Value.Present = true;
  acl.Value.Entries = std::move(entries.Value);
  return acl;
}

int WriteAccessAcl(int descriptor, const std::vector<AclEntry>& entries) {
  return SetAttribute(descriptor, AccessAclName, EncodeAccessAcl(entries));
}

int RemoveAccessAcl(int descriptor) {
  if (fremovexattr(descriptor, AccessAclName) == 0) return 0;
  return errno == ENODATA || errno == EOPNOTSUPP ? 0 : errno;
}

int ApplyAccess(int descriptor, const AccessChange& change) {
  if (change.Acl == AclStep::Set) {
    // Success returns here too, so the mode step below runs after a Set only when the error is
    // EOPNOTSUPP.
    const int error = WriteAccessAcl(descriptor, change.Entries);
    // The kernel set the bits from the ACL; a file system that keeps none
    // (ENOTSUP is EOPNOTSUPP on Linux) has the bits alone.
    if (error != EOPNOTSUPP) return error;
  } else if (change.Acl == AclStep::Remove) {
    // Removal has to come before fchmod: while an ACL with a mask is there, the group bits change
    // that mask and not the owning group's entry.
    if (const int error = RemoveAccessAcl(descriptor); error != 0) return error;
  }
  if (change.Mode == ModeStep::Leave) return 0;
  if (change.Mode == ModeStep::SetWhereTheyDiffer) {
    // Looked up only now, since the bits compared must be those left by the ACL step.
    const Result<FileFacts> now = LookUpOpenFile(descriptor);
    if (now.Errno != 0) return now.Errno;
    if (now.Value.ModeBits == change.ModeBits) return 0;
  }
  const int status =
      RetryOnInterrupt([&] { return fchmod(descriptor, static_cast<mode_t>(change.ModeBits)); });
  return status == 0 ? 0 : errno;
}

Result<FileFlags> LookUpFileFlags(int descriptor) {
  Result<FileFlags> flags;
  struct statx info {};
  // The empty path with AT_EMPTY_PATH makes statx look at the descriptor itself.
  if (statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &info) != 0) {
    flags.Errno = errno;
    return flags;
  }
  // A flag counts only if its bit is also in the mask of those the file system reports.
  const uint64_t known = info.stx_attributes & info.stx_attributes_mask;
  flags.Value.Immutable = (known & STATX_ATTR_IMMUTABLE) != 0;
  flags.Value.AppendOnly = (known & STATX_ATTR_APPEND) != 0;
  return flags;
}
