// The sort job: the driver's steps, the sort of the list file and its screen,
// the copy-back command and the end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locks.h"
#include "records/record.h"

// The whole job, from arming the error trap to the end of the program. Before
// it arms the trap it takes the failure reserve (failure/raise.h); without
// that memory it reports 7 in line 0 and ends at once.
[[noreturn]] void RunJob();

// Loads the list file into `records` while copying it to the backup file,
// shows the screen, sorts the table and writes it to the backup file. Each
// file's directory is locked into `locks` before it is opened, and the locks
// stay held when it returns. Returns how many records it wrote, sorted, to the
// backup file.
int16_t SortListFile(const std::string& listFileName, const std::string& backupFileName,
                     int16_t keyStart, int16_t keyEnd, RecordTable& records, DirectoryLocks& locks);

// The screen of the sort, a step of SortListFile: cleared, then the title and
// "SORTING" in their places and colours (screen/layout.h). Raises nothing: its
// fixed values are always in range for the display operations.
void ShowSortScreen();

// Hands `command` to the command interpreter, which inherits the job's
// directory locks `locks`, and waits for it. Fails with 5 (a command over 124
// characters, or an interpreter that cannot be started) or 7 (no memory to
// find the interpreter or to start it). What the command did is judged by
// CheckCopyBack.
void RunCommand(std::string_view command, const DirectoryLocks& locks);

// The copy-back judged by its result: the file `listFileName` leads to, found
// again by the rules of the opens and in a directory `locks` holds
// (platform/locks.h), must hold the first `sortedCount` records of `records`
// (those SortListFile wrote, sorted), each with CR LF, and nothing else. Uses no channel and reads
// no other file. Every failure (a difference, a file missing or refused, a failed read, no memory)
// is 75: the copy did not replace the list, and the backup file holds the sorted list.
void CheckCopyBack(const std::string& listFileName, RecordTable& records, int16_t sortedCount,
                   DirectoryLocks& locks);

// Closes every open channel, gives up `locks`, gives the console and the
// SIGXFSZ and SIGPIPE handling back and ends the process with exit code 0:
// CloseAndExit(Ending::RaiseOnFailure, locks) (failure/trap/trap.h). A channel that fails to close
// raises the number of its failure (25, 57, 61, 68, 70, 71, 72, 75).
[[noreturn]] void EndProgram(DirectoryLocks& locks);
