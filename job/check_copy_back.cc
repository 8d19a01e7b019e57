// CheckCopyBack: the list file read back after the copy, compared with the
// sorted table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "job/state.h"
#include "platform/files.h"
#include "records/record.h"

namespace {

constexpr size_t LineSize = RecordLength + 2;  // a record and its CR LF
constexpr size_t CheckBlock = 16384;

// The line of sorted record `index` as the backup file holds it.
void LineOf(int32_t index, char (&line)[LineSize]) {
  std::memcpy(line, TableRecord(ListRecords, index).Text, RecordLength);
  line[RecordLength] = '\r';
  line[RecordLength + 1] = '\n';
}

// Whether the file open on `descriptor` holds the sorted records, each as one
// line, and nothing after them.
bool HoldsTheSortedList(int descriptor) {
  char block[CheckBlock];
  char line[LineSize];
  int32_t record = 1;  // the record the next byte of the file must belong to
  size_t at = 0;       // and its place in that record's line
  if (SortedRecordCount > 0) LineOf(record, line);
  for (;;) {
    const ReadResult read = ReadFile(descriptor, block, sizeof block);
    if (read.Error != 0) return false;
    if (read.Count == 0) return record > SortedRecordCount;
    for (size_t taken = 0; taken < read.Count;) {
      if (record > SortedRecordCount) return false;  // bytes after the last line
      const size_t compared = std::min(read.Count - taken, LineSize - at);
      if (std::memcmp(block + taken, line + at, compared) != 0) return false;
      taken += compared;
      at += compared;
      if (at == LineSize) {
        at = 0;
        if (++record <= SortedRecordCount) LineOf(record, line);
      }
    }
  }
}

}  // namespace

void CheckCopyBack(const std::string& listFileName) {
  // Found again as at its first open: through trusted links, by its single
  // matching name, and in the directory the job locked for it.
  const OpenedFile list = WithMemory(
      Err::PathFileAccessError, [&] { return OpenFileForReading(listFileName, Locking::Held); });
  if (list.Error != 0) RaiseError(Err::PathFileAccessError);
  const bool holds = HoldsTheSortedList(list.Descriptor);
  const int16_t closed = CloseFile(list.Descriptor);
  if (!holds || closed != 0) RaiseError(Err::PathFileAccessError);
}
