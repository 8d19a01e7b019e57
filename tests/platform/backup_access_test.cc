// What the backup may let others do, computed from the list's and the
// backup's facts alone: never more than the list gives, its owner always able
// to write a backup the job made, and nothing set that is so already.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/backup.h"

namespace {

// Feeds a table of backup and list states through ListAccessOf and then WantedBackupAccess, and
// compares the returned AccessChange with the row's expected one. The small builders below make
// the mode facts and ACLs from plain numbers, so no file is opened or changed. The suite is
// parameterized, so each row runs as a test of its own, named after the row.
constexpr uint32_t NoId = 0xFFFFFFFF;
constexpr uint32_t BoardGroup = 100;
constexpr uint32_t OtherGroup = 200;

AclEntry E(AclTag tag, uint16_t permissions, uint32_t id = NoId) { return {tag, permissions, id}; }

// Keeps the mode twice: 04755 gives Permissions 0755 and ModeBits 04755, so the set-user-ID bit
// survives only in the latter. The owner is the same for list and backup, so the rows vary the
// group but not the owner.
FileFacts Facts(uint32_t mode, uint32_t group) {
  FileFacts facts;
  facts.IsRegular = true;
  facts.Permissions = mode & 0777;
  facts.ModeBits = mode & 07777;
  facts.Owner = 1000;
  facts.Group = group;
  return facts;
}

AccessAcl NoAcl() { return {true, false, {}}; }
// Differs from NoAcl in the first flag: here the file system keeps no ACLs, so even a list that
// has one can only lead to a mode change.
AccessAcl NotKept() { return {false, false, {}}; }
AccessAcl Acl(std::vector<AclEntry> entries) { return {true, true, std::move(entries)}; }

// Rows fill this by position, so a field added or moved here shifts the values in the table.
struct BackupCase {
  const char* Name;
  // Decides the owner's bits: with backup 0444 and list 0644, a created backup is set to 0644,
  // while an existing one is left read-only.
  bool Created;
  uint32_t BackupMode;
  uint32_t BackupGroup;
  AccessAcl BackupAcl;
  uint32_t ListMode;
  AccessAcl ListAcl;
  AclStep WantedAcl;
  std::vector<AclEntry> WantedEntries;
  ModeStep WantedMode;
  uint32_t WantedBits;
};

void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.Name; }

// Must stay above Cases, which copies it during initialization; within one file that runs in order
// of definition.
const std::vector<AclEntry> ListAclEntries = {
    E(AclTag::UserObj, 6), E(AclTag::User, 6, 4321), E(AclTag::GroupObj, 4),
    E(AclTag::Mask, 6),    E(AclTag::Other, 4),
};

// For an existing backup, group and other bits are those both files grant, and the owner's stay:
// 04755 against 0640 gives 04740. Against an ACL, the backup's group bits narrow the mask instead:
// 0600 turns mask 6 into 0, so user 4321 keeps an entry of 6 that grants nothing.
const BackupCase Cases[] = {
    {"CreatedAsTheListAsksLeavesAll",
     true,
     0644,
     BoardGroup,
     NoAcl(),
     0644,
     NoAcl(),
     AclStep::Leave,
     {},
     ModeStep::Leave,
     0},
    {"CreatedWithoutOwnerWriteGetsIt",
     true,
     0444,
     BoardGroup,
     NoAcl(),
     0644,
     NoAcl(),
     AclStep::Leave,
     {},
     ModeStep::Set,
     0644},
    {"ExistingWiderThanAPrivateListIsNarrowed",
     false,
     0666,
     BoardGroup,
     NoAcl(),
     0600,
     NoAcl(),
     AclStep::Leave,
     {},
     ModeStep::Set,
     0600},
    {"ExistingKeepsItsOwnerAndSpecialBits",
     false,
     04755,
     BoardGroup,
     NoAcl(),
     0640,
     NoAcl(),
     AclStep::Leave,
     {},
     ModeStep::Set,
     04740},
    {"ExistingReadOnlyStaysReadOnly",
     false,
     0444,
     BoardGroup,
     NoAcl(),
     0644,
     NoAcl(),
     AclStep::Leave,
     {},
     ModeStep::Leave,
     0},
    {"AnotherGroupGetsWhatTheListGivesOthers",
     false,
     0664,
     OtherGroup,
     NoAcl(),
     0664,
     NoAcl(),
     AclStep::Leave,
     {},
     ModeStep::Set,
     0644},
    {"CreatedTakesTheListsAclWithItsOwnerReadWrite",
     true,
     0640,
     BoardGroup,
     NoAcl(),
     0440,
     Acl({E(AclTag::UserObj, 4), E(AclTag::User, 4, 4321), E(AclTag::GroupObj, 4),
          E(AclTag::Mask, 4), E(AclTag::Other, 0)}),
     AclStep::Set,
     {E(AclTag::UserObj, 6), E(AclTag::User, 4, 4321), E(AclTag::GroupObj, 4), E(AclTag::Mask, 4),
      E(AclTag::Other, 0)},
     ModeStep::Leave,
     0},
    {"ExistingMasksTheListsAclWithItsOwnBits",
     false,
     0600,
     BoardGroup,
     NoAcl(),
     0664,
     Acl(ListAclEntries),
     AclStep::Set,
     {E(AclTag::UserObj, 6), E(AclTag::User, 6, 4321), E(AclTag::GroupObj, 4), E(AclTag::Mask, 0),
      E(AclTag::Other, 0)},
     ModeStep::Leave,
     0},
    {"ExistingWithTheListsAclAlreadyLeavesAll",
     false,
     0664,
     BoardGroup,
     Acl(ListAclEntries),
     0664,
     Acl(ListAclEntries),
     AclStep::Leave,
     {},
     ModeStep::Leave,
     0},
    {"ExistingLosesAnAclTheListHasNot",
     false,
     0660,
     BoardGroup,
     Acl(ListAclEntries),
     0640,
     NoAcl(),
     AclStep::Remove,
     {},
     ModeStep::Set,
     0640},
    // The list's ACL gives its owning group nothing (its mask): without ACLs
    // the backup's group bits go.
    {"NoAclsWhereTheBackupIsGivesTheBitsAlone",
     true,
     0640,
     BoardGroup,
     NotKept(),
     0600,
     Acl({E(AclTag::UserObj, 6), E(AclTag::User, 6, 4321), E(AclTag::GroupObj, 4),
          E(AclTag::Mask, 0), E(AclTag::Other, 0)}),
     AclStep::Leave,
     {},
     ModeStep::Set,
     0600},
    {"AnotherGroupGetsTheListsOthersThroughTheAcl",
     true,
     0664,
     OtherGroup,
     NoAcl(),
     0664,
     Acl({E(AclTag::UserObj, 6), E(AclTag::GroupObj, 6), E(AclTag::Mask, 6), E(AclTag::Other, 4)}),
     AclStep::Set,
     {E(AclTag::UserObj, 6), E(AclTag::GroupObj, 4), E(AclTag::Mask, 6), E(AclTag::Other, 4)},
     ModeStep::Set,
     0644},
};

class WantedBackupAccessTest : public testing::TestWithParam<BackupCase> {};

TEST_P(WantedBackupAccessTest, GivesNoOneMoreThanTheList) {
  const BackupCase& c = GetParam();
  // The list is in BoardGroup in every row, so a row tests differing groups by giving the backup
  // OtherGroup.
  const ListAccess list = ListAccessOf(Facts(c.ListMode, BoardGroup), c.ListAcl);
  const AccessChange change =
      WantedBackupAccess(Facts(c.BackupMode, c.BackupGroup), c.BackupAcl, list, c.Created);
  EXPECT_EQ(change.Acl, c.WantedAcl);
  // Compared in every row, so a change that leaves or removes the ACL must carry no entries.
  EXPECT_EQ(change.Entries, c.WantedEntries);
  EXPECT_EQ(change.Mode, c.WantedMode);
  // With ModeStep::Leave the bits are not compared; the 0 in those rows is a filler.
  if (c.WantedMode != ModeStep::Leave) {
    EXPECT_EQ(change.ModeBits, c.WantedBits) << std::oct;
  }
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// row's Name must be too.
INSTANTIATE_TEST_SUITE_P(Cases, WantedBackupAccessTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<BackupCase>& c) {
                           return std::string(c.param.Name);
                         });

}  // namespace
