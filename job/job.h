// The sort job: the driver's steps, the sort of the list file and its screen,
// the copy-back command and the end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The whole job, from arming the error trap to the end of the program. Before
// it arms the trap it takes the failure reserve (failure/raise.h); without
// that memory it reports 7 in line 0 and ends at once.
[[noreturn]] void RunJob();

// Loads the list file into the record table while copying it to the backup
// file, shows the screen, sorts the table and writes it to the backup file.
void SortListFile(const std::string& listFileName, const std::string& backupFileName,
                  int16_t keyStart, int16_t keyEnd);

// The screen of the sort, a step of SortListFile: cleared, then the title and
// "SORTING" in their places and colours (screen/layout.h). Raises nothing: its
// fixed values are always in range for the display operations.
void ShowSortScreen();

// Hands `command` to the command interpreter and waits for it. Fails with 5
// (a command over 124 characters, or an interpreter that cannot be started)
// or 7 (no memory to find the interpreter or to start it). The command's own
// success is not examined.
void RunCommand(std::string_view command);

// Closes every open channel, gives the console and the SIGXFSZ and SIGPIPE
// handling back and ends the process with exit code 0: CloseAndExit(Ending::RaiseOnFailure)
// (failure/trap/trap.h). A channel that fails to close raises the number of its failure
// (25, 57, 61, 68, 70, 71, 72, 75).
[[noreturn]] void EndProgram();
