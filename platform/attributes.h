// What a file has beside its bytes, its mode and its owner: its extended
// attributes, read from one open file and set on another; its access control
// list (the attribute system.posix_acl_access, its bytes read by
// platform/acl.h); the one step that sets a file's ACL and mode bits; and its
// immutable and append-only flags. This is the one file that calls the
// extended attribute functions.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/acl.h"
#include "platform/result.h"

// A list or a value that grows between the call that sizes it and the call
// that fetches it (ERANGE) is asked for again, this many times at most.
inline constexpr int SizeAttempts = 8;

// Fetches into `bytes` what `call(buffer, size)` gives (flistxattr,
// fgetxattr), sizing it first with `call(nullptr, 0)`, and once more after
// each ERANGE, SizeAttempts times in all. Returns 0, or the errno of the call
// that failed; ERANGE when it grew each time.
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

// One extended attribute: its full name ("user.origin") and its value, the
// bytes as the file system keeps them.
struct ExtendedAttribute {
  std::string Name;
  std::string Value;
};

// Reads every extended attribute of the file open on `descriptor` into
// `attributes`, replacing what it held. The descriptor must be open for
// reading or writing: an O_PATH descriptor gives EBADF. A file system without
// extended attributes (the listing says ENOTSUP) has none; an attribute the
// process may not read (EPERM, EACCES, ENOTSUP) is left out, and so is one
// removed meanwhile (ENODATA). Returns 0, or the errno of the listing or of a
// read that failed otherwise. Takes memory.
int ReadExtendedAttributes(int descriptor, std::vector<ExtendedAttribute>& attributes);

// Sets each of `attributes` on the file open on `descriptor`, creating or
// replacing it. One that the file system or the process refuses (EPERM,
// EACCES, ENOTSUP), such as another security label, is left and the others
// still set. Returns 0, or the errno of the first set that failed otherwise.
// Takes no memory.
int WriteExtendedAttributes(int descriptor, const std::vector<ExtendedAttribute>& attributes);

// Whether `attributes` hold one named `name`.
bool HasAttribute(const std::vector<ExtendedAttribute>& attributes, const char* name);

// A file's access ACL, as ReadAccessAcl found it.
struct AccessAcl {
  bool Supported = false;  // the file system keeps ACLs on the file
  bool Present = false;    // the file has an access ACL
  std::vector<AclEntry> Entries;
};

// The access ACL of the file open on `descriptor`. A file without one
// (ENODATA), or on a file system that keeps none (ENOTSUP), has none: no
// failure. Failure: the errno of fgetxattr (ERANGE for one that grew at each
// of SizeAttempts reads); EINVAL for an attribute of another form. Takes
// memory.
Result<AccessAcl> ReadAccessAcl(int descriptor);

// Sets `entries` as the access ACL of the file open on `descriptor`; the
// kernel sets the file's permission bits from it. Returns 0 or the errno
// (ENOTSUP where the file system keeps no ACL).
int WriteAccessAcl(int descriptor, const std::vector<AclEntry>& entries);

// Removes the access ACL of the file open on `descriptor`. Removing one that
// is not there (ENODATA), or one on a file system without ACLs (ENOTSUP),
// succeeds: the file has no ACL either way. Returns 0 or the errno.
int RemoveAccessAcl(int descriptor);

// What a file's access is to become: first its ACL, then its mode bits (the
// permissions with setuid, setgid and sticky). The bits are set where Mode
// says so, but not after an ACL that was set, from which the kernel set them.
enum class AclStep { Leave, Set, Remove };
enum class ModeStep {
  Leave,
  Set,
  SetWhereTheyDiffer,  // looked up after the ACL step, which may change them
};
struct AccessChange {
  AclStep Acl = AclStep::Leave;
  std::vector<AclEntry> Entries;  // the ACL to set
  ModeStep Mode = ModeStep::Leave;
  uint32_t ModeBits = 0;
};

// Applies `change` to the file open on `descriptor`: the ACL, then the mode
// bits. An ACL to set that the file system cannot keep (ENOTSUP) is no
// failure: the mode bits then stand alone. Returns 0, or the errno of the ACL
// call, the look-up or fchmod.
int ApplyAccess(int descriptor, const AccessChange& change);

// The immutable and append-only flags of the file open on `descriptor` (an
// O_PATH descriptor will do), as statx tells them; a flag the file system
// does not know (not in stx_attributes_mask) is false. Failure: the errno of
// statx.
struct FileFlags {
  bool Immutable = false;
  bool AppendOnly = false;
};
Result<FileFlags> LookUpFileFlags(int descriptor);
