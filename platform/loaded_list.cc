// The loaded list's stamp, its environment entry, the list found again and
// flushed, and the temporaries beside it, on POSIX.
#include "platform/loaded_list.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/find.h"
#include "platform/locks.h"
#include "platform/open.h"
#include "platform/refusal.h"

// Carries the identity of a loaded list from one program to another and lets a job reach that list
// again. A file's stat data becomes a stamp, which is written with its directory's device and
// inode as one decimal environment entry and parsed back field by field. Finding the list again
// gives a ListPlace that owns two descriptors until ReleaseListPlace closes them. The flush and
// the handling of copy temporaries work from that place, so they come between the two calls.
extern char** environ;

namespace {

// Limits only the part taken from the entry's name: with the dot, ".copy-" and the tail, the
// longest name is 1 + 200 + 6 + 6 = 213 bytes.
constexpr size_t MaxTemporaryBaseSize = 200;  // keeps a temporary's name under NAME_MAX
constexpr size_t TemporaryTailSize = 6;

FileStamp StampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.Device = info.st_dev;
  stamp.Inode = info.st_ino;
  stamp.Size = static_cast<uint64_t>(info.st_size);
  stamp.ModifiedSeconds = info.st_mtim.tv_sec;
  stamp.ModifiedNanoseconds = info.st_mtim.tv_nsec;
  stamp.ChangedSeconds = info.st_ctim.tv_sec;
  stamp.ChangedNanoseconds = info.st_ctim.tv_nsec;
  return stamp;
}

// Reads errno itself, so a caller must let nothing run between its stat call and this one that
// could change errno.
Result<FileStamp> Stamped(int result, const struct stat& info) {
  if (result != 0) return {{}, errno};
  return {StampOf(info), 0};
}

// The next decimal field of `text` up to `end` (or the text's end) into
// `value`; false when there is none, or anything else.
template <typename Number>
bool TakeField(std::string_view& text, char end, Number& value) {
  // An `end` of '\0' marks the last field, which takes all the remaining text. With ':' the text
  // "12:7" gives stop 2, the value 12, and leaves "7".
  const size_t stop = end == '\0' ? text.size() : text.find(end);
  if (stop == 0 || stop == std::string_view::npos) return false;
  uint64_t number = 0;
  for (const char c : text.substr(0, stop)) {
    // The bound is tested before the multiplication, so number * 10 + 9 still fits in 64 bits and
    // a long run of digits is refused instead of wrapping.
    if (c < '0' || c > '9' || number > (UINT64_MAX - 9) / 10) return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  value = static_cast<Number>(number);
  text.remove_prefix(end == '\0' ? stop : stop + 1);
  return true;
}

// Compares ASCII ranges directly, so the answer doesn't depend on the locale as isalnum would.
bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The empty ListPlace has both descriptors at -1, so releasing it closes nothing.
Result<ListPlace> NotFound(int error) { return {{}, error}; }

}  // namespace

Result<FileStamp> StampOfOpenFile(int descriptor) {
  struct stat info {};
  const int result = fstat(descriptor, &info);
  return Stamped(result, info);
}

Result<FileStamp> StampOfEntry(int directory, const std::string& name) {
  struct stat info {};
  const int result = fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
  return Stamped(result, info);
}

// Leaves out the change time, which a rename or chmod can move without touching the content;
// SameAndUnchanged adds it.
bool SameContentStamp(const FileStamp& a, const FileStamp& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
         a.ModifiedSeconds == b.ModifiedSeconds && a.ModifiedNanoseconds == b.ModifiedNanoseconds;
}

bool SameAndUnchanged(const FileStamp& a, const FileStamp& b) {
  return SameContentStamp(a, b) && a.ChangedSeconds == b.ChangedSeconds &&
         a.ChangedNanoseconds == b.ChangedNanoseconds;
}

std::string LoadedListEntry(const LoadedList& list) {
  const FileStamp& f = list.File;
  std::string entry(LoadedListVariable);
  entry += '=';
  auto add = [&entry](uint64_t number, char after) {
    entry += std::to_string(number);
    if (after != '\0') entry += after;
  };
  // Nanoseconds in nine digits, so that the text reads as the time it is.
  auto nanoseconds = [&add, &entry](int64_t number, char after) {
    const std::string digits = std::to_string(number);
    // Pads in front of the digits that `add` then writes: 5000000 has seven digits, so two zeros
    // make it 005000000. TakeField reads the leading zeros back as the same decimal number.
    entry.append(digits.size() < 9 ? 9 - digits.size() : 0, '0');
    add(static_cast<uint64_t>(number), after);
  };
  add(f.Device, ':');
  add(f.Inode, ':');
  add(f.Size, ':');
  add(static_cast<uint64_t>(f.ModifiedSeconds), '.');
  nanoseconds(f.ModifiedNanoseconds, ':');
  add(static_cast<uint64_t>(f.ChangedSeconds), '.');
  nanoseconds(f.ChangedNanoseconds, ':');
  add(list.DirectoryDevice, ':');
  add(list.DirectoryInode, '\0');
  return entry;
}

Result<LoadedList> LoadedListOfEnvironment() {
  const std::string name(LoadedListVariable);
  const char* value = getenv(name.c_str());
  if (value == nullptr) return {{}, ENOENT};
  std::string_view text = value;
  LoadedList list;
  FileStamp& f = list.File;
  // The fields and their separators must stay in the order LoadedListEntry writes them; the chain
  // stops at the first that doesn't fit.
  const bool read =
      TakeField(text, ':', f.Device) && TakeField(text, ':', f.Inode) &&
      TakeField(text, ':', f.Size) && TakeField(text, '.', f.ModifiedSeconds) &&
      TakeField(text, ':', f.ModifiedNanoseconds) && TakeField(text, '.', f.ChangedSeconds) &&
      TakeField(text, ':', f.ChangedNanoseconds) && TakeField(text, ':', list.DirectoryDevice) &&
      TakeField(text, '\0', list.DirectoryInode) && text.empty();
  if (!read) return {{}, EINVAL};
  return {list, 0};
}

std::vector<char*> EnvironmentWith(std::string& entry) {
  // The name keeps its '=', so a variable whose name merely begins the same is not dropped.
  // `entry` must contain a '=': without one the prefix is empty, matches every variable and drops
  // them all.
  const std::string_view name = std::string_view(entry).substr(0, entry.find('=') + 1);
  std::vector<char*> environment;
  for (char** at = environ; *at != nullptr; ++at) {
    if (std::strncmp(*at, name.data(), name.size()) != 0) environment.push_back(*at);
  }
  // Points into `entry` itself, which must therefore outlive the vector and stay unmodified while
  // it is used.
  environment.push_back(entry.data());
  environment.push_back(nullptr);
  return environment;
}

Result<ListPlace> FindListAgain(std::string_view name, const DirectoryLocks& locks) {
  FoundFile found = FindFile(name);
  if (found.Errno != 0) return NotFound(found.Errno);
  const Result<FileFacts> directory = LookUpOpenFile(found.Directory);
  int error = directory.Errno;
  // The directory is checked before the file's existence, so a missing file in a directory that
  // isn't held gives EACCES, not ENOENT.
  if (error == 0 &&
      HeldDirectoryDescriptor(locks, directory.Value.Device, directory.Value.Inode) < 0) {
    error = EACCES;
  } else if (error == 0 && !found.Exists) {
    error = ENOENT;
  }
  OpenedDescriptor opened{-1, 0};
  if (error == 0) {
    opened = OpenFoundFile(found, FileAccess::Read);
    error = opened.Errno;
  }
  Result<FileStamp> stamp;
  if (error == 0) {
    stamp = StampOfOpenFile(opened.Value);
    error = stamp.Errno;
    if (error != 0) CloseDescriptor(opened.Value);
  }
  // Every failure after the search ends here, because found.Directory is open from then on and
  // must be closed.
  if (error != 0) {
    ReleaseFoundFile(found);
    return NotFound(error);
  }
  ListPlace place;
  // Ownership of the directory descriptor passes to `place`, which is why `found` is not released
  // on this path.
  place.Directory = found.Directory;
  place.DirectoryDevice = directory.Value.Device;
  place.DirectoryInode = directory.Value.Inode;
  place.Entry = std::move(found.Entry);
  place.Descriptor = opened.Value;
  place.File = stamp.Value;
  return {std::move(place), 0};
}

int ReleaseListPlace(ListPlace& place) {
  // Only the file's close is reported; the directory's result is dropped. Both fields then go to
  // -1, so a second call closes nothing and returns 0.
  const int closed = place.Descriptor < 0 ? 0 : CloseDescriptor(place.Descriptor);
  if (place.Directory >= 0) CloseDescriptor(place.Directory);
  place.Descriptor = place.Directory = -1;
  return closed;
}

Lease TakeReadLease(int descriptor) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Comes before the lease is taken, since SIGIO's default action would end the process if a break
  // came at once. The setting holds for the whole process.
  sigaction(SIGIO, &ignore, nullptr);
  if (fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) return Lease::Held;
  return errno == EAGAIN ? Lease::WriterOpen : Lease::Unavailable;
}

// Meaningful only after TakeReadLease returned Held: with no lease F_GETLEASE gives F_UNLCK, which
// reads as broken here.
bool LeaseBroken(int descriptor) {
  // While a break is under way the lease reads as the type it is to become.
  return fcntl(descriptor, F_GETLEASE) != F_RDLCK;
}

bool CannotFlush(int error) { return error == EINVAL || error == EROFS || error == EOPNOTSUPP; }

int FlushListPlace(const ListPlace& place, const DirectoryLocks& locks) {
  if (fsync(place.Descriptor) != 0 && !CannotFlush(errno)) return errno;
  // place.Directory is an O_PATH descriptor, which fsync refuses, so the readable one kept with
  // the locks is used. A directory not found there gives EBADF.
  const int directory = HeldDirectoryDescriptor(locks, place.DirectoryDevice, place.DirectoryInode);
  if (directory < 0) return EBADF;
  if (fsync(directory) != 0 && !CannotFlush(errno)) return errno;
  return 0;
}

std::string CopyTemporaryBase(const std::string& entry) {
  std::string base(1, '.');
  // The entry "freq.txt" gives ".freq.txt.copy-". Entries that share their first 200 bytes share a
  // base.
  return base.append(entry, 0, MaxTemporaryBaseSize).append(".copy-");
}

Result<std::vector<std::string>> CopyTemporaryNames(const ListPlace& place) {
  const std::string base = CopyTemporaryBase(place.Entry);
  std::vector<std::string> names;
  auto visit = [&](std::string_view name, int) {
    // The exact length is tested first, so the loop below sees just the six tail characters: for
    // "freq.txt" a name must have 15 + 6 = 21 bytes.
    if (name.size() != base.size() + TemporaryTailSize || !name.starts_with(base)) return;
    bool tail = true;
    for (const char c : name.substr(base.size())) tail = tail && IsLetterOrDigit(c);
    if (tail) names.emplace_back(name);
  };
  const int error = ForEachEntryOf(place.Directory, visit);
  if (error != 0) return {{}, error};
  return {std::move(names), 0};
}

OpenedDescriptor OpenCopyTemporary(const ListPlace& place, const std::string& name) {
  // Anything but a regular file is passed by before an open could wake it.
  const Result<FileFacts> entry = LookUpEntryAt(place.Directory, name);
  if (entry.Errno != 0) return {-1, entry.Errno};
  if (!entry.Value.IsRegular) return {-1, EACCES};
  const OpenedDescriptor opened =
      OpenAt(place.Directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (opened.Errno != 0) return opened;
  const Result<FileFacts> facts = LookUpOpenFile(opened.Value);
  int error = facts.Errno;
  // Judges the descriptor actually opened: it must be the file looked up by name, and its owner is
  // read from the open file, where a later rename can't alter the answer.
  if (error == 0 && (!facts.Value.IsRegular || !SameFile(facts.Value, entry.Value) ||
                     !TrustedOwner(facts.Value.Owner))) {
    error = EACCES;
  }
  if (error != 0) {
    CloseDescriptor(opened.Value);
    return {-1, error};
  }
  return opened;
}

void RemoveCopyTemporary(const ListPlace& place, const std::string& name) {
  // Without AT_REMOVEDIR this removes no directory, and for a symbolic link it removes the link,
  // not its target.
  unlinkat(place.Directory, name.c_str(), 0);
}

std::string PathBesideList(const ListPlace& place, const std::string& name) {
  std::string path(sizeof RefusalNote::Path, '\0');
  PathOfEntry(place.Directory, name, path.data(), path.size());
  // Cuts the fixed-size buffer at the first null byte, so the string's size matches the path
  // written.
  path.resize(std::strlen(path.c_str()));
  return path;
}
