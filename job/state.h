// The program-wide state of the sort job: the table the list is loaded into.
#pragma once

#include "records/record.h"

// The list file's records, loaded, sorted in place and written back by
// SortListFile.
extern RecordTable ListRecords;
