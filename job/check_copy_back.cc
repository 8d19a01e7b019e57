// CheckCopyBack: the list file read back after the copy, compared with the
// sorted table.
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
constexpr size_t CheckBlock = 65536;

// The bytes of the file are read into this block; it is no local, which would
// lie on the stack, and takes no memory at the check.
char Block[CheckBlock];

// Whether the file open on `descriptor` holds the sorted records, each as one
// line, and nothing after them.
bool HoldsTheSortedList(int descriptor) {
  // The table's records lie one after another from record 1 on.
  const Record* records = SortedRecordCount > 0 ? &TableRecord(ListRecords, 1) : nullptr;
  int32_t record = 0;  // the record the next byte of the file must belong to, from 0
  size_t at = 0;       // and its place in that record's line
  for (;;) {
    const ReadResult read = ReadFile(descriptor, Block, sizeof Block);
    if (read.Error != 0) return false;
    if (read.Count == 0) return record == SortedRecordCount && at == 0;
    for (size_t taken = 0; taken < read.Count;) {
      if (record == SortedRecordCount) return false;  // bytes after the last line
      const char* text = records[record].Text;
      const char* bytes = Block + taken;
      if (at == 0 && read.Count - taken >= LineSize) {
        // A whole line in the block, as nearly every one is.
        if (std::memcmp(bytes, text, RecordLength) != 0 || bytes[RecordLength] != '\r' ||
            bytes[RecordLength + 1] != '\n') {
          return false;
        }
        taken += LineSize;
        ++record;
        continue;
      }
      // A line across the end of the block: a byte at a time.
      const char expected = at < RecordLength ? text[at] : at == RecordLength ? '\r' : '\n';
      if (*bytes != expected) return false;
      ++taken;
      if (++at == LineSize) {
        at = 0;
        ++record;
      }
    }
  }
}

}  // namespace

void CheckCopyBack(const std::string& listFileName) {
  // Found again as at its first open: through trusted links, by its single
  // matching name, and in a directory the job holds locked, so that no other
  // job can have changed it since the copy.
  const OpenedFile list = WithMemory(
      Err::PathFileAccessError, [&] { return OpenFileForReading(listFileName, Locking::Held); });
  if (list.Error != 0) RaiseError(Err::PathFileAccessError);
  const bool holds = HoldsTheSortedList(list.Descriptor);
  const int16_t closed = CloseFile(list.Descriptor);
  if (!holds || closed != 0) RaiseError(Err::PathFileAccessError);
}
