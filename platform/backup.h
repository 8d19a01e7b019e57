// The backup is the job's own file, at each of its opens: whose it may be, a
// name with other hard links made anew, and what it lets others do, which is
// never more than the list does. These act on what FindFile found and on the
// open descriptor; platform/files.h puts them together at the backup's open.
// Every failure is an errno; the refusals are EACCES.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/acl.h"
#include "platform/attributes.h"
#include "platform/descriptors.h"
#include "platform/find.h"
#include "platform/result.h"

// What the list lets others do, looked up on its open descriptor.
struct ListAccess {
  FileFacts Facts;  // which file the list is, its owner, group and bits
  // The group and other bits a file without an ACL may have to give no one
  // more than the list does: its own bits, and where it has an ACL, what its
  // owning group and the others get through it (the group bits are then
  // only its mask).
  uint32_t BitsAlone = 0;
  bool HasAcl = false;
  std::vector<AclEntry> Acl;
};

// What a list of `facts` with the access ACL `acl` lets others do.
ListAccess ListAccessOf(const FileFacts& facts, AccessAcl acl);

// The list open on `descriptor` (fstat and its access ACL). Failure: the
// errno of the fstat or of ReadAccessAcl. Takes memory.
Result<ListAccess> LookUpListAccess(int descriptor);

// Why the existing regular file `backup` may not be the job's backup: EACCES
// when it is the list itself, or when it belongs to anyone but the running
// user, root or the list's owner; 0 when it may.
int RefusedBackup(const FileFacts& backup, const ListAccess& list);

// Unlinks the name of the backup FindFile found, so that a new file takes
// it; the file's other hard links keep what they hold. A name already gone
// (ENOENT) is no failure. Returns 0 or the errno.
int UnlinkFoundEntry(const FoundFile& found);

// Gives the backup that a run as root `created`, open on `descriptor`, the
// list's owner and group, so that the list's own account may go on using it;
// nothing for a run of another user or beside root's own list. Returns 0 or
// the errno of the fchown.
int GiveNewBackupToListOwner(int descriptor, const ListAccess& list, bool created);

// The permissions to create a new backup with (the umask then applies): read
// and write for its owner, the list's group and other bits.
uint32_t NewBackupPermissions(const ListAccess& list);

// What the backup, whose look-up found `backup` and `own` (its access ACL),
// is to let others do. One the job `created`: read and write for its owner,
// its group and other bits as created, and where the list has an access ACL,
// that ACL with its owner entry read and write. An existing one: its owner
// bits as they are, its group and other bits met with the list's, and where
// it or the list has an access ACL, the list's with the backup's own owner
// entry. On a file system without ACLs the bits alone stand
// (ListAccess::BitsAlone). Where the backup's group is not the list's (a
// setgid directory, an old backup), the list's group bits are not that
// group's: it gets no more than the list gives others. Nothing is to be set
// that is so already, and the bits only where the backup gives its group or
// others more than the list does, or where the job made it and its owner
// cannot read and write it: a file system that keeps no modes of its own
// (FAT, where every file has the mount's) is then left as it is.
AccessChange WantedBackupAccess(const FileFacts& backup, const AccessAcl& own,
                                const ListAccess& list, bool created);

// Gives the backup open on `descriptor` what WantedBackupAccess says, through
// ApplyAccess. Returns 0 or the errno of the look-ups, the ACL's calls or
// fchmod.
int SettleBackupAccess(int descriptor, const ListAccess& list, bool created);
