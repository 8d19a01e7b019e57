// The list the copy back replaces is the list the load read: its stamp at the
// start and the end of the load, the check before the interpreter starts, and
// the temporaries an interrupted copy left beside it.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "platform/descriptors.h"
#include "platform/loaded_list.h"
#include "records/channel.h"
#include "records/file_errors.h"

namespace {

// The copy's temporaries that stood beside the list before the interpreter
// started: any other found after it was left by this run's copy.
std::vector<std::string> TemporariesBefore;

// The list as the load found it at its start and at its end.
ChannelReadState AtLoadStart;
ChannelReadState AtLoadEnd;
bool LoadEnded = false;

// Whether the load read one file, unchanged from its first read to its end,
// and, where the physical end of the file ended the data, all of it.
bool LoadWasSteady() {
  if (!LoadEnded || AtLoadEnd.Errno != 0) return false;
  if (!SameAndUnchanged(AtLoadStart.Stamp, AtLoadEnd.Stamp)) return false;
  return !AtLoadEnd.MetFileEnd || AtLoadEnd.BytesRead == AtLoadEnd.Stamp.Size;
}

// Whether the temporary `name` beside the list is a file of the copy's
// (OpenCopyTemporary) that holds exactly the sorted list. Failure: the errno
// of OpenCopyTemporary, for one that is no file of the copy's.
Result<bool> HoldsOnlyTheSortedList(const ListPlace& place, const std::string& name,
                                    RecordTable& records, int16_t sortedCount) {
  const OpenedDescriptor opened = OpenCopyTemporary(place, name);
  if (opened.Errno != 0) return {false, opened.Errno};
  const bool sorted = HoldsTheSortedRecords(opened.Value, records, sortedCount);
  CloseDescriptor(opened.Value);
  return {sorted, 0};
}

// A temporary beside the list that holds exactly the sorted list is what a
// copy of this same list left when it was cut short: it goes. Any other (one
// an exchange could not take back) is the sysop's to look at.
void ClearUpTemporary(const ListPlace& place, const std::string& name, RecordTable& records,
                      int16_t sortedCount) {
  const Result<bool> sorted = HoldsOnlyTheSortedList(place, name, records, sortedCount);
  if (sorted.Errno != 0) return;  // not a file of the copy's
  if (sorted.Value) {
    RemoveCopyTemporary(place, name);
    return;
  }
  WarnTemporaryLeft(PathBesideList(place, name));
}

// The check before the interpreter, on the list found again.
void CheckPlace(const ListPlace& place, RecordTable& records, int16_t sortedCount) {
  if (!SameAndUnchanged(place.File, AtLoadStart.Stamp))
    RefuseCopyBack(CopyBackRefusal::ChangedBeforeCopy);
  const Result<std::vector<std::string>> names = CopyTemporaryNames(place);
  if (names.Errno != 0) RefuseCopyBack(CopyBackRefusal::NotLookedAt, names.Errno);
  TemporariesBefore = names.Value;
  for (const std::string& name : names.Value) ClearUpTemporary(place, name, records, sortedCount);
}

bool WasThereBefore(const std::string& name) {
  for (const std::string& before : TemporariesBefore) {
    if (before == name) return true;
  }
  return false;
}

}  // namespace

AfterCopy ClearUpAfterCopy(const ListPlace& place, RecordTable& records, int16_t sortedCount,
                           bool removeOldList) {
  AfterCopy after;
  try {
    const Result<std::vector<std::string>> names = CopyTemporaryNames(place);
    after.NoMemory = names.Errno == ENOMEM;
    for (const std::string& name : names.Value) {
      const Result<FileStamp> stamp = StampOfEntry(place.Directory, name);
      if (stamp.Errno == ENOENT) continue;
      if (stamp.Errno == 0 && SameContentStamp(stamp.Value, AtLoadStart.Stamp)) {
        if (removeOldList) RemoveCopyTemporary(place, name);
        continue;
      }
      if (after.Kept.empty() && !WasThereBefore(name) &&
          !HoldsOnlyTheSortedList(place, name, records, sortedCount).Value)
        after.Kept = PathBesideList(place, name);
    }
  } catch (const std::bad_alloc&) {
    after.NoMemory = true;
  }
  return after;
}

void RefuseCopyBack(CopyBackRefusal refusal, int errnoValue) {
  FailureFile(ListPath());
  switch (refusal) {
    case CopyBackRefusal::ChangedWhileLoading:
      FailureReason(
          "changed while it was being loaded: the copy back was refused, and it is "
          "left as it stands");
      break;
    case CopyBackRefusal::ChangedBeforeCopy:
      FailureReason(
          "changed while the run was in progress (another file in its place, or this "
          "one written to or changed): the copy back was refused, and it is left as "
          "it stands");
      break;
    case CopyBackRefusal::Removed:
      FailureReason(
          "was removed or moved away while the run was in progress: the copy back was "
          "refused, and no new list was made");
      break;
    case CopyBackRefusal::NotLookedAt:
      FailureReason("cannot be looked at again before the copy back, which was refused: ",
                    errnoValue == 0 ? "no memory left" : std::strerror(errnoValue));
      break;
  }
  RaiseError(Err::PathFileAccessError);
}

void NoteLoadStart() {
  AtLoadStart = ChannelFileNow(1);
  if (AtLoadStart.Errno != 0) {
    FailureFile(ListPath());
    FailureErrno(AtLoadStart.Errno);
    RaiseError(NumberForErrno(AtLoadStart.Errno, FileStep::OpenForReading));
  }
}

void NoteLoadEnd() {
  AtLoadEnd = ChannelFileNow(1);
  LoadEnded = true;
}

std::string CheckListBeforeCopy(const std::string& listFileName, RecordTable& records,
                                int16_t sortedCount, DirectoryLocks& locks) {
  if (!LoadWasSteady()) RefuseCopyBack(CopyBackRefusal::ChangedWhileLoading);
  // Named before the look-up, whose want of memory is a refusal too.
  FailureFile(ListPath());
  FailureReason("cannot be looked at again before the copy back, which was refused: ",
                "no memory left");
  Result<ListPlace> found =
      WithMemory(Err::PathFileAccessError, [&] { return FindListAgain(listFileName, locks); });
  ForgetFailure();
  if (found.Errno != 0) {
    // EACCES: it leads out of the directory the job holds, or to no regular file.
    RefuseCopyBack(found.Errno == ENOENT   ? CopyBackRefusal::Removed
                   : found.Errno == EACCES ? CopyBackRefusal::ChangedBeforeCopy
                                           : CopyBackRefusal::NotLookedAt,
                   found.Errno);
  }
  ListPlace& place = found.Value;
  LoadedList loaded{place.File, place.DirectoryDevice, place.DirectoryInode};
  std::string entry;
  try {
    CheckPlace(place, records, sortedCount);
    entry = LoadedListEntry(loaded);
  } catch (const std::bad_alloc&) {
    ReleaseListPlace(place);
    RefuseCopyBack(CopyBackRefusal::NotLookedAt);
  } catch (const Failure&) {
    ReleaseListPlace(place);
    throw;
  }
  ReleaseListPlace(place);
  return entry;
}
