// The backup's rules on the found file and the open descriptor.
#include "platform/backup.h"

#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint32_t OwnerBits = 0700;
constexpr uint32_t OwnerReadWrite = 0600;
constexpr uint32_t GroupAndOtherBits = 077;

// The entry that holds the ACL's group bits: its mask, or without one the
// owning group's entry.
uint16_t* GroupBitsEntry(std::vector<AclEntry>& entries) {
  if (uint16_t* mask = AclPermissions(entries, AclTag::Mask)) return mask;
  return AclPermissions(entries, AclTag::GroupObj);
}

// The list's ACL as the backup is to have it: its owner entry the backup's
// owner bits; for another group than the list's, the owning group no more
// than others; for an existing backup, the group and others no more than
// its own bits give them.
std::vector<AclEntry> AclForBackup(std::vector<AclEntry> wanted, uint32_t owner, bool sameGroup,
                                   bool created, uint32_t groupAndOther) {
  if (uint16_t* ownerEntry = AclPermissions(wanted, AclTag::UserObj))
    *ownerEntry = static_cast<uint16_t>(owner >> 6);
  if (!sameGroup) {
    const uint16_t* other = AclPermissions(wanted, AclTag::Other);
    if (uint16_t* group = AclPermissions(wanted, AclTag::GroupObj))
      *group = static_cast<uint16_t>(*group & (other ? *other : 0));
  }
  if (!created) {
    if (uint16_t* group = GroupBitsEntry(wanted))
      *group = static_cast<uint16_t>(*group & (groupAndOther >> 3));
    if (uint16_t* other = AclPermissions(wanted, AclTag::Other))
      *other = static_cast<uint16_t>(*other & groupAndOther & 07);
  }
  return wanted;
}

}  // namespace

ListAccess ListAccessOf(const FileFacts& facts, AccessAcl acl) {
  ListAccess list;
  list.Facts = facts;
  list.BitsAlone = facts.Permissions & GroupAndOtherBits;
  list.HasAcl = acl.Present;
  if (acl.Present) {
    const uint16_t* group = AclPermissions(acl.Entries, AclTag::GroupObj);
    const uint16_t* mask = AclPermissions(acl.Entries, AclTag::Mask);
    const uint16_t* other = AclPermissions(acl.Entries, AclTag::Other);
    const uint32_t owningGroup = (group ? *group : 0) & (mask ? *mask : 07);
    list.BitsAlone = (owningGroup & 07) << 3 | ((other ? *other : 0) & 07);
    list.Acl = std::move(acl.Entries);
  }
  return list;
}

Result<ListAccess> LookUpListAccess(int descriptor) {
  const Result<FileFacts> facts = LookUpOpenFile(descriptor);
  if (facts.Errno != 0) return {{}, facts.Errno};
  Result<AccessAcl> acl = ReadAccessAcl(descriptor);
  if (acl.Errno != 0) return {{}, acl.Errno};
  return {ListAccessOf(facts.Value, std::move(acl.Value)), 0};
}

int RefusedBackup(const FileFacts& backup, const ListAccess& list) {
  if (SameFile(backup, list.Facts)) return EACCES;
  return TrustedOwner(backup.Owner, list.Facts.Owner) ? 0 : EACCES;
}

int UnlinkFoundEntry(const FoundFile& found) {
  if (unlinkat(found.Directory, found.Entry.c_str(), 0) == 0 || errno == ENOENT) return 0;
  return errno;
}

uint32_t NewBackupPermissions(const ListAccess& list) {
  return OwnerReadWrite | (list.Facts.Permissions & GroupAndOtherBits);
}

AccessChange WantedBackupAccess(const FileFacts& backup, const AccessAcl& own,
                                const ListAccess& list, bool created) {
  AccessChange change;
  const uint32_t owner = created ? OwnerReadWrite : backup.Permissions & OwnerBits;
  const uint32_t groupAndOther = backup.Permissions & GroupAndOtherBits;
  // The list's group bits are for the list's group; another group is as
  // others are to the list.
  const bool sameGroup = backup.Group == list.Facts.Group;
  const uint32_t listBits =
      sameGroup ? list.BitsAlone : (list.BitsAlone & 07) << 3 | (list.BitsAlone & 07);

  if (list.HasAcl && own.Supported) {
    std::vector<AclEntry> wanted = AclForBackup(list.Acl, owner, sameGroup, created, groupAndOther);
    if (own.Present && own.Entries == wanted) return change;
    change.Acl = AclStep::Set;
    change.Entries = std::move(wanted);
  } else if (own.Present) {
    change.Acl = AclStep::Remove;
  }

  const uint32_t allowed = groupAndOther & listBits;
  const bool ownerReadsAndWrites = (backup.Permissions & OwnerReadWrite) == OwnerReadWrite;
  if (allowed == groupAndOther && (!created || ownerReadsAndWrites)) return change;
  change.Mode = ModeStep::Set;
  change.ModeBits = (backup.ModeBits & 07000) | owner | allowed;
  return change;
}

int SettleBackupAccess(int descriptor, const ListAccess& list, bool created) {
  const Result<FileFacts> facts = LookUpOpenFile(descriptor);
  if (facts.Errno != 0) return facts.Errno;
  const Result<AccessAcl> own = ReadAccessAcl(descriptor);
  if (own.Errno != 0) return own.Errno;
  return ApplyAccess(descriptor, WantedBackupAccess(facts.Value, own.Value, list, created));
}

int GiveNewBackupToListOwner(int descriptor, const ListAccess& list, bool created) {
  if (!created || geteuid() != 0 || list.Facts.Owner == 0) return 0;
  return fchown(descriptor, list.Facts.Owner, list.Facts.Group) == 0 ? 0 : errno;
}
