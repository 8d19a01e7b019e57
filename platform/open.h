// The one open of both programs: every file and directory they open comes
// through here, so each open is closed on exec, made again when a signal cuts
// it short, and never given a standard stream's number.
#pragma once

#include <cstdint>

#include "platform/result.h"

// Opens `name` at the directory open on `directory` (AT_FDCWD: the current
// one) with `flags` and O_CLOEXEC, `permissions` (less the umask) for a file
// it creates. The descriptor is never 0, 1 or 2: with a standard stream closed
// the system would hand out its number, and what is written to that stream
// would land in the file; such a descriptor is moved above them. Success: the
// descriptor in Value. Failure: Value -1 and the errno of the open, or of the
// move (the file opened is closed again).
Result<int> OpenAt(int directory, const char* name, int flags, uint32_t permissions = 0);

// The directory open on `directory`, opened again as "." of itself for reading
// (a listing, a lock, a sync): no link or rename in between can make it
// another. Fails as OpenAt does.
Result<int> OpenDirectoryItself(int directory);
