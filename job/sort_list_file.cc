// SortListFile: load and back up, show the screen, sort, write the sorted list;
// ShowSortScreen, its screen; and CheckCopyBack, the list read back after the
// copy and compared with the sorted table.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "platform/files.h"
#include "platform/loaded_list.h"
#include "platform/process.h"
#include "platform/refusal.h"
#include "records/channel.h"
#include "records/failure_words.h"
#include "records/file_errors.h"
#include "records/line_rules.h"
#include "records/record.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "sort/sort.h"

namespace {

constexpr size_t CheckBlock = 65536;

// The bytes of the file are read into this block; it is no local, which would
// lie on the stack, and takes no memory at the check.
char Block[CheckBlock];

// Why the list does not hold the sorted list after the copy back: what the
// interpreter said by its exit (the bundled one tells why on standard error).
void NameCopyBackDifference() {
  int status = 0, signalNumber = 0;
  constexpr std::string_view Differs =
      "differs from the sorted list after the command interpreter ended";
  if (!InterpreterFailed(status, signalNumber)) {
    FailureReason(Differs);
  } else if (signalNumber != 0) {
    FailureReason(Differs, "; the copy back did not end: the interpreter was ended by signal ",
                  Decimal(static_cast<uint64_t>(signalNumber)).View());
  } else {
    FailureReason(Differs, "; the copy back was refused (the interpreter's exit status ",
                  Decimal(static_cast<uint64_t>(status)).View(), ")");
  }
}

// The load: each line of the list, on channel 1, stored as the next record of
// `records` and written to the backup, on channel 2, as it is stored. Gives
// the count.
int16_t LoadList(RecordTable& records) {
  int16_t recordCount = 0;
  for (;;) {
    AtStatement(Stmt::CheckListEnd);
    if (AtEndOfData(1)) break;
    // The count is a 16-bit number: a 32,768th line overflows it.
    if (recordCount == INT16_MAX) {
      FailureListLine(ListPath(), INT16_MAX + 1);
      FailureReason("the list has more than 32,767 lines");
      RaiseError(Err::Overflow);
    }
    ++recordCount;
    AtStatement(Stmt::ReadLine);
    Record& record = TableRecord(records, recordCount);
    const LineText line = ReadTextLine(1);
    if (line.TextCut) WarnTextCut(ListPath(), recordCount);
    StoreRecord(line, record);
    AtStatement(Stmt::WriteLoaded);
    WriteTextLine(2, RecordText(record));
  }
  return recordCount;
}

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

int16_t SortListFile(const std::string& listFileName, const std::string& backupFileName,
                     int16_t keyStart, int16_t keyEnd, RecordTable& records,
                     DirectoryLocks& locks) {
  int16_t spinnerPhase = 0;

  AtStatement(Stmt::CloseAll);
  CloseAllChannels();
  AtStatement(Stmt::OpenList);
  // One job at a time on a list: each open first locks the directory its file
  // is in, and a job that finds another there stops before it touches a file.
  // The locks hold to the end of the check of the copy-back.
  OpenLockedChannel(listFileName, 1, ChannelMode::ForReading, locks);
  NameTheList(ChannelAbsolutePath(1));
  NoteLoadStart();
  // The backup may let no one do more than the list does, at both its opens.
  const ListAccess listAccess = ChannelListAccess(1);
  AtStatement(Stmt::OpenBackup);
  OpenLockedChannel(backupFileName, 2, ChannelMode::ForWriting, locks, &listAccess);

  const int16_t recordCount = LoadList(records);
  NoteLoadEnd();
  AtStatement(Stmt::CloseList);
  CloseChannel(1);
  AtStatement(Stmt::CloseBackup);
  CloseChannel(2);

  ShowSortScreen();

  SortRecords(records, recordCount, keyStart, keyEnd, spinnerPhase, {DrawSpinner});

  AtStatement(Stmt::OpenSorted);
  OpenLockedChannel(backupFileName, 1, ChannelMode::ForWriting, locks, &listAccess);
  AtStatement(Stmt::WriteSorted);
  for (int32_t k = 1; k <= recordCount; ++k) {
    WriteTextLine(1, RecordText(TableRecord(records, k)));
  }
  AtStatement(Stmt::CloseSorted);
  CloseChannel(1);
  return recordCount;
}

namespace {

// The list is sorted, but a list that took its place during the copy is now
// only in the copy's temporary at `path`: the sysop must look.
[[noreturn]] void ReportOtherListKept(const std::string& path, const std::string& entry) {
  FailureFile(path);
  FailureReason("holds another list, which took the place of ", entry,
                " during the copy back and could not be given its name back: the sorted list "
                "stands in its place, and this list is only here");
  RaiseError(Err::PathFileAccessError);
}

}  // namespace

bool HoldsTheSortedRecords(int descriptor, RecordTable& table, int16_t sortedCount) {
  // The table's records lie one after another from record 1 on.
  LinesMatch match;
  match.Records = sortedCount > 0 ? &TableRecord(table, 1) : nullptr;
  match.Count = sortedCount;
  for (;;) {
    const ReadResult read = ReadFile(descriptor, Block, sizeof Block);
    if (read.Errno != 0) return false;
    if (read.Value == 0) return MatchedAllLines(match);
    MatchLines(match, Block, read.Value);
    if (match.Differs) return false;
  }
}

void CheckCopyBack(const std::string& listFileName, RecordTable& records, int16_t sortedCount,
                   DirectoryLocks& locks) {
  // Found again as at its first open: through trusted links, by its single
  // matching name, and in a directory the job holds locked, so that no other
  // job can have changed it since the copy.
  FailureFile(ListPath());
  FailureReason("no memory left to read it back after the command interpreter ended");
  ForgetRefusal();
  Result<ListPlace> list = WithMemory(NumberForErrno(ENOMEM, FileStep::CheckCopyBack),
                                      [&] { return FindListAgain(listFileName, locks); });
  if (list.Errno != 0) {
    // A twin, a FIFO or a link in the list's place is told by the rule that
    // refused it.
    if (LastRefusal().Why != Refusal::None) {
      NameOpenFailure(listFileName, list.Errno);
    } else {
      FailureErrno(list.Errno);
    }
    PrefixFailureReason("cannot be read back after the command interpreter ended: ");
    RaiseError(NumberForErrno(list.Errno, FileStep::CheckCopyBack));
  }
  const bool holds = HoldsTheSortedRecords(list.Value.Descriptor, records, sortedCount);
  // What the interpreter wrote is on disk only once the file and the entry
  // that names it are: whatever the interpreter did about it.
  const int flushed = holds ? FlushListPlace(list.Value, locks) : 0;
  const AfterCopy after =
      holds ? ClearUpAfterCopy(list.Value, records, sortedCount, flushed == 0) : AfterCopy{};
  const int closed = ReleaseListPlace(list.Value);
  if (closed != 0) {
    FailureReason("cannot be read back after the command interpreter ended: ",
                  std::strerror(closed));
    RaiseError(NumberForErrno(closed, FileStep::CheckCopyBack));
  }
  if (!holds) {
    NameCopyBackDifference();
    RaiseError(Err::PathFileAccessError);
  }
  if (!after.Kept.empty()) ReportOtherListKept(after.Kept, list.Value.Entry);
  if (flushed != 0) {
    FailureReason("holds the sorted list, but it may not be on disk: flushing it failed: ",
                  std::strerror(flushed));
    RaiseError(Err::PathFileAccessError);
  }
  if (after.NoMemory) {
    FailureReason(
        "holds the sorted list, but no memory was left to look beside it for the "
        "old list that the copy took out of its place");
    RaiseError(Err::PathFileAccessError);
  }
  ForgetFailure();
}
