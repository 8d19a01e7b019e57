// Why the file rules refused a name, in more than its errno: noted where the
// refusal is made, for the line on standard error that tells the sysop. One
// note at a time, in fixed storage; the open that meets a failure reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/attributes.h"

enum class Refusal : uint8_t {
  None,
  Twin,           // the name matches two entries; Other: the second one
  UntrustedLink,  // a link that may not be followed; Other: its text, Owner its owner
  ReadOnly,       // no owner-write bit; Mode
  NotRegular,     // a FIFO, socket or device; Other: which
  NotPermitted,   // the system refused the open or create; Owner, Mode (of the
                  // directory, with ToCreate), Immutable, AppendOnly
  Replaced,       // the entry changed between its look-up and its open
  BackupIsList,   // the backup's name leads to the list
  BackupOwner,    // the backup belongs to another account; Owner
  OtherHardLink,  // the backup has other hard links and its name could not go; Errno
  Locked,         // another holds the lock of the directory the name leads into
};

inline constexpr size_t RefusalOtherRoom = 4200;

struct RefusalNote {
  Refusal Why = Refusal::None;
  char Path[4200];               // the file or link concerned, absolute where it can be told
  char Other[RefusalOtherRoom];  // see Refusal
  uint32_t Owner = 0;
  uint32_t Mode = 0;  // the mode bits, 07777 at most
  bool ToCreate = false;
  bool ForWriting = false;
  bool Immutable = false;
  bool AppendOnly = false;
  int Errno = 0;
};

// The note of the last refusal; Why is None when none was noted since
// ForgetRefusal.
const RefusalNote& LastRefusal();
void ForgetRefusal();

// Starts a note: `why`, about the entry `entry` of the directory open on
// `directory` (AT_FDCWD: the current one). The other fields are set on the
// note given back.
RefusalNote& NoteRefusal(Refusal why, int directory, std::string_view entry);

// Sets the note's Other (cut to fit).
void SetRefusalOther(std::string_view text);

// The immutable and append-only flags of the entry `entry` ("." for the
// directory itself) of the directory open on `directory`, a link not
// followed (LookUpFileFlags, platform/attributes.h); both false where they
// cannot be read.
FileFlags FlagsOfEntry(int directory, const char* entry);

// The absolute path of the entry `entry` of the directory open on `directory`
// (AT_FDCWD: the current directory), as the system spells that directory,
// into `path` of `room` bytes (cut to fit, NUL-ended); the entry as it stands
// when the directory's path cannot be found. Takes no memory.
void PathOfEntry(int directory, std::string_view entry, char* path, size_t room);
