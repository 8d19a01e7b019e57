// The words for the refusals of the file rules.
#include "records/failure_words.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "failure/detail.h"
#include "platform/files.h"
#include "platform/refusal.h"

namespace {

// Puts a failed file operation into words: which file, and the reason. For a failed open,
// NameOpenFailure asks LastRefusal first; a note there supplies the path, and NameNote chooses the
// reason by its kind, passing permission cases on to NamePermission. Without a note the name and
// errno given by the caller are used. The note is state kept outside these functions, so it must
// still be that of the open being reported. NameFileFailure works from its arguments and never
// looks at the note.
constexpr std::string_view LockedWords =
    "its directory is locked by another run of freqsort or another program (lslocks names it)";

// `before`, then "(owner root, mode 0600)" or "(owner uid 1002, mode 0600)".
void OwnerAndMode(const RefusalNote& note, std::string_view before) {
  const DetailNumber mode = OctalMode(note.Mode);
  // Only uid 0 gets a name; another owner stays a number, so no account look-up is needed here.
  if (note.Owner == 0) {
    FailureReason(before, "(owner root, mode ", mode.View(), ")");
  } else {
    FailureReason(before, "(owner uid ", Decimal(note.Owner).View(), ", mode ", mode.View(), ")");
  }
}

// The immutable and append-only flags are tested before the mode: a file with mode 0644 that is
// immutable is reported as immutable, since its mode would not explain the refusal. With ToCreate
// the words speak of the directory, not the file.
void NamePermission(const RefusalNote& note, int errnoValue) {
  if (note.Immutable) {
    FailureReason(note.ToCreate ? "cannot be created: its directory is immutable" : "is immutable");
  } else if (note.AppendOnly) {
    FailureReason(note.ToCreate ? "cannot be created: its directory is append-only"
                                : "is append-only");
  } else if (note.ToCreate) {
    OwnerAndMode(note, "cannot be created: its directory is not writable by this user ");
  } else if (errnoValue == EACCES) {
    OwnerAndMode(
        note, note.ForWriting ? "is not writable by this user " : "is not readable by this user ");
  } else {
    // Owner and mode are given as the reason only for EACCES; another errno, such as EPERM with
    // neither flag set, keeps the system's message.
    FailureErrno(errnoValue);
  }
}

void NameNote(const RefusalNote& note, int errnoValue) {
  const DetailNumber owner = Decimal(note.Owner);
  switch (note.Why) {
    case Refusal::Twin:
      FailureReason("has a twin that differs only in case (", note.Other, ")");
      return;
    case Refusal::UntrustedLink:
      FailureLink(note.Path, note.Other);
      FailureReason("is a link of another account (uid ", owner.View(),
                    "), not followed to a file of another owner");
      return;
    case Refusal::ReadOnly:
      FailureReason("is read-only (mode ", OctalMode(note.Mode).View(), ")");
      return;
    case Refusal::NotRegular: FailureReason("is not a regular file (", note.Other, ")"); return;
    case Refusal::NotPermitted: NamePermission(note, errnoValue); return;
    case Refusal::Replaced: FailureReason("was replaced while it was being opened"); return;
    case Refusal::BackupIsList:
      FailureReason("is the list itself, by another name: the backup must be a file of its own");
      return;
    case Refusal::BackupOwner:
      FailureReason("belongs to another account (uid ", owner.View(), ")");
      return;
    case Refusal::OtherHardLink:
      // The errno here is the note's own, not the `errnoValue` passed in, which only NotPermitted
      // uses.
      FailureReason("has another hard link, and its name cannot be removed: ",
                    std::strerror(note.Errno));
      return;
    case Refusal::Locked: FailureReason(LockedWords); return;
    // NameOpenFailure calls this only with a refusal noted, so nothing is added.
    case Refusal::None: return;
  }
}

}  // namespace

void NameOpenFailure(std::string_view name, int errnoValue) {
  const RefusalNote& note = LastRefusal();
  if (note.Why != Refusal::None) {
    FailureFile(note.Path);
    NameNote(note, errnoValue);
    return;
  }
  static char path[4200];  // off the stack, which may be small
  PathOfEntry(AT_FDCWD, name, path, sizeof path);
  FailureFile(path);
  // A lock conflict can arrive as a bare errno with no note; it gets the same words as
  // Refusal::Locked. POSIX lets the two values differ, so both are tested.
  if (errnoValue == EWOULDBLOCK || errnoValue == EAGAIN) {
    FailureReason(LockedWords);
  } else {
    FailureErrno(errnoValue);
  }
}

void NameFileFailure(std::string_view path, int errnoValue) {
  FailureFile(path);
  FailureErrno(errnoValue);
  // "File too large" alone reads like a limit of the file system.
  if (errnoValue == EFBIG && FileSizeLimit() != 0) {
    // The system's message is repeated in front so that this reason is complete in itself; a
    // FileSizeLimit of 0 leaves the plain message.
    FailureReason(std::strerror(EFBIG), ": the file-size limit of this run (ulimit -f) is ",
                  Decimal(FileSizeLimit()).View(), " bytes");
  }
}
