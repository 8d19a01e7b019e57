// COPY: find both names, refuse what may not be copied or written, and have
// the destination replaced atomically (or the null device written through).
#include "interpreter/copy_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "failure/detail.h"
#include "interpreter/command_line.h"
#include "platform/attributes.h"
#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/loaded_list.h"
#include "platform/names.h"
#include "platform/replace.h"

namespace {

constexpr std::string_view ListChangedWhy =
    "the destination is not the list the run loaded, unchanged: it changed while the run was in "
    "progress";

CopyResult StatusResult(CopyStatus status, int error = 0, std::string_view why = {}) {
  return {status, error, why};
}
CopyResult ReadFailure(int error) { return StatusResult(StatusOfReadError(error), error); }
CopyResult WriteFailure(int error) { return StatusResult(StatusOfWriteError(error), error); }

CopyResult ResultOf(const CopyOutcome& outcome) {
  if (outcome.Changed) return {CopyStatus::ListChanged, 0, ListChangedWhy, outcome.TemporaryKept};
  if (outcome.Errno == 0) return StatusResult(CopyStatus::Copied);
  if (outcome.SourceFailed) return ReadFailure(outcome.Errno);
  CopyResult failed = WriteFailure(outcome.Errno);
  if (outcome.NotKept)
    failed.Why = "the new file cannot keep the group or the mode bits of the old one";
  return failed;
}

// Refuses (EPERM) an immutable or append-only file open on `descriptor`:
// neither can be replaced, and in such a directory a temporary once linked in
// could be neither renamed nor removed.
int RefuseFrozen(int descriptor) {
  const auto flags = LookUpFileFlags(descriptor);
  if (flags.Errno != 0) return flags.Errno;
  return flags.Value.Immutable || flags.Value.AppendOnly ? EPERM : 0;
}

// Where the job's loaded list governs a copy onto what `found` names: the file
// lies in the list's directory, or the name's own last part (a link to
// elsewhere) does. `loaded` receives the list's stamp.
enum class Guard { None, Loaded, Unreadable };
Guard GuardOf(const FoundFile& found, FileStamp& loaded) {
  const auto list = LoadedListOfEnvironment();
  if (list.Errno == ENOENT) return Guard::None;
  if (list.Errno != 0) return Guard::Unreadable;
  auto inListDirectory = [&](uint64_t device, uint64_t inode) {
    return device == list.Value.DirectoryDevice && inode == list.Value.DirectoryInode;
  };
  const auto directory = LookUpOpenFile(found.Directory);
  const bool governed =
      (directory.Errno == 0 && inListDirectory(directory.Value.Device, directory.Value.Inode)) ||
      (found.GivenEntryIsLink &&
       inListDirectory(found.GivenDirectoryDevice, found.GivenDirectoryInode));
  loaded = list.Value.File;
  return governed ? Guard::Loaded : Guard::None;
}

// Replaces the existing regular file that `found` names, keeping what it
// has, read through a descriptor of its own, checked to be the file found;
// with `loaded`, only while it is that file unchanged, and with a read lease
// on it where one may be had, so that a writer that opens it meanwhile is
// seen. One that holds it open for writing already refuses the copy.
CopyResult ReplaceFound(int in, const FoundFile& found, const FileStamp* loaded) {
  const OpenedDescriptor old = OpenFoundFile(found, FileAccess::Read);
  if (old.Errno != 0) return WriteFailure(old.Errno);
  ExpectedTarget expected;
  if (loaded != nullptr) {
    expected.Stamp = *loaded;
    const Lease lease = TakeReadLease(old.Value);
    if (lease == Lease::WriterOpen) {
      CloseDescriptor(old.Value);
      return StatusResult(CopyStatus::ListChanged, 0, ListChangedWhy);
    }
    if (lease == Lease::Held) expected.Leased = old.Value;
  }
  ReplacedFile kept;
  int error = RefuseFrozen(old.Value);
  const bool frozen = error == EPERM;
  if (error == 0) error = ReadReplacedFile(old.Value, kept);
  CopyResult result = WriteFailure(error);
  if (error != 0 && frozen) result.Why = "the destination is immutable or append-only";
  if (error == 0) {
    result = ResultOf(ReplaceFileAtomically(in, found.Directory, found.Entry, &kept,
                                            loaded != nullptr ? &expected : nullptr));
  }
  // The lease goes with the descriptor: a writer that waited goes on.
  CloseDescriptor(old.Value);
  return result;
}

// Copies the open source over the file that `found` names, or into a new one
// there. Only a regular file is replaced, and never by itself; none in an
// immutable or append-only directory. A source may feed only a file of its
// owner, unless the running user or root owns it.
CopyResult CopyToFound(int in, const FileFacts& source, const FoundFile& found,
                       const FileStamp* expected) {
  if (expected != nullptr) {
    // The job's list: never made anew, and replaced only while it is unchanged.
    if (!found.Exists) {
      return StatusResult(CopyStatus::ListChanged, 0,
                          "the list the run loaded was removed or moved away: no new list is made");
    }
    const auto now = StampOfEntry(found.Directory, found.Entry);
    if (now.Errno != 0) return WriteFailure(now.Errno);
    if (!SameAndUnchanged(now.Value, *expected))
      return StatusResult(CopyStatus::ListChanged, 0, ListChangedWhy);
  }
  if (found.Exists) {
    if (SameFile(found.Facts, source)) return StatusResult(CopyStatus::SameFile);
    if (ErrnoUnlessRegular(found.Facts) != 0) {
      return StatusResult(CopyStatus::AccessDenied, 0, "the destination is not a regular file");
    }
    if (ErrnoUnlessWritable(found.Facts) != 0) {
      return StatusResult(CopyStatus::AccessDenied, 0, "the destination is read-only");
    }
  }
  const std::optional<uint32_t> destinationOwner =
      found.Exists ? std::optional<uint32_t>(found.Facts.Owner) : std::nullopt;
  if (!TrustedOwner(source.Owner, destinationOwner)) {
    return StatusResult(CopyStatus::AccessDenied, 0,
                        "the source belongs to another account than the destination's");
  }
  const int error = RefuseFrozen(found.Directory);
  if (error != 0) {
    CopyResult failed = WriteFailure(error);
    if (error == EPERM) failed.Why = "the destination's directory is immutable or append-only";
    return failed;
  }
  if (!found.Exists) {
    return ResultOf(ReplaceFileAtomically(in, found.Directory, found.Entry, nullptr));
  }
  return ReplaceFound(in, found, expected);
}

// Copies the open source, named `sourceName` in its directory, to `destination`.
// A destination that cannot be followed is not written: copying to the name as
// written could make a second file beside the one meant.
CopyResult CopyIntoDestination(int in, const FileFacts& source, const std::string& sourceName,
                               const std::string& destination) {
  if (IsNullDevice(destination)) return ResultOf(CopyToNullDevice(in));
  FoundFile found = FindFile(destination);
  if (found.Errno != 0) return WriteFailure(found.Errno);
  if (found.Exists && found.Facts.IsDirectory) {
    ReleaseFoundFile(found);
    found = FindFile(destination + "/" + sourceName);
    if (found.Errno != 0) return WriteFailure(found.Errno);
  }
  FileStamp loaded;
  const Guard guard = GuardOf(found, loaded);
  const CopyResult result =
      guard == Guard::Unreadable
          ? StatusResult(CopyStatus::ListChanged, 0, ListChangedWhy)
          : CopyToFound(in, source, found, guard == Guard::Loaded ? &loaded : nullptr);
  ReleaseFoundFile(found);
  return result;
}

// Opens the source: the null device, or the regular file the name leads to,
// with its facts. `name` receives the source's name as it stands in its
// directory.
OpenedFile OpenSource(const std::string& source, std::string& name) {
  name = source;
  if (!IsNullDevice(source)) {
    OpenedFile opened = OpenFileForReading(source, Locking{});
    if (opened.Errno == 0) name = BaseNameOf(opened.Path);
    return opened;
  }
  const OpenedDescriptor null = OpenNullDevice(false);
  OpenedFile opened;
  opened.Errno = null.Errno;
  if (null.Errno != 0) return opened;
  const Result<FileFacts> facts = LookUpOpenFile(null.Value);
  if (facts.Errno != 0) {
    CloseDescriptor(null.Value);
    opened.Errno = facts.Errno;
    return opened;
  }
  opened.Descriptor = null.Value;
  opened.Facts = facts.Value;
  return opened;
}

}  // namespace

// The interpreter's own table from errno to its statuses and so to its messages;
// freqsort's numbers come from another (records/file_errors.h).
CopyStatus StatusOfReadError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return CopyStatus::SourceMissing;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ENOTUNIQ: return CopyStatus::AccessDenied;
    case ENOMEM: return CopyStatus::OutOfMemory;
    default: return CopyStatus::Failed;
  }
}

CopyStatus StatusOfWriteError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return CopyStatus::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ENOTUNIQ:
    case EROFS:
    case ETXTBSY: return CopyStatus::AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CopyStatus::DiskFull;
    case ENOMEM: return CopyStatus::OutOfMemory;
    default: return CopyStatus::Failed;
  }
}

CopyResult CopyFile(const std::string& source, const std::string& destination) {
  std::string sourceName;
  const OpenedFile in = OpenSource(source, sourceName);
  if (in.Errno != 0) return ReadFailure(in.Errno);
  const CopyResult result = CopyIntoDestination(in.Descriptor, in.Facts, sourceName, destination);
  CloseDescriptor(in.Descriptor);
  return result;
}

StatusText StatusMessage(const CopyResult& result) {
  switch (result.Status) {
    case CopyStatus::Copied: return {"        1 file(s) copied.", ""};
    case CopyStatus::SourceMissing: return {"File not found", ""};
    case CopyStatus::AccessDenied: return {"Access denied", ""};
    case CopyStatus::SameFile: return {"File cannot be copied onto itself", ""};
    case CopyStatus::PathNotFound: return {"Path not found", ""};
    case CopyStatus::DiskFull: return {"Insufficient disk space", ""};
    case CopyStatus::ListChanged: return {"Destination is not the list that was loaded", ""};
    case CopyStatus::OutOfMemory: return {InsufficientMemory, ""};
    case CopyStatus::Failed: break;
  }
  return {"Copy failed: ", std::strerror(result.Errno)};
}

namespace {

// Appends `text` to `line` (room `room`, `length` used), escaped when `escape`.
void AddToLine(char* line, size_t room, size_t& length, std::string_view text, bool escape) {
  if (escape) return AddEscapedText(line, room, length, text);
  const size_t taken = std::min(text.size(), room - length);
  std::memcpy(line + length, text.data(), taken);
  length += taken;
}

}  // namespace

size_t RefusalLine(const CopyResult& result, std::string_view source, std::string_view destination,
                   char* line, size_t room) {
  size_t length = 0;
  const StatusText message = StatusMessage(result);
  AddToLine(line, room - 1, length, "command.com: cannot copy ", false);
  AddToLine(line, room - 1, length, source, true);
  AddToLine(line, room - 1, length, " to ", false);
  AddToLine(line, room - 1, length, destination, true);
  AddToLine(line, room - 1, length, ": ", false);
  if (!result.Why.empty()) {
    AddToLine(line, room - 1, length, result.Why, true);
  } else {
    AddToLine(line, room - 1, length, message.Text, true);
    AddToLine(line, room - 1, length, message.Detail, true);
    // "Access denied" alone does not say which rule or error refused the copy.
    if (result.Errno != 0 && result.Status != CopyStatus::Failed) {
      AddToLine(line, room - 1, length, ": ", false);
      AddToLine(line, room - 1, length,
                result.Errno == ENOTUNIQ ? "a name matches two or more files that differ only "
                                           "in case"
                                         : std::strerror(result.Errno),
                true);
    }
  }
  line[length++] = '\n';
  return length;
}
