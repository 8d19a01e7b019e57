// The program's error number for an errno met by the host services: one table
// for the channels, the job's lock on its directory, the copy-back's check and
// the start of the command interpreter.
#pragma once

#include <cstdint>

#include "platform/files.h"

// The operation that met the errno: a column of the table.
enum class FileStep {
  OpenForReading,
  OpenForWriting,
  Read,
  Write,
  Close,
  CheckCopyBack,  // anything met by the check of the copy-back: always 75
  StartCommand,   // the start of the command interpreter: 7 or 5
};

// The number for `errnoValue` met by `step`: 0 for 0; an errno the table does
// not name there gets that column's "any other" (53, 67, 75, 75, 75, 75, 5). A
// write or cut takes Write, the job's lock OpenForReading.
int16_t NumberForErrno(int errnoValue, FileStep step);

// The number for a failed open: as NumberForErrno, but 76 for a directory
// missing on the way (ENOENT with MissingOnTheWay), where a missing file is 53.
int16_t NumberForOpen(const OpenedFile& opened, FileStep step);
