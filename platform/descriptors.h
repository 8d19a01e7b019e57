// Open files as plain descriptors, with the errno of a failure: looking files
// up, the null device, cutting and closing them, putting one in place of
// standard input or output, and the one write loop of both programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

// What a look-up of a file found.
struct FileFacts {
  bool IsDirectory = false;
  bool IsRegular = false;
  bool IsSymbolicLink = false;
  bool OwnerWritable = false;  // the owner-write bit: a regular file without it is read-only
  uint64_t Device = 0;         // with Inode, which file it is
  uint64_t Inode = 0;
  uint64_t Size = 0;         // in bytes
  uint32_t Permissions = 0;  // the permission bits (0777 at most)
  uint32_t ModeBits = 0;     // with setuid, setgid and sticky (07777 at most)
  uint64_t Links = 0;        // its hard links
  uint32_t Owner = 0;
  uint32_t Group = 0;
};

// The entry `name` of the directory open on `directory` itself: a symbolic
// link is not followed (fstatat with AT_SYMLINK_NOFOLLOW). Failure: the errno
// of fstatat (ENOENT: nothing is there).
Result<FileFacts> LookUpEntryAt(int directory, const std::string& name);

// The file open on `descriptor`. Failure: the errno of fstat.
Result<FileFacts> LookUpOpenFile(int descriptor);

// Whether two successful look-ups found one file: the same device and inode.
bool SameFile(const FileFacts& a, const FileFacts& b);

// Whether a file or link owned by `owner` may be trusted: it belongs to the
// user the program runs as, to root, or to `alsoTrusted` where one is given
// (the owner of the file a link leads to, of the list a backup serves, of the
// destination a source is copied over).
bool TrustedOwner(uint32_t owner, std::optional<uint32_t> alsoTrusted = std::nullopt);

// A descriptor just opened (Value), or the errno of the open that failed
// (Value -1), as OpenAt (platform/open.h) gives it.
using OpenedDescriptor = Result<int>;

// Opens the null device for reading or for writing. The descriptor is closed
// on exec. Failure: the errno of the open.
OpenedDescriptor OpenNullDevice(bool forWriting);

// Cuts the file open on `descriptor` to length 0. Returns 0 or the errno.
int CutToEmpty(int descriptor);

// Closes `descriptor`, which is released whatever the outcome. Returns 0
// (also after EINTR, when the descriptor is gone all the same) or the errno,
// such as ENOSPC or EDQUOT for data written late.
int CloseDescriptor(int descriptor);

enum class StandardStream { Input, Output };

// Puts the file open on `descriptor` in place of standard input or output and
// closes `descriptor` itself, unless it is that stream's own number already
// (OpenAt, platform/open.h, never hands one out). Returns 0, or the errno of
// the failed dup2; `descriptor` is closed all the same.
int MakeStandardStream(StandardStream stream, int descriptor);

// Writes all of `bytes` to `fd`: one write, and more only after a short one,
// each taking up where the last stopped; a write interrupted by a signal before
// it moved a byte (EINTR) is made again, and one that finds a non-blocking
// descriptor full (EAGAIN) waits until it takes more. Returns 0 when every byte is written,
// else the errno of the write that failed, or ENOSPC for a write that took no
// byte and gave no reason (the file takes nothing more). The bytes of earlier
// writes stay written.
int WriteAll(int fd, std::string_view bytes);

// WriteAll to standard output or standard error, a failure ignored: there is
// nowhere left to tell it.
void WriteStandardOutput(std::string_view bytes);
void WriteStandardError(std::string_view bytes);
