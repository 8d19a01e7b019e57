// The oracle the fault sweep judges each report by: what the manual's
// DIAGNOSTICS (man/freqsort.1) promise, written down from it as tables. The
// errno table below says again what records/file_errors.cc says, on purpose
// and whole, row for row: it is the manual's word the product is held to, not
// a copy to be kept short. Then the calls of each step with what the failure
// of each gives.
#include "tests/sweep/expected_numbers.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace {

// ---- The errno table of the file services ----

struct ErrnoRow {
  const char* Errnos;  // blank-separated
  int Number[5];       // by FileColumn; 0: not named there, "any other" holds
};

// clang-format off
const ErrnoRow ErrnoTable[] = {
    //                                       open for  open for       read  write,  close
    //                                       reading   writing/create       cut
    // And ENOENT with a directory missing on the way, which the open tells apart.
    {"ENOTDIR ENAMETOOLONG",                 {76,      76,            0,    0,      0}},
    // The file missing; an open for writing creates it, and this is the create's.
    {"ENOENT",                               {53,      53,            0,    0,      0}},
    {"EACCES EPERM EISDIR",                  {75,      75,            75,   75,     75}},
    // A name that matches several entries, or more than 40 links on the way.
    {"ELOOP ENOTUNIQ",                       {75,      75,            75,   75,     75}},
    {"ETXTBSY EAGAIN EWOULDBLOCK EROFS",     {70,      70,            70,   70,     70}},
    {"EMFILE ENFILE",                        {53,      67,            0,    0,      0}},
    // On create: no directory entry; on a write: the disk full.
    {"ENOSPC",                               {0,       67,            0,    61,     61}},
    {"EDQUOT EFBIG",                         {0,       0,             0,    61,     61}},
    {"EIO",                                  {57,      57,            57,   25,     57}},
    {"ENXIO ENODEV",                         {68,      68,            68,   68,     68}},
    {"ENOMEDIUM",                            {71,      71,            71,   71,     71}},
    {"EMEDIUMTYPE",                          {72,      72,            72,   72,     72}},
    {"ENOMEM",                               {7,       7,             0,    0,      0}},
};
constexpr int AnyOther[5] =                  {53,      67,            75,   75,     75};
// clang-format on

bool Names(const char* errnos, const std::string& name) {
  std::istringstream words(errnos);
  std::string word;
  while (words >> word) {
    if (word == name) return true;
  }
  return false;
}

// ---- The calls of each step ----

// The file a call was on, from the path the injector names.
enum class On {
  List,         // freq.txt, in any case
  Backup,       // freq.bak, in any case
  Directory,    // the job's directory, "."
  Interpreter,  // command.com and the directories on the way to it
  Self,         // /proc/self/exe
  Screen,       // standard output
  Terminal,     // the controlling terminal
  Unknown,
};

// What a failed call gives.
enum class Gives {
  // Nothing: the job goes on without it.
  GoesOn,
  // The errno's number in that column of the errno table (a short write: 61).
  OpenRead,
  OpenWrite,
  Read,
  Write,
  Close,
  // Open for writing: ENOENT goes on to the create, which finds the file there
  // (EEXIST, any other) or makes it; else the column.
  OpenExisting,
  // The lock of the list's directory: a file system that cannot lock (ENOLCK,
  // EOPNOTSUPP) goes on unlocked; else, EBADF too, the column of an open for
  // reading.
  Lock,
  // The check of the copy-back: 75 whatever the errno, no memory included.
  Check,
  // 5 whatever the errno: the interpreter's name stays as written, and nothing
  // of that name is there.
  NoInterpreter,
  // The interpreter's directory opened or listed: 7 for ENOMEM (no memory to
  // find it), else 5 as NoInterpreter.
  InterpreterListing,
  // 7 for ENOMEM and EAGAIN, 5 for any other.
  Spawn,
  // An access ACL read, or the backup's removed: none there (ENODATA) or none
  // kept by the file system (EOPNOTSUPP) goes on; else the column of an open
  // for reading (the list) or for writing (the backup).
  ListAcl,
  BackupAcl,
  // The backup's ACL set: a file system that keeps none (EOPNOTSUPP) goes on
  // with the bits alone; else the column of an open for writing.
  AclSet,
  // The backup's hard-linked name unlinked: ENOENT says it is gone already,
  // and the create finds it there (EEXIST); else the column of an open for
  // writing.
  Unlink,
  // The flush of the copied list and its directory: a file system that cannot
  // flush (EINVAL, EROFS, EOPNOTSUPP) goes on; else 75.
  Flush,
};

// The calls of the check of the copy-back, which carries LineTag 3 too, are
// told from those of the interpreter's start by whether the interpreter ran.
constexpr int CheckLine = -3;
// The check before the interpreter starts, LineTag 3 too, makes some of the
// calls that finding the interpreter makes: a report of either may come.
constexpr int PreCheckLine = -4;

struct CallRule {
  int Line;          // the LineTag of the step; 0: any step; CheckLine: the check
  const char* Call;  // as the injector names it, "name:kind" for an open
  On File;
  Gives Alone;       // when it is the only call that fails
  Gives FromThenOn;  // when every later call fails too: GoesOn leaves it to the next
};

// Each open resolves its name twice, for the channel's full name (a failed
// listing leaves the name as written) and for the open itself (a failed listing
// fails the open); both give the same calls, and a report comes from the second.
using enum On;
using enum Gives;

// clang-format off
const CallRule CallRules[] = {
    // line  call              file          alone          from then on
    // Any step: the screen, which an unseen one replaces; a lost text is not missed.
    {0,   "open:readwrite",  Terminal,     GoesOn,        GoesOn},
    {0,   "write",           Terminal,     GoesOn,        GoesOn},
    {0,   "read",            Terminal,     GoesOn,        GoesOn},
    {0,   "close",           Terminal,     GoesOn,        GoesOn},
    {0,   "write",           Screen,       GoesOn,        GoesOn},
    // 100: freq.txt found, the directory it lies in looked at and locked
    // through a descriptor of its own, then the file opened through it for
    // reading on channel 1. A lock the file system cannot take is no failure.
    // 101 and 109 find the backup in the directory already locked: looked at,
    // it is not locked again.
    {100, "fstat",           Directory,    OpenRead,      OpenRead},
    {100, "flock",           Directory,    Lock,          Lock},
    {101, "fstat",           Directory,    OpenWrite,     OpenWrite},
    {109, "fstat",           Directory,    OpenWrite,     OpenWrite},
    // Every open finds its file from the job's directory: the directory
    // opened, listed for the name in any case, the entry looked at, then
    // opened through the directory, its waiting mode cleared and looked at
    // again. Closing a directory descriptor afterwards cannot fail the open.
    {0,   "close",           Directory,    GoesOn,        GoesOn},
    {100, "openat:directory", Directory,   OpenRead,      OpenRead},
    {100, "readdir",         Directory,    OpenRead,      OpenRead},
    {100, "fstatat",         List,         OpenRead,      OpenRead},
    {100, "openat:read",     List,         OpenRead,      OpenRead},
    {100, "fcntl",           List,         OpenRead,      OpenRead},
    {100, "fstat",           List,         OpenRead,      OpenRead},
    // 101: freq.bak opened for writing on channel 2; 109: again, on channel 1.
    // A backup that is not there is created.
    {101, "openat:directory", Directory,   OpenWrite,     OpenWrite},
    {101, "readdir",         Directory,    OpenWrite,     OpenWrite},
    {101, "fstatat",         Backup,       OpenExisting,  OpenWrite},
    {101, "openat:write",    Backup,       OpenWrite,     OpenWrite},
    {101, "openat:create",   Backup,       OpenWrite,     OpenWrite},
    {101, "fcntl",           Backup,       OpenWrite,     OpenWrite},
    {101, "fstat",           Backup,       OpenWrite,     OpenWrite},
    // The list's access, read at its open, which the backup may never exceed;
    // at each open of the backup: its owner, its hard links (a second one:
    // its name unlinked and created anew), then its bits and access ACL.
    {100, "fgetxattr",       List,         ListAcl,       ListAcl},
    {101, "unlinkat",        Backup,       Unlink,        Unlink},
    {101, "fgetxattr",       Backup,       BackupAcl,     BackupAcl},
    {101, "fsetxattr",       Backup,       AclSet,        AclSet},
    {101, "fremovexattr",    Backup,       BackupAcl,     BackupAcl},
    {101, "fchmod",          Backup,       OpenWrite,     OpenWrite},
    {109, "unlinkat",        Backup,       Unlink,        Unlink},
    {109, "fgetxattr",       Backup,       BackupAcl,     BackupAcl},
    {109, "fsetxattr",       Backup,       AclSet,        AclSet},
    {109, "fremovexattr",    Backup,       BackupAcl,     BackupAcl},
    {109, "fchmod",          Backup,       OpenWrite,     OpenWrite},
    {109, "openat:directory", Directory,   OpenWrite,     OpenWrite},
    {109, "readdir",         Directory,    OpenWrite,     OpenWrite},
    {109, "fstatat",         Backup,       OpenExisting,  OpenWrite},
    {109, "openat:write",    Backup,       OpenWrite,     OpenWrite},
    {109, "openat:create",   Backup,       OpenWrite,     OpenWrite},
    {109, "fcntl",           Backup,       OpenWrite,     OpenWrite},
    {109, "fstat",           Backup,       OpenWrite,     OpenWrite},
    // 102: the end-of-data test, which may refill the buffer; 103: reading a line.
    {102, "read",            List,         Read,          Read},
    {103, "read",            List,         Read,          Read},
    // 104: a record written to channel 2, then both channels closed; 109: the
    // sorted records written to channel 1 and its close. The first write-out
    // cuts the file first, unless it was empty at its open.
    {104, "ftruncate",       Backup,       Write,         Write},
    {104, "write",           Backup,       Write,         Write},
    {104, "close",           List,         Close,         Close},
    {104, "close",           Backup,       Close,         Close},
    {109, "ftruncate",       Backup,       Write,         Write},
    {109, "write",           Backup,       Write,         Write},
    {109, "close",           Backup,       Close,         Close},
    // 3: finding the interpreter beside the program (its directory opened and
    // listed for command.com in any case), and starting it. Its own failures
    // are never reported: a failed copy leaves freq.txt as it was.
    {3,   "readlink",        Self,         NoInterpreter, NoInterpreter},
    {3,   "openat:directory", Interpreter, InterpreterListing, InterpreterListing},
    {3,   "openat:directory", Directory,   InterpreterListing, InterpreterListing},
    {3,   "readdir",         Directory,    InterpreterListing, InterpreterListing},
    {3,   "close",           Interpreter,  GoesOn,        GoesOn},
    {3,   "posix_spawn",     Interpreter,  Spawn,         Spawn},
    // 3, once the interpreter has ended: freq.txt found again, its directory
    // looked at (the one locked), the file opened, read and closed.
    {CheckLine, "openat:directory", Directory, Check,       Check},
    {CheckLine, "readdir",       Directory,    Check,         Check},
    {CheckLine, "fstat",         Directory,    Check,         Check},
    {CheckLine, "fstatat",       List,         Check,         Check},
    {CheckLine, "openat:read",   List,         Check,         Check},
    {CheckLine, "fcntl",         List,         Check,         Check},
    {CheckLine, "fstat",         List,         Check,         Check},
    {CheckLine, "read",          List,         Check,         Check},
    {CheckLine, "close",         List,         Check,         Check},
    // Once it holds the sorted list, the list and its directory (through the
    // job's own descriptor of it, ".") are flushed to disk; then the old list,
    // where the copy could not remove it, is looked for beside it and removed.
    {CheckLine, "fsync",         List,         Flush,         Flush},
    {CheckLine, "fsync",         Directory,    Flush,         Flush},
    {CheckLine, "fstatat",       List,         GoesOn,        GoesOn},
    {CheckLine, "unlinkat",      List,         GoesOn,        GoesOn},
    // 102: the list looked at again when the load meets its end; a failure is
    // told before the interpreter starts, as a list that may have changed.
    {102, "fstat",           List,         GoesOn,        GoesOn},
    {103, "fstat",           List,         GoesOn,        GoesOn},
    {104, "fstat",           List,         GoesOn,        GoesOn},
    // 3, before the interpreter starts: the list at the end of its load, then
    // freq.txt found again in the directory held, opened and looked at, and the
    // directory listed for what an interrupted copy left.
    {PreCheckLine, "fstat",        List,       Check,         Check},
    {PreCheckLine, "openat:directory", Directory, Check,      Check},
    {PreCheckLine, "readdir",      Directory,  Check,         Check},
    {PreCheckLine, "fstat",        Directory,  Check,         Check},
    {PreCheckLine, "fstatat",      List,       Check,         Check},
    {PreCheckLine, "openat:read",  List,       Check,         Check},
    {PreCheckLine, "fcntl",        List,       Check,         Check},
    {PreCheckLine, "close",        List,       GoesOn,        GoesOn},
    {PreCheckLine, "close",        Directory,  GoesOn,        GoesOn},
};
// clang-format on

bool ContainsIgnoringCase(std::string text, std::string part) {
  auto lower = [](std::string& s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  lower(text);
  lower(part);
  return text.find(part) != std::string::npos;
}

On FileOf(std::string path) {
  if (ContainsIgnoringCase(path, "freq.txt")) return List;
  if (ContainsIgnoringCase(path, "freq.bak")) return Backup;
  if (path == "/proc/self/exe") return Self;
  if (path.rfind("pipe:", 0) == 0) return Screen;
  if (path == "/dev/tty" || path.rfind("/dev/pts/", 0) == 0) return Terminal;
  if (path == "." || path == "./") return Directory;
  // The interpreter's path is looked up one directory at a time from the root.
  std::string collapsed;
  for (char c : path) {
    if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
  }
  const std::string program = FREQSORT_BIN;
  const std::string interpreter = program.substr(0, program.rfind('/') + 1) + "COMMAND.COM";
  if (!collapsed.empty() && interpreter.compare(0, collapsed.size(), collapsed) == 0)
    return Interpreter;
  if (ContainsIgnoringCase(path, "command.com")) return Interpreter;
  return Unknown;
}

// The rules of `line` and of any step that match `call` on `file` (Unknown: any file).
std::vector<const CallRule*> RulesFor(int line, const std::string& call, On file) {
  std::vector<const CallRule*> found;
  for (const CallRule& rule : CallRules) {
    // Line 3 before the interpreter is its start and the check made before it.
    const bool atLine =
        rule.Line == line || rule.Line == 0 || (line == 3 && rule.Line == PreCheckLine);
    if (atLine && call == rule.Call && (file == Unknown || file == rule.File)) {
      found.push_back(&rule);
    }
  }
  return found;
}

// The number `gives` means for `errnoName`; 0 for a failure the job goes on from.
int NumberFor(Gives gives, const std::string& errnoName, bool shortCount, bool backupThere) {
  const bool missing = errnoName == "ENOENT";
  switch (gives) {
    case GoesOn: return 0;
    case OpenRead: return FileErrorNumber(errnoName, FileColumn::OpenRead);
    case OpenWrite: return FileErrorNumber(errnoName, FileColumn::OpenWrite);
    case Read: return FileErrorNumber(errnoName, FileColumn::Read);
    case Write: return shortCount ? 61 : FileErrorNumber(errnoName, FileColumn::Write);
    case Close: return FileErrorNumber(errnoName, FileColumn::Close);
    case OpenExisting:
      if (!missing) return FileErrorNumber(errnoName, FileColumn::OpenWrite);
      return backupThere ? FileErrorNumber("EEXIST", FileColumn::OpenWrite) : 0;
    case Check: return 75;
    case Lock:
      return Names("ENOLCK EOPNOTSUPP", errnoName)
                 ? 0
                 : FileErrorNumber(errnoName, FileColumn::OpenRead);
    case NoInterpreter: return 5;
    case InterpreterListing: return errnoName == "ENOMEM" ? 7 : 5;
    case Spawn: return errnoName == "ENOMEM" || errnoName == "EAGAIN" ? 7 : 5;
    case ListAcl:
      return Names("ENODATA EOPNOTSUPP", errnoName)
                 ? 0
                 : FileErrorNumber(errnoName, FileColumn::OpenRead);
    case BackupAcl:
      return Names("ENODATA EOPNOTSUPP", errnoName)
                 ? 0
                 : FileErrorNumber(errnoName, FileColumn::OpenWrite);
    case AclSet:
      return errnoName == "EOPNOTSUPP" ? 0 : FileErrorNumber(errnoName, FileColumn::OpenWrite);
    case Unlink: return FileErrorNumber(missing ? "EEXIST" : errnoName, FileColumn::OpenWrite);
    case Flush: return Names("EINVAL EROFS EOPNOTSUPP", errnoName) ? 0 : 75;
  }
  return 0;
}

}  // namespace

int FileErrorNumber(const std::string& errnoName, FileColumn column) {
  const auto at = static_cast<size_t>(column);
  for (const ErrnoRow& row : ErrnoTable) {
    if (Names(row.Errnos, errnoName) && row.Number[at] != 0) return row.Number[at];
  }
  return AnyOther[at];
}

namespace {

ExpectedReport NumberAtLine(int line, const FaultReportLine& sorter, bool persistent,
                            bool backupThere) {
  const std::string& errnoName = sorter.FirstErrno;
  const std::vector<std::string>& calls = sorter.FailedCalls;
  if (calls.empty()) return {0, 0, "the injector named no failed call"};
  // Under a persistent fault the calls after the first fail too, and the first
  // that does not go on gives the number; the list only names them.
  const size_t walked = persistent ? calls.size() : 1;
  for (size_t i = 0; i < walked; ++i) {
    const On file = i == 0 ? FileOf(sorter.FirstPath) : Unknown;
    const std::vector<const CallRule*> rules = RulesFor(line, calls[i], file);
    const std::string what = calls[i] + " with " + errnoName + " on " +
                             (i == 0 ? sorter.FirstPath : std::string("its file"));
    if (rules.empty()) return {0, 0, "no rule says what a failed " + what + " gives at this line"};
    // Where the line's steps differ on the call (the check's own calls and
    // those of the clear-up after it; the check before the interpreter and its
    // start), the one that raises is the one reported: either of two numbers.
    int number = 0, other = 0;
    for (const CallRule* rule : rules) {
      const int given = NumberFor(persistent ? rule->FromThenOn : rule->Alone, errnoName,
                                  sorter.FirstShort, backupThere);
      if (number == 0) {
        number = given;
      } else if (given != 0 && given != number) {
        if (other != 0 && other != given)
          return {0, 0, "the rules differ on a failed " + calls[i] + " at this line"};
        other = given;
      }
    }
    if (number != 0)
      return {number, other, "a failed " + what + " (call " + std::to_string(i + 1) + ")"};
  }
  return {0, 0,
          "the failed calls (first " + calls[0] + " on " + sorter.FirstPath +
              ") raise nothing at this line"};
}

}  // namespace

ExpectedReport ExpectedNumber(int line, const FaultReportLine& sorter, bool persistent,
                              bool backupThere, bool interpreterRan) {
  return NumberAtLine(line == 3 && interpreterRan ? CheckLine : line, sorter, persistent,
                      backupThere);
}

std::set<int> ExpectedFatalNumbers(const std::string& errnoName, bool shortCount) {
  std::set<int> numbers{FileErrorNumber(errnoName, FileColumn::Write),
                        FileErrorNumber(errnoName, FileColumn::Close)};
  if (shortCount) numbers.insert(61);
  return numbers;
}
