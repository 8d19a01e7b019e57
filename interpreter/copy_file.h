// The COPY command: a byte-for-byte copy that replaces its destination
// atomically, and the outcomes it reports.
#pragma once

#include <string>
#include <string_view>

enum class CopyStatus {
  Copied,
  SourceMissing,
  AccessDenied,
  SameFile,
  PathNotFound,
  DiskFull,
  ListChanged,  // the job's list is not the file it loaded, unchanged: not replaced
  OutOfMemory,  // ENOMEM
  Failed,       // any other system error, kept in Errno
};

struct CopyResult {
  CopyStatus Status = CopyStatus::Copied;
  int Errno = 0;  // the errno behind the status, 0 when there is none
  // Why the copy was refused, in plain words, where a rule refused it; "":
  // the status and its errno say it.
  std::string_view Why = {};
  bool TemporaryKept = false;
};

// Copies `source` to `destination`, both names as the operator wrote them and
// found by the rules of FindFile (platform/find.h): matched without regard to
// case, a name that matches several entries refused, symbolic links followed
// only when their owner may be trusted. Both are regular files or NUL, the
// null device; anything else is refused (AccessDenied) before it is opened.
// A destination that is a directory receives the file under the source's
// name. A source owned by anyone but the running user, root or the
// destination's owner (a new destination: the user or root) is refused
// (AccessDenied), and so is an immutable or append-only destination, or one
// in an immutable or append-only directory, before any temporary is made.
// The destination is replaced through a temporary file in its own directory,
// so on any failure it is left as it was; the new file keeps the old one's
// owner, group, mode bits, ACL and other extended attributes (see
// ReplaceFileAtomically, platform/replace.h: a group it cannot keep is
// AccessDenied, an owner it cannot keep becomes the running user). NUL is
// written straight through.
// Where the environment names the list a freqsort job loaded (FREQSORT_LIST,
// platform/loaded_list.h) and the destination's file, or the name as written,
// lies in that list's directory, the destination must be that list, unchanged,
// up to the moment it is replaced: else nothing is replaced or made
// (ListChanged). An entry that cannot be read refuses every such copy.
// With TemporaryKept, the file found in the list's place at the last moment
// could not be given its name back: it stays under the temporary's name,
// which a line on standard error names.
CopyResult CopyFile(const std::string& source, const std::string& destination);

// The status that a failing open, read or write of a file gives: the
// interpreter's own table from errno to its messages (StatusMessage), apart
// from freqsort's error numbers (records/file_errors.h), which it never shows.
CopyStatus StatusOfReadError(int error);
CopyStatus StatusOfWriteError(int error);

// What command.com says when its own memory runs out, or a copy's does.
inline constexpr std::string_view InsufficientMemory = "Insufficient memory";

// The reason of a failed copy, as command.com gives it on standard error:
// "cannot copy SOURCE to DESTINATION: " and the rule that refused it, or the
// message and the system's description of the errno. Bytes outside 0x20 to
// 0x7E of the names are shown as \xHH. Written into `line` of `room` bytes
// (cut to fit); gives its length, its LF included. Takes no memory.
size_t RefusalLine(const CopyResult& result, std::string_view source, std::string_view destination,
                   char* line, size_t room);

// The one-line message for a result: its text, and after it, for a failure
// of another kind (Failed), the system's description of its errno. Takes no
// memory, so that a copy that succeeded is told as such.
struct StatusText {
  std::string_view Text;
  std::string_view Detail;  // "" but for Failed
};
StatusText StatusMessage(const CopyResult& result);
