// The host file services behind the file channels. With platform/descriptors.h
// and platform/replace.h, which serve command.com, these are the only code that
// touches the operating system for files. Every operation gives its failure as
// one of the program's error numbers (0 on success) instead of raising it, so
// that the channel can free itself first where a failure demands it. The names
// the opens build take memory: without it they throw std::bad_alloc, before
// any descriptor is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An open file, or the number of the failure that prevented it.
struct OpenedFile {
  int Descriptor = -1;
  bool IsRegular = false;  // a regular file, as opposed to a device such as /dev/null
  bool IsEmpty = false;    // a regular file of length 0 when it was opened
  int16_t Error = 0;       // 0 when the file is open
};

// The name a channel knows its file by, into `full`: the absolute path of the
// entry `name` resolves to, in upper case; a name that leads nowhere still gets
// one. Success: 0. Failure: 7, when the system had no memory to list a
// directory or find the absolute path (ENOMEM).
int16_t FullFileName(std::string_view name, std::string& full);

// Opens the existing file `name` (any case) for reading only. Success: Error 0.
// Failure: 76 a directory on the way is missing; 53 the file is missing, no free
// handle, or any other; 75 access refused or a directory; 70 lock or read-only
// file system; 57, 68, 71, 72 disk faults; 7 no memory.
OpenedFile OpenFileForReading(std::string_view name);

// Opens the file `name` (any case) for writing only, without cutting it, or creates
// it with the name as written (0666 & umask) when it is missing. Success: Error 0.
// Failure: 76 a directory on the way is missing; 75 access refused, a read-only
// file (no owner-write bit, whoever runs), or a directory; 53 the create says not
// found; 67 no directory entry, no free handle, or any other; 70 lock or read-only
// file system; 57, 68, 71, 72 disk faults; 7 no memory.
OpenedFile OpenFileForWriting(std::string_view name);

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
