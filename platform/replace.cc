// command.com's copy on POSIX: the new file made unnamed (O_TMPFILE), linked
// in and renamed over the target with the ending signals held back, or named
// from the start where it cannot be, and removed by the signal handlers then.
#include "platform/replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/open.h"
#include "platform/process.h"
#include "platform/retry.h"

namespace {

// The named temporary file, as the handler of SIGINT, SIGTERM and SIGHUP
// removes it: set and cleared only while those signals are blocked.
volatile sig_atomic_t TemporaryNamed = 0;  // 1 while the file below exists
int TemporaryDirectory = -1;               // the directory that holds it
char TemporaryName[256];                   // its name there

char KeptName[256];  // the temporary left holding another file

constexpr int NameAttempts = 100;  // fresh names tried before giving up (EEXIST)

CopyOutcome Succeeded() { return {}; }
CopyOutcome SourceFailure(int error) { return {error, true}; }
CopyOutcome DestinationFailure(int error) { return {error, false}; }

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Holds SIGINT, SIGTERM and SIGHUP back while a temporary file gets or loses
// its name, so that a handler never runs between the two.
void HoldEndingSignals(sigset_t& saved) {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &saved);
}

void ReleaseEndingSignals(const sigset_t& saved) { sigprocmask(SIG_SETMASK, &saved, nullptr); }

// `base` and six letters or digits; a name taken already is met by O_EXCL
// or the link's EEXIST, and another one is tried.
std::string FreshName(const std::string& base) {
  static uint64_t calls = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                   (static_cast<uint64_t>(getpid()) << 44) ^ (++calls * 0x9E3779B97F4A7C15u);
  static constexpr char Letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = base;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    name += Letters[(state >> 33) % (sizeof Letters - 1)];
  }
  return name;
}

// How putting the new file in the target's place ended.
struct Placed {
  int Errno = 0;         // the errno of the rename or the exchange
  bool Changed = false;  // the target was not the file expected: not replaced
  bool Kept = false;     // and what came out of its place keeps the temporary's name
};

bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

int Rename(int directory, const std::string& name, const std::string& entry) {
  return renameat(directory, name.c_str(), directory, entry.c_str()) == 0 ? 0 : errno;
}

int Exchange(int directory, const std::string& name, const std::string& entry) {
  return renameat2(directory, name.c_str(), directory, entry.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                            : errno;
}

// Puts the complete new file `name` in the place of `entry`: renamed over it,
// or with `expected`, exchanged with it only while it is that file unchanged
// (ReplaceFileAtomically). The file that came out of the place is removed.
Placed PutInPlace(int directory, const std::string& name, const std::string& entry,
                  const ExpectedTarget* expected) {
  if (expected == nullptr) return {Rename(directory, name, entry)};
  // A writer that has begun to open the target breaks the lease and waits:
  // it is let go only once the target is in its place again.
  auto written = [expected] { return expected->Leased >= 0 && LeaseBroken(expected->Leased); };
  const Result<FileStamp> before = StampOfEntry(directory, entry);
  if (before.Errno != 0 && before.Errno != ENOENT) return {before.Errno};
  if (before.Errno == ENOENT || !SameAndUnchanged(before.Value, expected->Stamp) || written())
    return {0, true};
  if (const int error = Exchange(directory, name, entry); error != 0) {
    return {CannotExchange(error) ? Rename(directory, name, entry) : error};
  }
  const Result<FileStamp> out = StampOfEntry(directory, name);
  if (out.Errno == 0 && SameContentStamp(out.Value, expected->Stamp) && !written()) {
    unlinkat(directory, name.c_str(), 0);  // the old list; one left is named by the next run
    return {};
  }
  // Another file had taken the place in between: it gets it back.
  if (Exchange(directory, name, entry) != 0) return {0, true, true};
  return {0, true};
}

// The outcome of a copy whose new file was put in place as `placed` says.
CopyOutcome PlacedOutcome(const Placed& placed, const std::string& name) {
  CopyOutcome outcome;
  outcome.Errno = placed.Errno;
  outcome.Changed = placed.Changed;
  outcome.TemporaryKept = placed.Kept;
  if (placed.Kept) {
    const size_t size = std::min(name.size(), sizeof KeptName - 1);
    std::memcpy(KeptName, name.data(), size);
    KeptName[size] = '\0';
  }
  return outcome;
}

// Copies everything from `from` to `to`, through a buffer of the program's
// own: once the temporary file exists nothing may take memory, or a failure
// to get it could leave the temporary behind.
CopyOutcome Pump(int from, int to) {
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return read(from, buffer, sizeof buffer); });
    if (got < 0) return SourceFailure(errno);
    if (got == 0) return Succeeded();
    const int error = WriteAll(to, std::string_view(buffer, static_cast<size_t>(got)));
    if (error != 0) return DestinationFailure(error);
  }
}

// Gives the new file `out` what the old file had (ReplaceFileAtomically).
// Returns 0 or an errno; EPERM for a group or mode bits that did not hold.
int KeepWhatItHad(int out, const ReplacedFile& old) {
  const FileFacts& wanted = old.Facts;
  Result<FileFacts> now = LookUpOpenFile(out);
  if (now.Errno != 0) return now.Errno;
  if ((now.Value.Owner != wanted.Owner || now.Value.Group != wanted.Group) &&
      fchown(out, wanted.Owner, wanted.Group) != 0) {
    // Not allowed to give the file away: still keep the group where we may.
    if (errno != EPERM) return errno;
    if (now.Value.Group != wanted.Group && fchown(out, static_cast<uid_t>(-1), wanted.Group) != 0) {
      return errno;
    }
  }
  // The ACL travels with the other attributes; setting one changes the
  // group bits, so the bits are looked at after it.
  if (const int error = WriteExtendedAttributes(out, old.Attributes); error != 0) return error;
  AccessChange change;
  if (!HasAttribute(old.Attributes, AccessAclName)) change.Acl = AclStep::Remove;
  change.Mode = ModeStep::SetWhereTheyDiffer;
  change.ModeBits = wanted.ModeBits;
  if (const int error = ApplyAccess(out, change); error != 0) return error;
  now = LookUpOpenFile(out);
  if (now.Errno != 0) return now.Errno;
  return now.Value.Group == wanted.Group && now.Value.ModeBits == wanted.ModeBits ? 0 : EPERM;
}

// Writes the new file from `source`, gives it the target's owner, group,
// attributes and mode, or the mode of a new file, and flushes it to disk.
CopyOutcome WriteNewFile(int out, int source, const ReplacedFile* existing) {
  if (existing == nullptr && fchmod(out, 0666 & ~CurrentUmask()) != 0) {
    return DestinationFailure(errno);
  }
  const CopyOutcome pumped = Pump(source, out);
  if (pumped.Errno != 0) return pumped;
  // After the bytes: a write clears setuid and setgid (without CAP_FSETID)
  // and a file capability.
  if (existing != nullptr) {
    const int error = KeepWhatItHad(out, *existing);
    if (error != 0) {
      CopyOutcome failed = DestinationFailure(error);
      failed.NotKept = true;
      return failed;
    }
  }
  if (fsync(out) != 0) return DestinationFailure(errno);
  return Succeeded();
}

// The replacement through a file named from its creation on: the handlers
// know its name for as long as it has one.
CopyOutcome ReplaceThroughNamedFile(int source, int directory, const std::string& base,
                                    const std::string& entry, const ReplacedFile* existing,
                                    const ExpectedTarget* expected) {
  sigset_t saved;
  HoldEndingSignals(saved);
  std::string name;
  int out = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < NameAttempts && (error == EEXIST || error == EINTR); ++attempt) {
    name = FreshName(base);
    const Result<int> opened =
        OpenAt(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    out = opened.Value;
    error = opened.Errno;
  }
  if (out >= 0) {
    std::memcpy(TemporaryName, name.c_str(), name.size() + 1);
    TemporaryDirectory = directory;
    TemporaryNamed = 1;
  }
  ReleaseEndingSignals(saved);
  if (out < 0) return DestinationFailure(error);

  CopyOutcome outcome = WriteNewFile(out, source, existing);
  if (const int closed = CloseDescriptor(out); closed != 0 && outcome.Errno == 0)
    outcome = DestinationFailure(closed);

  HoldEndingSignals(saved);
  if (outcome.Errno == 0)
    outcome = PlacedOutcome(PutInPlace(directory, name, entry, expected), name);
  // The temporary is removed on every failure, so the target stays as it was.
  if ((outcome.Errno != 0 || outcome.Changed) && !outcome.TemporaryKept)
    unlinkat(directory, name.c_str(), 0);
  TemporaryNamed = 0;
  ReleaseEndingSignals(saved);
  return outcome;
}

// Links the complete unnamed file `unnamed` in under a fresh name and puts
// that in the place of `entry` (PutInPlace), the ending signals held back in
// between. Errno: 0 or the errno of the link or the rename; ENOENT from the
// link when this process has no way to link a descriptor in.
CopyOutcome LinkInAndRename(int unnamed, int directory, const std::string& base,
                            const std::string& entry, const ExpectedTarget* expected) {
  const std::string byProc = "/proc/self/fd/" + std::to_string(unnamed);
  sigset_t saved;
  HoldEndingSignals(saved);
  std::string name;
  int error = EEXIST;
  for (int attempt = 0; attempt < NameAttempts && error == EEXIST; ++attempt) {
    name = FreshName(base);
    error = linkat(AT_FDCWD, byProc.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : errno;
    // Without /proc: the descriptor itself, which takes CAP_DAC_READ_SEARCH.
    if (error == ENOENT) {
      error = linkat(unnamed, "", directory, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    }
  }
  CopyOutcome outcome = DestinationFailure(error);
  if (error == 0) {
    outcome = PlacedOutcome(PutInPlace(directory, name, entry, expected), name);
    if ((outcome.Errno != 0 || outcome.Changed) && !outcome.TemporaryKept)
      unlinkat(directory, name.c_str(), 0);
  }
  ReleaseEndingSignals(saved);
  return outcome;
}

// Whether an O_TMPFILE open failed because the file system makes no unnamed
// files (or the kernel knows no O_TMPFILE).
bool MakesNoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Makes the rename itself durable: 0, also where the file system cannot sync
// a directory, or the errno of the open or the fsync. The new content is in
// place by now either way.
int SyncDirectory(int directory) {
  const Result<int> dir = OpenDirectoryItself(directory);
  if (dir.Errno != 0) return dir.Errno;
  const int error = fsync(dir.Value) == 0 || CannotFlush(errno) ? 0 : errno;
  CloseDescriptor(dir.Value);
  return error;
}

// A copy in place, made durable: the failure of the directory's sync is the
// copy's.
CopyOutcome Synced(CopyOutcome outcome, int directory) {
  if (outcome.Errno != 0 || outcome.Changed) return outcome;
  const int error = SyncDirectory(directory);
  return error == 0 ? outcome : DestinationFailure(error);
}

void RemoveTemporaryAndEnd(int signalNumber) {
  if (TemporaryNamed != 0) unlinkat(TemporaryDirectory, TemporaryName, 0);
  // The handler was reset on entry (SA_RESETHAND): the default action ends
  // the program as the signal would have.
  raise(signalNumber);
}

}  // namespace

int ReadReplacedFile(int descriptor, ReplacedFile& file) {
  const Result<FileFacts> facts = LookUpOpenFile(descriptor);
  if (facts.Errno != 0) return facts.Errno;
  file.Facts = facts.Value;
  return ReadExtendedAttributes(descriptor, file.Attributes);
}

void RemoveTemporaryOnSignals() { HandleEndingSignals(RemoveTemporaryAndEnd); }

const char* KeptTemporaryName() { return KeptName; }

CopyOutcome ReplaceFileAtomically(int source, int directory, const std::string& entry,
                                  const ReplacedFile* existing, const ExpectedTarget* expected) {
  const std::string base = CopyTemporaryBase(entry);
  const Result<int> opened = OpenAt(directory, ".", O_TMPFILE | O_RDWR, 0600);
  const int unnamed = opened.Value;
  if (unnamed < 0) {
    if (!MakesNoUnnamedFiles(opened.Errno)) return DestinationFailure(opened.Errno);
    return Synced(ReplaceThroughNamedFile(source, directory, base, entry, existing, expected),
                  directory);
  }

  CopyOutcome outcome = WriteNewFile(unnamed, source, existing);
  if (outcome.Errno == 0) {
    outcome = LinkInAndRename(unnamed, directory, base, entry, expected);
    if (outcome.Errno == ENOENT && !outcome.Changed) {
      // No way to link it in: its content, complete, goes into a named file.
      outcome = lseek(unnamed, 0, SEEK_SET) == 0
                    ? ReplaceThroughNamedFile(unnamed, directory, base, entry, existing, expected)
                    : DestinationFailure(errno);
      outcome.SourceFailed = false;  // a read of the unnamed file is the destination's side
    }
  }
  // Unnamed, the file goes with its descriptor unless it was linked in; what
  // it held is on disk already.
  close(unnamed);
  return Synced(outcome, directory);
}

CopyOutcome CopyToNullDevice(int source) {
  const OpenedDescriptor out = OpenNullDevice(true);
  if (out.Errno != 0) return DestinationFailure(out.Errno);
  CopyOutcome outcome = Pump(source, out.Value);
  if (const int error = CloseDescriptor(out.Value); error != 0 && outcome.Errno == 0)
    outcome = DestinationFailure(error);
  return outcome;
}
