// What a file has beside its bytes, its mode and its owner: its extended
// attributes (the access control list among them, as the raw attribute
// system.posix_acl_access), read from one open file and set on another, and
// its immutable and append-only flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One extended attribute: its full name ("user.origin") and its value, the
// bytes as the file system keeps them.
struct ExtendedAttribute {
  std::string Name;
  std::string Value;
};

// The attribute that holds a file's access control list.
inline constexpr char AccessAclName[] = "system.posix_acl_access";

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

// Removes the extended attribute `name` from the file open on `descriptor`.
// One that is not there (ENODATA), or a file system without them (ENOTSUP),
// is no failure. Returns 0 or the errno.
int RemoveExtendedAttribute(int descriptor, const char* name);

// The immutable and append-only flags of the file open on `descriptor` (an
// O_PATH descriptor will do), as statx tells them; a flag the file system
// does not know (not in stx_attributes_mask) is false. Errno: 0, or the errno
// of statx, with both flags false.
struct FileFlags {
  int Errno = 0;
  bool Immutable = false;
  bool AppendOnly = false;
};
FileFlags LookUpFileFlags(int descriptor);

// Whether `owner` is the user the program runs as, or root.
bool OwnedByUserOrRoot(uint32_t owner);
