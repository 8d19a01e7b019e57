// SortListFile: load and back up, show the screen, sort, write the sorted list;
// and ShowSortScreen, its screen.
#include <cstdint>

#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "platform/locks.h"
#include "records/channel.h"
#include "records/file_errors.h"
#include "records/record.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "sort/sort.h"

namespace {

// The list file's records, loaded, sorted in place and written back.
RecordTable ListRecords;

}  // namespace

void ShowSortScreen() {
  AtStatement(Stmt::ShowTitle);
  ClearScreen();
  SetColours(Layout::TitleForeground, Layout::Black);
  PlaceCursor(Layout::TitleRow, Layout::TitleColumn, 0);
  PrintLine(Layout::TitleText);
  AtStatement(Stmt::ShowStatus);
  PlaceCursor(Layout::StatusRow, Layout::StatusColumn, 0);
  SetColours(Layout::StatusForeground, Layout::Black);
  PrintLine(Layout::StatusText);
}

void SortListFile(const std::string& listFileName, const std::string& backupFileName,
                  int16_t keyStart, int16_t keyEnd) {
  int16_t recordCount = 0;
  int16_t spinnerPhase = 0;

  AtStatement(Stmt::CloseAll);
  CloseAllChannels();
  AtStatement(Stmt::OpenList);
  // One job at a time in a directory: a job that finds another there stops
  // before it touches a file. The lock holds to the end of the copy-back.
  // Its errno is numbered as an open for reading's (another job there: 70).
  if (const int locked = LockDirectoryOf(listFileName); locked != 0) {
    RaiseError(NumberForErrno(locked, FileStep::OpenForReading));
  }
  OpenChannel(listFileName, 1, ChannelMode::ForReading);
  AtStatement(Stmt::OpenBackup);
  OpenChannel(backupFileName, 2, ChannelMode::ForWriting);

  // The load: every record goes to the backup file as it is stored.
  for (;;) {
    AtStatement(Stmt::CheckListEnd);
    if (AtEndOfData(1)) break;
    // The count is a 16-bit number: a 32,768th line overflows it.
    if (recordCount == INT16_MAX) RaiseError(Err::Overflow);
    ++recordCount;
    AtStatement(Stmt::ReadLine);
    Record& record = TableRecord(ListRecords, recordCount);
    StoreRecord(ReadTextLine(1), record);
    AtStatement(Stmt::WriteLoaded);
    WriteTextLine(2, RecordText(record));
  }
  AtStatement(Stmt::CloseList);
  CloseChannel(1);
  AtStatement(Stmt::CloseBackup);
  CloseChannel(2);

  ShowSortScreen();

  SortRecords(ListRecords, recordCount, keyStart, keyEnd, spinnerPhase, {DrawSpinner});

  AtStatement(Stmt::OpenSorted);
  OpenChannel(backupFileName, 1, ChannelMode::ForWriting);
  AtStatement(Stmt::WriteSorted);
  for (int32_t k = 1; k <= recordCount; ++k) {
    WriteTextLine(1, RecordText(TableRecord(ListRecords, k)));
  }
  AtStatement(Stmt::CloseSorted);
  CloseChannel(1);
}
