// The sort job: the driver's steps, the sort of the list file and its screen,
// the copy-back command and the end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/loaded_list.h"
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
// directory locks `locks`, and waits for it. The interpreter's environment is the
// job's with `listEntry` (NAME=VALUE, CheckListBeforeCopy's) in place of any
// entry of that name. Fails with 5 (a command over 124 characters, or an
// interpreter that cannot be started) or 7 (no memory to find the interpreter,
// to build its environment or to start it). What the command did is judged by
// CheckCopyBack.
void RunCommand(std::string_view command, const DirectoryLocks& locks, std::string& listEntry);

// Why the job refuses the copy back before the interpreter starts (75 in
// line 3): the reason the line on standard error gives.
enum class CopyBackRefusal {
  ChangedWhileLoading,  // the list was not the same file, unchanged, at the end of its load
  ChangedBeforeCopy,    // freq.txt led to another file, or the list changed, after the load
  Removed,              // freq.txt was gone after the load
  NotLookedAt,          // freq.txt, or what stands beside it, could not be looked at
};

// The list as its load finds it: NoteLoadStart once channel 1 holds the list
// open, before the first read (the errno of the look-up is raised as an open's
// failure); NoteLoadEnd when the load has met the end of the data, before the
// channel is closed. Neither raises anything else; what they found is judged by
// CheckListBeforeCopy.
void NoteLoadStart();
void NoteLoadEnd();

// Before the interpreter starts: freq.txt, found again by the rules of the
// opens in a directory `locks` holds, must lead to the file the load read, and
// that file must be unchanged since; else 75, with the case named for the line
// on standard error. Then what an interrupted copy left beside it is cleared up: a
// temporary that holds exactly the first `sortedCount` records of `records`
// (the sorted list), each with CR LF, is removed, any other named on standard
// error. Returns the environment entry that tells the interpreter the loaded
// list. Every failure, no memory included, is 75.
std::string CheckListBeforeCopy(const std::string& listFileName, RecordTable& records,
                                int16_t sortedCount, DirectoryLocks& locks);

// What stands beside the list after a copy back that holds.
struct AfterCopy {
  bool NoMemory = false;  // memory was lacking to look: the check reports it (75)
  std::string Kept;       // the path of another list the copy left in a temporary, or ""
};

// After a copy back that holds: with `removeOldList`, the list the load read,
// where the copy took it out of its place but could not remove it, is removed
// from beside the new one (found by its stamp under a name of the copy's
// temporaries). A temporary that was not there before the interpreter started,
// and is neither that list nor a file of the copy's holding exactly the first
// `sortedCount` records of `records`, is another list that stood in the
// list's place and that the copy could not give its name back: Kept names the
// first. What cannot be looked at or removed stays.
AfterCopy ClearUpAfterCopy(const ListPlace& place, RecordTable& records, int16_t sortedCount,
                           bool removeOldList);

// Whether the file open on `descriptor`, read from where it stands, holds the
// first `sortedCount` records of `records`, each with CR LF, and nothing else.
bool HoldsTheSortedRecords(int descriptor, RecordTable& records, int16_t sortedCount);

// Names the list and `refusal` (with `errnoValue`'s message where it is one of
// a failed look, 0: no memory) as what failed and why, and raises 75.
[[noreturn]] void RefuseCopyBack(CopyBackRefusal refusal, int errnoValue = 0);

// The copy-back judged by its result: the file `listFileName` leads to, found
// again by the rules of the opens and in a directory `locks` holds
// (platform/locks.h), must hold the first `sortedCount` records of `records`
// (those SortListFile wrote, sorted), each with CR LF, and nothing else. Uses
// no channel; beside the list it reads only the copy's temporaries
// (ClearUpAfterCopy). Every failure (a difference, a file
// missing or refused, a failed read, no memory) is 75: the copy did not
// replace the list, and the backup file holds the sorted list. Once it holds
// them, the file and its directory are flushed to disk: a flush that fails
// (but where the file system cannot flush) is 75 too, with the list sorted but
// perhaps not on disk.
void CheckCopyBack(const std::string& listFileName, RecordTable& records, int16_t sortedCount,
                   DirectoryLocks& locks);

// Closes every open channel, gives up `locks`, gives the console and the
// SIGXFSZ and SIGPIPE handling back and ends the process with exit code 0:
// CloseAndExit(Ending::RaiseOnFailure, locks) (failure/trap/trap.h). A channel that fails to close
// raises the number of its failure (25, 57, 61, 68, 70, 71, 72, 75).
[[noreturn]] void EndProgram(DirectoryLocks& locks);
