// The backup's rules on the found file and the open descriptor.
#include "platform/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/retry.h"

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

}  // namespace

ListAccess LookUpListAccess(int descriptor) {
  ListAccess list;
  const FileFacts facts = LookUpOpenFile(descriptor);
  if (facts.Errno != 0) {
    list.Errno = facts.Errno;
    return list;
  }
  AccessAcl acl = ReadAccessAcl(descriptor);
  if (acl.Errno != 0) {
    list.Errno = acl.Errno;
    return list;
  }
  list.Device = facts.Device;
  list.Inode = facts.Inode;
  list.Owner = facts.Owner;
  list.Group = facts.Group;
  list.GroupAndOther = facts.Permissions & GroupAndOtherBits;
  list.BitsAlone = list.GroupAndOther;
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

int RefusedBackup(const FileFacts& backup, const ListAccess& list) {
  if (backup.Device == list.Device && backup.Inode == list.Inode) return EACCES;
  const uint32_t owner = backup.Owner;
  if (owner == geteuid() || owner == 0 || owner == list.Owner) return 0;
  return EACCES;
}

int UnlinkFoundEntry(const FoundFile& found) {
  if (unlinkat(found.Directory, found.Entry.c_str(), 0) == 0 || errno == ENOENT) return 0;
  return errno;
}

uint32_t NewBackupPermissions(const ListAccess& list) {
  return OwnerReadWrite | list.GroupAndOther;
}

int SettleBackupAccess(int descriptor, const ListAccess& list, bool created) {
  const FileFacts facts = LookUpOpenFile(descriptor);
  if (facts.Errno != 0) return facts.Errno;
  const AccessAcl own = ReadAccessAcl(descriptor);
  if (own.Errno != 0) return own.Errno;
  const uint32_t owner = created ? OwnerReadWrite : facts.Permissions & OwnerBits;
  const uint32_t groupAndOther = facts.Permissions & GroupAndOtherBits;
  // The list's group bits are for the list's group; another group is as
  // others are to the list.
  const bool sameGroup = facts.Group == list.Group;
  const uint32_t listBits =
      sameGroup ? list.BitsAlone : (list.BitsAlone & 07) << 3 | (list.BitsAlone & 07);

  if (list.HasAcl && own.Supported) {
    std::vector<AclEntry> wanted = list.Acl;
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
    if (own.Present && own.Entries == wanted) return 0;
    const int error = WriteAccessAcl(descriptor, wanted);
    // ENOTSUP is EOPNOTSUPP on Linux: this file system keeps no ACL after all,
    // and the bits alone stand.
    if (error != EOPNOTSUPP) return error;
  } else if (own.Present) {
    if (const int error = RemoveAccessAcl(descriptor); error != 0) return error;
  }

  // The bits change only where the backup gives its group or others more than
  // the list does, or where the job made it and its owner cannot read and
  // write it: a file system that keeps no modes of its own (FAT, where every
  // file has the mount's) is then left as it is.
  const uint32_t allowed = groupAndOther & listBits;
  const bool ownerReadsAndWrites = (facts.Permissions & OwnerReadWrite) == OwnerReadWrite;
  if (allowed == groupAndOther && (!created || ownerReadsAndWrites)) return 0;
  const uint32_t wanted = (facts.ModeBits & 07000) | owner | allowed;
  const int status =
      RetryOnInterrupt([&] { return fchmod(descriptor, static_cast<mode_t>(wanted)); });
  return status == 0 ? 0 : errno;
}

int GiveNewBackupToListOwner(int descriptor, const ListAccess& list, bool created) {
  if (!created || geteuid() != 0 || list.Owner == 0) return 0;
  return fchown(descriptor, list.Owner, list.Group) == 0 ? 0 : errno;
}
