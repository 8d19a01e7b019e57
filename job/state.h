// The program-wide state of the sort job: the table the list is loaded into.
#pragma once

#include <cstdint>

#include "records/record.h"

// The list file's records, loaded, sorted in place and written back by
// SortListFile.
extern RecordTable ListRecords;

// How many of them SortListFile wrote, sorted, to the backup file.
extern int16_t SortedRecordCount;
