// The host file services behind the file channels. With platform/find.h,
// platform/descriptors.h and platform/replace.h, which serve command.com too,
// and platform/locks.h, these are the only code that touches the operating
// system for files. Every operation gives its failure as one of the program's
// error numbers (0 on success) instead of raising it, so that the channel can
// free itself first where a failure demands it. The names the opens build take
// memory: without it they throw std::bad_alloc, before any descriptor is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An open file, or the number of the failure that prevented it.
struct OpenedFile {
  int Descriptor = -1;
  uint64_t Device = 0;  // with Inode, which file it is
  uint64_t Inode = 0;
  bool IsEmpty = false;  // of length 0 when it was opened
  int16_t Error = 0;     // 0 when the file is open
};

// The name a channel knows its file by, into `full`: the absolute path of
// `name`, its directory resolved by the system, in upper case; a name that
// leads nowhere still gets one. Success: 0. Failure: 7, when the system had no
// memory to find the absolute path (ENOMEM).
int16_t FullFileName(std::string_view name, std::string& full);

// Both opens find the file by the rules of FindFile (platform/find.h): the
// name is the single entry that matches it without regard to case, and the
// symbolic links on the way are followed only when their owner may be
// trusted. The file is a regular one; anything else is refused before it is
// opened, and no open waits.

// What an open does with the directory it finds the file in, the one the file
// is then opened through; the name is resolved once, so a link changed in
// between cannot move the open elsewhere.
enum class Locking {
  None,  // nothing
  Take,  // the job's lock on it is taken first (LockDirectory, platform/locks.h):
         // 70 when another holds it, else the lock's errno as for this open
  Held,  // it must be a directory the job holds: else 75
};

// Opens the existing regular file `name` for reading only. Success: Error 0.
// Failure: 76 a directory on the way is missing or no directory; 53 the file
// is missing, no free handle, or any other; 75 access refused, a directory,
// FIFO, socket or device, a name that matches several entries, a link that
// may not be followed, or too many links; 70 lock or read-only file system;
// 57, 68, 71, 72 disk faults; 7 no memory.
OpenedFile OpenFileForReading(std::string_view name, Locking locking);

// Opens the regular file `name` for writing only, without cutting it, or
// creates it where the name leads (0666 & umask) when it is missing: with the
// name as written, or where a dangling link points. Success: Error 0.
// Failure: 76 a directory on the way (also the one a dangling link points
// into) is missing or no directory; 75 access refused, a read-only file (no
// owner-write bit, whoever runs), a directory, FIFO, socket or device, a name
// that matches several entries, a link that may not be followed, or too many
// links; 53 the create says not found; 67 no directory entry, no free handle,
// or any other; 70 lock or read-only file system; 57, 68, 71, 72 disk faults;
// 7 no memory.
OpenedFile OpenFileForWriting(std::string_view name, Locking locking);

// One read of up to `size` bytes.
struct ReadResult {
  size_t Count = 0;  // bytes read; 0 at the physical end of the file
  int16_t Error = 0;
};

// Reads up to `size` bytes into `buffer`. Success: Error 0 and the count (0 at the
// end). Failure: 70 lock; 75 refused or any other; 57, 68, 71, 72 disk faults.
ReadResult ReadFile(int descriptor, char* buffer, size_t size);

// Writes all `size` bytes with one system write. Success: 0. Failure: 61 fewer
// bytes written than asked (they stay in the file), no space, quota or file size
// limit; 70 lock or read-only file system; 75 refused or any other; 25 write
// fault; 68, 71, 72 disk faults.
int16_t WriteFile(int descriptor, const char* data, size_t size);

// Cuts the file to length 0. Success: 0. Failure: the numbers of WriteFile.
int16_t CutFile(int descriptor);

// Closes the descriptor, which is released whatever the outcome. Success: 0.
// Failure: 61 no space or quota (data written late); 70 lock; 75 any other;
// 57, 68, 71, 72 disk faults.
int16_t CloseFile(int descriptor);
