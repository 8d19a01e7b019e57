// Test helpers for what a file has beside its bytes: owner, group, mode bits,
// extended attributes (the ACL among them) and inode flags; a FAT file system
// to run on; and another account to run a program as.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"

// Everything a copy over `path` should keep, and its bytes. No link is followed.
struct FileState {
  bool Exists = false;
  std::string Content;
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;                                // 07777 at most
  std::map<std::string, std::string> Attributes;  // every extended attribute, by name
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path);

// Prints a state in a failed expectation.
void PrintTo(const FileState& state, std::ostream* out);

inline constexpr char AccessAcl[] = "system.posix_acl_access";

// "" when the file system holding `directory` keeps user.* attributes and
// access ACLs on its files; else what it lacks, for a skip message.
std::string MissingAttributeSupport(const std::string& directory);

// Adds an ACL entry with setfacl (such as "u:4000:rw"); an extended attribute
// with setxattr. Both fail the test on failure.
void AddAclEntry(const std::string& path, const std::string& entry, bool isDefault = false);
// Adds an ACL entry with `setfacl -m` (the mask recomputed); false where
// setfacl is missing or the file system refuses it.
bool AclEntryAdded(const std::string& path, const std::string& entry);
void SetAttribute(const std::string& path, const std::string& name, const std::string& value);

// An inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL) set on `path` for as long as
// the object lives, then cleared, so that the scratch directory can go.
// Missing says why it could not be set ("" when it is).
struct InodeFlag {
  InodeFlag(const std::string& path, int flag);
  ~InodeFlag();
  InodeFlag(const InodeFlag&) = delete;
  InodeFlag& operator=(const InodeFlag&) = delete;
  std::string Path;
  int Flag;
  std::string Missing;
};

// A FAT file system in an image file in `scratch`, mounted at `scratch`/fat
// by the kernel (a loop device) or else by fusefat, and unmounted when the
// object goes. Missing says why neither worked ("" when mounted).
struct FatMount {
  explicit FatMount(const std::string& scratch);
  ~FatMount();
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;
  std::string Root;  // the mount point
  std::string Missing;
  bool Fuse = false;
};

// Makes `options` run its program as `user` with primary group `group` and
// exactly the supplementary groups `groups`, through setpriv: no capability
// of root is left. Where setpriv is missing, returns false.
bool RunAs(RunOptions& options, uid_t user, gid_t group, const std::vector<gid_t>& groups = {});

// Makes `options` run its program without `capability` ("fsetid"), dropped
// from the bounding set through setpriv. Where setpriv is missing, false.
bool RunWithoutCapability(RunOptions& options, const std::string& capability);

// Gives `directory` to `user` (and `group`), and lets every other user pass
// through each directory from `top` down to it (mode o+x), so that a program
// run as `user` reaches it. Only directories under `top` are changed.
void HandOver(const std::string& top, const std::string& directory, uid_t user, gid_t group);

// The names in `directory` that a copy's temporary would have.
std::vector<std::string> CopyTemporariesIn(const std::string& directory);
