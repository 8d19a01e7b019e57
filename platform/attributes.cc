// Extended attributes and inode flags on Linux: flistxattr, fgetxattr,
// fsetxattr and fremovexattr on open descriptors, and statx.
#include "platform/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A list or a value that grows between the call that sizes it and the call
// that fetches it (ERANGE) is asked for again, this many times at most.
constexpr int SizeAttempts = 8;

// Refused for this process or this file system: the attribute is left.
// (ENOTSUP is EOPNOTSUPP on Linux.)
bool Refused(int error) { return error == EPERM || error == EACCES || error == EOPNOTSUPP; }

// Fetches into `bytes` what `call(buffer, size)` gives, sizing it first with
// `call(nullptr, 0)`. Returns 0 or the errno.
template <typename Call>
int FetchSized(const Call& call, std::string& bytes) {
  for (int attempt = 0; attempt < SizeAttempts; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return errno;
    bytes.resize(static_cast<size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = call(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

}  // namespace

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
    const char* name = names.c_str() + at;
    const size_t length = std::strlen(name);
    at += length + 1;
    if (length == 0) continue;
    std::string value;
    error = FetchSized(
        [descriptor, name](char* buffer, size_t size) {
          return fgetxattr(descriptor, name, buffer, size);
        },
        value);
    if (error == ENODATA || Refused(error)) continue;
    if (error != 0) return error;
    attributes.push_back({std::string(name, length), std::move(value)});
  }
  return 0;
}

int WriteExtendedAttributes(int descriptor, const std::vector<ExtendedAttribute>& attributes) {
  for (const ExtendedAttribute& attribute : attributes) {
    if (fsetxattr(descriptor, attribute.Name.c_str(), attribute.Value.data(),
                  attribute.Value.size(), 0) != 0 &&
        !Refused(errno)) {
      return errno;
    }
  }
  return 0;
}

bool HasAttribute(const std::vector<ExtendedAttribute>& attributes, const char* name) {
  for (const ExtendedAttribute& attribute : attributes) {
    if (attribute.Name == name) return true;
  }
  return false;
}

int RemoveExtendedAttribute(int descriptor, const char* name) {
  if (fremovexattr(descriptor, name) == 0) return 0;
  return errno == ENODATA || errno == EOPNOTSUPP ? 0 : errno;
}

FileFlags LookUpFileFlags(int descriptor) {
  FileFlags flags;
  struct statx info {};
  if (statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &info) != 0) {
    flags.Errno = errno;
    return flags;
  }
  const uint64_t known = info.stx_attributes & info.stx_attributes_mask;
  flags.Immutable = (known & STATX_ATTR_IMMUTABLE) != 0;
  flags.AppendOnly = (known & STATX_ATTR_APPEND) != 0;
  return flags;
}

bool OwnedByUserOrRoot(uint32_t owner) { return owner == 0 || owner == geteuid(); }
