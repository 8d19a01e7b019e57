// SortListFile: load and back up, show the screen, sort, write the sorted list;
// and ShowSortScreen, its screen.
#include <cstdint>

#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "job/state.h"
#include "records/channel.h"
#include "records/record.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "sort/sort.h"

RecordTable ListRecords;
int16_t SortedRecordCount = 0;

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
  // One job at a time on a list: each open first locks the directory its file
  // is in, and a job that finds another there stops before it touches a file.
  // The locks hold to the end of the check of the copy-back.
  OpenLockedChannel(listFileName, 1, ChannelMode::ForReading);
  AtStatement(Stmt::OpenBackup);
  OpenLockedChannel(backupFileName, 2, ChannelMode::ForWriting);

  // The load: every record goes to the backup file as it is stored.
  for (;;) {
    AtStatement(Stmt::TestEnd);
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
  OpenLockedChannel(backupFileName, 1, ChannelMode::ForWriting);
  AtStatement(Stmt::WriteSorted);
  for (int32_t k = 1; k <= recordCount; ++k) {
    WriteTextLine(1, RecordText(TableRecord(ListRecords, k)));
  }
  AtStatement(Stmt::CloseSorted);
  CloseChannel(1);
  SortedRecordCount = recordCount;
}
