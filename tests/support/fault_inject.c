/* Test-side fault injector, loaded into a program under test with LD_PRELOAD.
 *
 * It counts the program's calls that touch files and processes and makes the
 * N-th counted call fail with a chosen errno (or, for read and write, carry out
 * only half of the transfer), once or from then on. Everything is set through
 * the environment, which child processes inherit with LD_PRELOAD:
 *
 *   FAULT_CALLS    comma list of call names to count; "all" or unset: every one
 *   FAULT_NTH      the counted call that fails (1 = the first); 0 or unset: count only
 *   FAULT_ERRNO    errno name (EIO, ENOSPC, ...) or number; default EIO
 *   FAULT_PERSIST  1: the N-th and every later counted call fails
 *   FAULT_SHORT    1: a failing read or write moves half the bytes and returns that count
 *   FAULT_SIGNAL   a signal number: the N-th counted call (or each from then on
 *                  with FAULT_PERSIST) raises it in the process and then goes on
 *                  as made, instead of failing; it is still counted as a fault
 *   FAULT_SIGNAL_NTH  the counted call that raises FAULT_SIGNAL when that is not
 *                  FAULT_NTH: the N-th call then fails with FAULT_ERRNO as usual
 *   FAULT_PATH     count only calls on a path, or a descriptor opened on a path,
 *                  that contains this text (ASCII case ignored)
 *   FAULT_COUNTER  file holding the count shared by every process of the run, so
 *                  that N counts across a program and the children it starts;
 *                  unset: each process counts on its own
 *   FAULT_REPORT   file to which each process appends one line at its exit:
 *                  "program=NAME calls=N total=N faults=N", and after a fault
 *                  " first=ORDINAL call=NAME [kind=KIND] errno=NAME [short=1]
 *                  failed=LIST path=PATH" of the first call it failed: KIND,
 *                  for the calls that open, is read, write, readwrite, create
 *                  (O_CREAT, creat, mkstemp), tmpfile (O_TMPFILE) or directory
 *                  (O_DIRECTORY); short=1 when it moved half its bytes instead
 *                  of failing; LIST the first 16 calls it failed, in order, as
 *                  NAME or NAME:KIND separated by commas
 *
 * The counter file holds two native 64-bit words, the counted calls and the
 * failed calls of the run. A sweep runs once with FAULT_NTH=0 to learn the
 * total, then once for each N up to it.
 *
 * The call names: open (also open64 and the fortified __open_2 forms), openat,
 * creat, mkstemp (the mkstemp and mkostemp family), read (and __read_chk),
 * write, ftruncate, close, fstat, stat, lstat, fstatat (newfstatat), statx
 * (the old __xstat family counts as stat, lstat, fstat and fstatat), rename,
 * renameat, renameat2, unlink, unlinkat, readlink, fsync, fdatasync, lseek,
 * fchmod, fchown, posix_spawn, posix_spawnp, opendir, readdir (readdir64),
 * readlinkat, flock, linkat, fcntl (fcntl64), fgetxattr, fsetxattr,
 * fremovexattr.
 * A failed close still closes the descriptor, as Linux's close does; a failed
 * posix_spawn returns the errno as its result. Calls that the C library makes
 * inside itself (stdio, closedir, the spawned child's set-up) never pass
 * through here and are not counted.
 *
 * Counting starts in this library's constructor, after the dynamic loader and
 * the sanitizer runtime have done their own start-up, so a run counts the same
 * calls each time. The library's own I/O goes through raw system calls: it never
 * counts or fails itself. It is built without sanitizers, so it loads into plain
 * programs and into sanitized ones alike; in a sanitized program the runtime's
 * interceptors sit in front of these functions and reach them as the next
 * definition, so every call is seen once. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "tests/support/inject_common.h"

#define EXPORT __attribute__((visibility("default")))

/* ---- The calls it knows ---- */

enum Call {
  kOpen,
  kOpenat,
  kCreat,
  kMkstemp,
  kRead,
  kWrite,
  kFtruncate,
  kClose,
  kFstat,
  kStat,
  kLstat,
  kFstatat,
  kStatx,
  kRename,
  kRenameat,
  kRenameat2,
  kUnlink,
  kUnlinkat,
  kReadlink,
  kFsync,
  kFdatasync,
  kLseek,
  kFchmod,
  kFchown,
  kPosixSpawn,
  kPosixSpawnp,
  kOpendir,
  kReaddir,
  kReadlinkat,
  kFlock,
  kLinkat,
  kFcntl,
  kFlistxattr,
  kFgetxattr,
  kFsetxattr,
  kFremovexattr,
  kCallCount
};

static const char* const kCallNames[kCallCount] = {
    "open",        "openat",       "creat",      "mkstemp",   "read",       "write",
    "ftruncate",   "close",        "fstat",      "stat",      "lstat",      "fstatat",
    "statx",       "rename",       "renameat",   "renameat2", "unlink",     "unlinkat",
    "readlink",    "fsync",        "fdatasync",  "lseek",     "fchmod",     "fchown",
    "posix_spawn", "posix_spawnp", "opendir",    "readdir",   "readlinkat", "flock",
    "linkat",      "fcntl",        "flistxattr", "fgetxattr", "fsetxattr",  "fremovexattr"};

/* Other spellings of the same calls, as the C library exports them. */
static const struct {
  const char* name;
  enum Call call;
} kAliases[] = {{"open64", kOpen},           {"openat64", kOpenat},   {"creat64", kCreat},
                {"mkostemp", kMkstemp},      {"mkstemps", kMkstemp},  {"mkostemps", kMkstemp},
                {"ftruncate64", kFtruncate}, {"fstat64", kFstat},     {"stat64", kStat},
                {"lstat64", kLstat},         {"fstatat64", kFstatat}, {"newfstatat", kFstatat},
                {"lseek64", kLseek},         {"readdir64", kReaddir}, {"fcntl64", kFcntl}};

static const struct {
  const char* name;
  int number;
} kErrnos[] = {{"EPERM", EPERM},
               {"ENOENT", ENOENT},
               {"EINTR", EINTR},
               {"EIO", EIO},
               {"ENXIO", ENXIO},
               {"E2BIG", E2BIG},
               {"ENOEXEC", ENOEXEC},
               {"EBADF", EBADF},
               {"EAGAIN", EAGAIN},
               {"EWOULDBLOCK", EWOULDBLOCK},
               {"ENOMEM", ENOMEM},
               {"EACCES", EACCES},
               {"EFAULT", EFAULT},
               {"EBUSY", EBUSY},
               {"EEXIST", EEXIST},
               {"EXDEV", EXDEV},
               {"ENODEV", ENODEV},
               {"ENOTDIR", ENOTDIR},
               {"EISDIR", EISDIR},
               {"EINVAL", EINVAL},
               {"ENFILE", ENFILE},
               {"EMFILE", EMFILE},
               {"ETXTBSY", ETXTBSY},
               {"EFBIG", EFBIG},
               {"ENOSPC", ENOSPC},
               {"ESPIPE", ESPIPE},
               {"EROFS", EROFS},
               {"EMLINK", EMLINK},
               {"EPIPE", EPIPE},
               {"ENAMETOOLONG", ENAMETOOLONG},
               {"ENOSYS", ENOSYS},
               {"ENOTEMPTY", ENOTEMPTY},
               {"ELOOP", ELOOP},
               {"EOVERFLOW", EOVERFLOW},
               {"EDQUOT", EDQUOT},
               {"ENOMEDIUM", ENOMEDIUM},
               {"EMEDIUMTYPE", EMEDIUMTYPE},
               {"ESTALE", ESTALE},
               {"ENODATA", ENODATA},
               {"ERANGE", ERANGE},
               {"EOPNOTSUPP", EOPNOTSUPP},
               {"ECANCELED", ECANCELED}};

/* ---- Settings and state ---- */

/* The count shared through FAULT_COUNTER (or kept by this process alone). */
struct SharedCount {
  uint64_t calls;  /* counted calls so far */
  uint64_t faults; /* calls made to fail so far */
};

static struct SharedCount own_count;
static struct SharedCount* shared = &own_count;

static int armed;
static uint64_t selected; /* a bit for each call of enum Call */
static uint64_t nth;
static int fault_errno = EIO;
static int persist;
static int short_io;
static int fault_signal;
static uint64_t signal_nth; /* 0: FAULT_SIGNAL at FAULT_NTH */
static char path_filter[PATH_MAX];
static char report_file[PATH_MAX];
static char program[256] = "?";
static int reported;

static uint64_t my_calls;
static uint64_t my_faults;
static uint64_t first_ordinal;
static const char* first_call = "";
static const char* first_kind = "";
static int first_short;
#define kListedFaults 16
static char failed_calls[kListedFaults * 24];
static char first_path[PATH_MAX];

/* Above zero while a call forwarded from here runs, so that the C library
 * calling one of these functions internally does not count twice. */
static __thread int depth;

/* The flags of the open being decided on, for the report's kind; -1: no open. */
static __thread int open_flags = -1;

/* The path each descriptor was opened on, as the program gave it. A descriptor
 * that came another way (inherited, duplicated) is looked up in /proc. */
#define kTrackedFds 1024
static char fd_path[kTrackedFds][256];
static unsigned char fd_known[kTrackedFds];

/* ---- Raw helpers: none of these enter the functions below ---- */

static long RawOpen(const char* path, int flags, int mode) {
  return syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, mode);
}

static void RawClose(int fd) { syscall(SYS_close, fd); }

static void Refuse(const char* what, const char* value) {
  RefuseSetting("fault_inject", what, value);
}

static int ContainsIgnoringCase(const char* text, const char* part) {
  size_t length = strlen(part);
  for (; *text != '\0'; ++text) {
    size_t i = 0;
    while (i < length && text[i] != '\0') {
      char a = text[i], b = part[i];
      if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
      if (a != b) break;
      ++i;
    }
    if (i == length) return 1;
  }
  return length == 0;
}

static void Remember(int fd, const char* path) {
  if (fd < 0 || fd >= kTrackedFds || path == NULL) return;
  size_t length = strlen(path);
  if (length >= sizeof fd_path[fd]) length = sizeof fd_path[fd] - 1;
  memcpy(fd_path[fd], path, length);
  fd_path[fd][length] = '\0';
  fd_known[fd] = 1;
}

static void Forget(int fd) {
  if (fd >= 0 && fd < kTrackedFds) fd_known[fd] = 0;
}

/* The path of descriptor `fd` into `out` (PATH_MAX bytes); "" when unknown. */
static const char* PathOfFd(int fd, char* out) {
  out[0] = '\0';
  if (fd < 0) return out;
  if (fd < kTrackedFds && fd_known[fd]) {
    memcpy(out, fd_path[fd], sizeof fd_path[fd]);
    return out;
  }
  char link[64] = "/proc/self/fd/";
  AppendNumber(link, sizeof link, (uint64_t)fd);
  long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, PATH_MAX - 1);
  out[n > 0 ? n : 0] = '\0';
  return out;
}

/* ---- Set-up and the report ---- */

static void ParseCalls(const char* list) {
  if (list == NULL || *list == '\0') list = "all";
  while (*list != '\0') {
    const char* end = strchr(list, ',');
    size_t length = end != NULL ? (size_t)(end - list) : strlen(list);
    char name[64];
    if (length >= sizeof name) length = sizeof name - 1;
    memcpy(name, list, length);
    name[length] = '\0';
    int found = 0;
    if (strcmp(name, "all") == 0) {
      selected = ((uint64_t)1 << kCallCount) - 1;
      found = 1;
    }
    for (int i = 0; !found && i < kCallCount; ++i) {
      if (strcmp(name, kCallNames[i]) == 0) {
        selected |= (uint64_t)1 << i;
        found = 1;
      }
    }
    for (size_t i = 0; !found && i < sizeof kAliases / sizeof kAliases[0]; ++i) {
      if (strcmp(name, kAliases[i].name) == 0) {
        selected |= (uint64_t)1 << kAliases[i].call;
        found = 1;
      }
    }
    if (!found && length > 0) Refuse("call name", name);
    list += length;
    if (*list == ',') ++list;
  }
}

static int ParseErrno(const char* text) {
  if (text == NULL || *text == '\0') return EIO;
  for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
    if (strcmp(text, kErrnos[i].name) == 0) return kErrnos[i].number;
  }
  char* end;
  long number = strtol(text, &end, 10);
  if (*end != '\0' || number <= 0) Refuse("errno", text);
  return (int)number;
}

/* The errno's name as the settings spell it, or its number. */
static void AppendErrnoName(char* line, size_t size, int number) {
  for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
    if (kErrnos[i].number == number) {
      Append(line, size, kErrnos[i].name);
      return;
    }
  }
  AppendNumber(line, size, (uint64_t)number);
}

static int Flag(const char* name) {
  const char* value = getenv(name);
  return value != NULL && strcmp(value, "1") == 0;
}

static void CopySetting(char* out, size_t size, const char* name) {
  const char* value = getenv(name);
  out[0] = '\0';
  if (value != NULL) Append(out, size, value);
}

/* While the library writes its own files, a file-size limit on the program
 * makes the write fail instead of killing the process. */
static void IgnoreFileSizeSignal(struct sigaction* saved) {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, saved);
}

static void MapSharedCount(const char* file) {
  struct sigaction saved;
  IgnoreFileSizeSignal(&saved);
  long fd = RawOpen(file, O_RDWR | O_CREAT, 0644);
  if (fd < 0) Refuse("counter file (cannot open)", file);
  long size = syscall(SYS_lseek, fd, 0, SEEK_END);
  if (size < (long)sizeof(struct SharedCount)) {
    syscall(SYS_ftruncate, fd, (long)sizeof(struct SharedCount));
  }
  long address = syscall(SYS_mmap, NULL, sizeof(struct SharedCount), PROT_READ | PROT_WRITE,
                         MAP_SHARED, fd, 0);
  RawClose((int)fd);
  sigaction(SIGXFSZ, &saved, NULL);
  if (address == -1) Refuse("counter file (cannot map)", file);
  shared = (struct SharedCount*)address;
}

static void WriteReport(void) {
  if (!armed || reported || report_file[0] == '\0') return;
  reported = 1;
  char line[PATH_MAX + 512] = "program=";
  Append(line, sizeof line, program);
  Append(line, sizeof line, " calls=");
  AppendNumber(line, sizeof line, my_calls);
  Append(line, sizeof line, " total=");
  AppendNumber(line, sizeof line, __atomic_load_n(&shared->calls, __ATOMIC_SEQ_CST));
  Append(line, sizeof line, " faults=");
  AppendNumber(line, sizeof line, my_faults);
  if (my_faults > 0) {
    Append(line, sizeof line, " first=");
    AppendNumber(line, sizeof line, first_ordinal);
    Append(line, sizeof line, " call=");
    Append(line, sizeof line, first_call);
    if (first_kind[0] != '\0') {
      Append(line, sizeof line, " kind=");
      Append(line, sizeof line, first_kind);
    }
    Append(line, sizeof line, " errno=");
    AppendErrnoName(line, sizeof line, fault_errno);
    if (first_short) Append(line, sizeof line, " short=1");
    Append(line, sizeof line, " failed=");
    Append(line, sizeof line, failed_calls);
    Append(line, sizeof line, " path=");
    Append(line, sizeof line, first_path);
  }
  Append(line, sizeof line, "\n");
  AppendLineToFile(report_file, line);
}

__attribute__((constructor)) static void StartCounting(void) {
  ReadProgramName(program, sizeof program);
  /* The sanitizer runtime starts a symbolizer to print a report; it is no part
   * of the run under test. */
  if (strstr(program, "symbolizer") != NULL) return;
  ParseCalls(getenv("FAULT_CALLS"));
  nth = CountSetting("fault_inject", "FAULT_NTH");
  fault_errno = ParseErrno(getenv("FAULT_ERRNO"));
  persist = Flag("FAULT_PERSIST");
  short_io = Flag("FAULT_SHORT");
  const char* signal_text = getenv("FAULT_SIGNAL");
  if (signal_text != NULL && *signal_text != '\0') {
    char* end;
    fault_signal = (int)strtol(signal_text, &end, 10);
    if (*end != '\0' || fault_signal <= 0 || fault_signal >= NSIG)
      Refuse("FAULT_SIGNAL", signal_text);
  }
  signal_nth = CountSetting("fault_inject", "FAULT_SIGNAL_NTH");
  CopySetting(path_filter, sizeof path_filter, "FAULT_PATH");
  CopySetting(report_file, sizeof report_file, "FAULT_REPORT");
  const char* counter = getenv("FAULT_COUNTER");
  if (counter != NULL && *counter != '\0') MapSharedCount(counter);
  armed = 1;
}

__attribute__((destructor)) static void StopCounting(void) { WriteReport(); }

/* ---- The decision for one call ---- */

enum Outcome { kPass, kFail, kShort };

/* What an open was for, from its flags; "" for a call that does not open. */
static const char* OpenKind(enum Call call) {
  if (call == kCreat || call == kMkstemp) return "create";
  if ((call != kOpen && call != kOpenat) || open_flags < 0) return "";
  if ((open_flags & O_TMPFILE) == O_TMPFILE) return "tmpfile";
  if ((open_flags & O_CREAT) != 0) return "create";
  if ((open_flags & O_DIRECTORY) != 0) return "directory";
  switch (open_flags & O_ACCMODE) {
    case O_RDONLY: return "read";
    case O_WRONLY: return "write";
    default: return "readwrite";
  }
}

/* Counts the call when it is selected and on a matching path, and says whether
 * it fails. `fd` is the descriptor it works on (-1: none); `path` and `other`
 * the paths it names (NULL: none). */
static enum Outcome Decide(enum Call call, int fd, const char* path, const char* other) {
  if (!armed || depth != 0 || (selected & ((uint64_t)1 << call)) == 0) return kPass;
  char fd_name[PATH_MAX];
  const char* shown = path;
  if (path_filter[0] != '\0') {
    if (shown == NULL) shown = PathOfFd(fd, fd_name);
    int match = ContainsIgnoringCase(shown, path_filter);
    if (!match && other != NULL && ContainsIgnoringCase(other, path_filter)) {
      match = 1;
      shown = other;
    }
    if (!match) return kPass;
  }
  uint64_t ordinal = __atomic_add_fetch(&shared->calls, 1, __ATOMIC_SEQ_CST);
  ++my_calls;
  const int signalled = fault_signal != 0 && signal_nth != 0 && ordinal == signal_nth;
  if (!signalled && !FailsAt(ordinal, nth, persist)) return kPass;
  __atomic_add_fetch(&shared->faults, 1, __ATOMIC_SEQ_CST);
  const int shorten = short_io && (call == kRead || call == kWrite);
  if (++my_faults == 1) {
    if (shown == NULL) shown = PathOfFd(fd, fd_name);
    first_ordinal = ordinal;
    first_call = kCallNames[call];
    first_kind = OpenKind(call);
    first_short = shorten;
    first_path[0] = '\0';
    Append(first_path, sizeof first_path, shown);
  }
  if (my_faults <= kListedFaults) {
    if (my_faults > 1) Append(failed_calls, sizeof failed_calls, ",");
    Append(failed_calls, sizeof failed_calls, kCallNames[call]);
    if (OpenKind(call)[0] != '\0') {
      Append(failed_calls, sizeof failed_calls, ":");
      Append(failed_calls, sizeof failed_calls, OpenKind(call));
    }
  }
  if (fault_signal != 0 && (signal_nth == 0 || signalled)) {
    /* Delivered here unless the process holds it back; the call then runs. */
    raise(fault_signal);
    return kPass;
  }
  return shorten ? kShort : kFail;
}

/* Decide for a call that opens a file with `flags`. */
static enum Outcome DecideOpen(enum Call call, const char* path, int flags) {
  open_flags = flags;
  enum Outcome outcome = Decide(call, -1, path, NULL);
  open_flags = -1;
  return outcome;
}

/* ---- Forwarding ---- */

typedef void (*AnyFunction)(void);

/* The next definition of `name` after this library: the C library's own. */
static AnyFunction Next(const char* name, AnyFunction* slot) {
  if (*slot == NULL) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(slot, &found, sizeof found);
    if (*slot == NULL) Refuse("function to forward to", name);
  }
  return *slot;
}

#define NEXT(type, name)          \
  static AnyFunction next_##name; \
  __typeof__(type) real = (type)Next(#name, &next_##name)

/* Runs `expression` as a forwarded call: not counted again inside. */
#define FORWARD(result, expression) \
  do {                              \
    ++depth;                        \
    result = (expression);          \
    --depth;                        \
  } while (0)

#define FAIL(value)      \
  do {                   \
    errno = fault_errno; \
    return value;        \
  } while (0)

/* ---- Opening ---- */

static int ModeArgument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return va_arg(arguments, int);
  return 0;
}

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenatFunction)(int, const char*, int, ...);

static int Opened(int fd, const char* path) {
  if (fd >= 0) Remember(fd, path);
  return fd;
}

EXPORT int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NEXT(OpenFunction, open);
  if (DecideOpen(kOpen, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(path, flags, mode));
  return Opened(fd, path);
}

EXPORT int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NEXT(OpenFunction, open64);
  if (DecideOpen(kOpen, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(path, flags, mode));
  return Opened(fd, path);
}

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NEXT(OpenatFunction, openat);
  if (DecideOpen(kOpenat, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(dirfd, path, flags, mode));
  return Opened(fd, path);
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NEXT(OpenatFunction, openat64);
  if (DecideOpen(kOpenat, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(dirfd, path, flags, mode));
  return Opened(fd, path);
}

/* The checked forms that fortified code calls in place of open and openat. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

EXPORT int __open_2(const char* path, int flags) {
  NEXT(int (*)(const char*, int), __open_2);
  if (DecideOpen(kOpen, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(path, flags));
  return Opened(fd, path);
}

EXPORT int __open64_2(const char* path, int flags) {
  NEXT(int (*)(const char*, int), __open64_2);
  if (DecideOpen(kOpen, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(path, flags));
  return Opened(fd, path);
}

EXPORT int __openat_2(int dirfd, const char* path, int flags) {
  NEXT(int (*)(int, const char*, int), __openat_2);
  if (DecideOpen(kOpenat, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(dirfd, path, flags));
  return Opened(fd, path);
}

EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
  NEXT(int (*)(int, const char*, int), __openat64_2);
  if (DecideOpen(kOpenat, path, flags) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(dirfd, path, flags));
  return Opened(fd, path);
}

EXPORT int creat(const char* path, mode_t mode) {
  NEXT(int (*)(const char*, mode_t), creat);
  if (Decide(kCreat, -1, path, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(path, mode));
  return Opened(fd, path);
}

EXPORT int creat64(const char* path, mode_t mode) {
  NEXT(int (*)(const char*, mode_t), creat64);
  if (Decide(kCreat, -1, path, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(path, mode));
  return Opened(fd, path);
}

/* The temporary-file makers open through the C library's internal open, so
 * they are counted (as "mkstemp") and tracked here. */
EXPORT int mkstemp(char* pattern) {
  NEXT(int (*)(char*), mkstemp);
  if (Decide(kMkstemp, -1, pattern, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(pattern));
  return Opened(fd, pattern);
}

EXPORT int mkstemp64(char* pattern) {
  NEXT(int (*)(char*), mkstemp64);
  if (Decide(kMkstemp, -1, pattern, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(pattern));
  return Opened(fd, pattern);
}

EXPORT int mkostemp(char* pattern, int flags) {
  NEXT(int (*)(char*, int), mkostemp);
  if (Decide(kMkstemp, -1, pattern, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(pattern, flags));
  return Opened(fd, pattern);
}

EXPORT int mkostemp64(char* pattern, int flags) {
  NEXT(int (*)(char*, int), mkostemp64);
  if (Decide(kMkstemp, -1, pattern, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(pattern, flags));
  return Opened(fd, pattern);
}

EXPORT int mkstemps(char* pattern, int suffix) {
  NEXT(int (*)(char*, int), mkstemps);
  if (Decide(kMkstemp, -1, pattern, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(pattern, suffix));
  return Opened(fd, pattern);
}

EXPORT int mkostemps(char* pattern, int suffix, int flags) {
  NEXT(int (*)(char*, int, int), mkostemps);
  if (Decide(kMkstemp, -1, pattern, NULL) != kPass) FAIL(-1);
  int fd;
  FORWARD(fd, real(pattern, suffix, flags));
  return Opened(fd, pattern);
}

/* ---- Reading and writing ---- */

EXPORT ssize_t read(int fd, void* buffer, size_t count) {
  NEXT(ssize_t(*)(int, void*, size_t), read);
  enum Outcome outcome = Decide(kRead, fd, NULL, NULL);
  if (outcome == kFail) FAIL(-1);
  /* Half, but never 0 bytes of a wanted 1, which would read as the end. */
  if (outcome == kShort && count > 1) count = (count + 1) / 2;
  ssize_t n;
  FORWARD(n, real(fd, buffer, count));
  return n;
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size);

EXPORT ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size) {
  NEXT(ssize_t(*)(int, void*, size_t, size_t), __read_chk);
  enum Outcome outcome = Decide(kRead, fd, NULL, NULL);
  if (outcome == kFail) FAIL(-1);
  if (outcome == kShort && count > 1) count = (count + 1) / 2;
  ssize_t n;
  FORWARD(n, real(fd, buffer, count, size));
  return n;
}

EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
  NEXT(ssize_t(*)(int, const void*, size_t), write);
  enum Outcome outcome = Decide(kWrite, fd, NULL, NULL);
  if (outcome == kFail) FAIL(-1);
  if (outcome == kShort) count /= 2;
  if (count == 0) return 0;
  ssize_t n;
  FORWARD(n, real(fd, buffer, count));
  return n;
}

EXPORT int ftruncate(int fd, off_t length) {
  NEXT(int (*)(int, off_t), ftruncate);
  if (Decide(kFtruncate, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, length));
  return result;
}

EXPORT int ftruncate64(int fd, off64_t length) {
  NEXT(int (*)(int, off64_t), ftruncate64);
  if (Decide(kFtruncate, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, length));
  return result;
}

EXPORT off_t lseek(int fd, off_t offset, int whence) {
  NEXT(off_t(*)(int, off_t, int), lseek);
  if (Decide(kLseek, fd, NULL, NULL) != kPass) FAIL(-1);
  off_t result;
  FORWARD(result, real(fd, offset, whence));
  return result;
}

EXPORT off64_t lseek64(int fd, off64_t offset, int whence) {
  NEXT(off64_t(*)(int, off64_t, int), lseek64);
  if (Decide(kLseek, fd, NULL, NULL) != kPass) FAIL(-1);
  off64_t result;
  FORWARD(result, real(fd, offset, whence));
  return result;
}

EXPORT int fsync(int fd) {
  NEXT(int (*)(int), fsync);
  if (Decide(kFsync, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd));
  return result;
}

EXPORT int fdatasync(int fd) {
  NEXT(int (*)(int), fdatasync);
  if (Decide(kFdatasync, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd));
  return result;
}

EXPORT int fchmod(int fd, mode_t mode) {
  NEXT(int (*)(int, mode_t), fchmod);
  if (Decide(kFchmod, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, mode));
  return result;
}

EXPORT int fchown(int fd, uid_t owner, gid_t group) {
  NEXT(int (*)(int, uid_t, gid_t), fchown);
  if (Decide(kFchown, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, owner, group));
  return result;
}

/* A failing close still releases the descriptor, as Linux's close does. */
EXPORT int close(int fd) {
  NEXT(int (*)(int), close);
  enum Outcome outcome = Decide(kClose, fd, NULL, NULL);
  Forget(fd);
  int result;
  FORWARD(result, real(fd));
  if (outcome != kPass) FAIL(-1);
  return result;
}

/* ---- File status ---- */

EXPORT int fstat(int fd, struct stat* info) {
  NEXT(int (*)(int, struct stat*), fstat);
  if (Decide(kFstat, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, info));
  return result;
}

EXPORT int fstat64(int fd, struct stat64* info) {
  NEXT(int (*)(int, struct stat64*), fstat64);
  if (Decide(kFstat, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, info));
  return result;
}

EXPORT int stat(const char* path, struct stat* info) {
  NEXT(int (*)(const char*, struct stat*), stat);
  if (Decide(kStat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(path, info));
  return result;
}

EXPORT int stat64(const char* path, struct stat64* info) {
  NEXT(int (*)(const char*, struct stat64*), stat64);
  if (Decide(kStat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(path, info));
  return result;
}

EXPORT int lstat(const char* path, struct stat* info) {
  NEXT(int (*)(const char*, struct stat*), lstat);
  if (Decide(kLstat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(path, info));
  return result;
}

EXPORT int lstat64(const char* path, struct stat64* info) {
  NEXT(int (*)(const char*, struct stat64*), lstat64);
  if (Decide(kLstat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(path, info));
  return result;
}

/* An empty path with AT_EMPTY_PATH asks about the descriptor itself. */
static const char* AtPath(const char* path) {
  return path != NULL && path[0] != '\0' ? path : NULL;
}

EXPORT int fstatat(int dirfd, const char* path, struct stat* info, int flags) {
  NEXT(int (*)(int, const char*, struct stat*, int), fstatat);
  if (Decide(kFstatat, dirfd, AtPath(path), NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(dirfd, path, info, flags));
  return result;
}

EXPORT int fstatat64(int dirfd, const char* path, struct stat64* info, int flags) {
  NEXT(int (*)(int, const char*, struct stat64*, int), fstatat64);
  if (Decide(kFstatat, dirfd, AtPath(path), NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(dirfd, path, info, flags));
  return result;
}

EXPORT int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* info) {
  NEXT(int (*)(int, const char*, int, unsigned int, struct statx*), statx);
  if (Decide(kStatx, dirfd, AtPath(path), NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(dirfd, path, flags, mask, info));
  return result;
}

/* The versioned entry points that programs built against older C libraries call. */
int __xstat(int version, const char* path, struct stat* info);
int __xstat64(int version, const char* path, struct stat64* info);
int __lxstat(int version, const char* path, struct stat* info);
int __lxstat64(int version, const char* path, struct stat64* info);
int __fxstat(int version, int fd, struct stat* info);
int __fxstat64(int version, int fd, struct stat64* info);
int __fxstatat(int version, int dirfd, const char* path, struct stat* info, int flags);
int __fxstatat64(int version, int dirfd, const char* path, struct stat64* info, int flags);

EXPORT int __xstat(int version, const char* path, struct stat* info) {
  NEXT(int (*)(int, const char*, struct stat*), __xstat);
  if (Decide(kStat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, path, info));
  return result;
}

EXPORT int __xstat64(int version, const char* path, struct stat64* info) {
  NEXT(int (*)(int, const char*, struct stat64*), __xstat64);
  if (Decide(kStat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, path, info));
  return result;
}

EXPORT int __lxstat(int version, const char* path, struct stat* info) {
  NEXT(int (*)(int, const char*, struct stat*), __lxstat);
  if (Decide(kLstat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, path, info));
  return result;
}

EXPORT int __lxstat64(int version, const char* path, struct stat64* info) {
  NEXT(int (*)(int, const char*, struct stat64*), __lxstat64);
  if (Decide(kLstat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, path, info));
  return result;
}

EXPORT int __fxstat(int version, int fd, struct stat* info) {
  NEXT(int (*)(int, int, struct stat*), __fxstat);
  if (Decide(kFstat, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, fd, info));
  return result;
}

EXPORT int __fxstat64(int version, int fd, struct stat64* info) {
  NEXT(int (*)(int, int, struct stat64*), __fxstat64);
  if (Decide(kFstat, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, fd, info));
  return result;
}

EXPORT int __fxstatat(int version, int dirfd, const char* path, struct stat* info, int flags) {
  NEXT(int (*)(int, int, const char*, struct stat*, int), __fxstatat);
  if (Decide(kFstatat, dirfd, AtPath(path), NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, dirfd, path, info, flags));
  return result;
}

EXPORT int __fxstatat64(int version, int dirfd, const char* path, struct stat64* info, int flags) {
  NEXT(int (*)(int, int, const char*, struct stat64*, int), __fxstatat64);
  if (Decide(kFstatat, dirfd, AtPath(path), NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(version, dirfd, path, info, flags));
  return result;
}

/* ---- Names ---- */

EXPORT int rename(const char* from, const char* to) {
  NEXT(int (*)(const char*, const char*), rename);
  if (Decide(kRename, -1, from, to) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(from, to));
  return result;
}

EXPORT int renameat(int fromdir, const char* from, int todir, const char* to) {
  NEXT(int (*)(int, const char*, int, const char*), renameat);
  if (Decide(kRenameat, -1, from, to) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fromdir, from, todir, to));
  return result;
}

EXPORT int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
  NEXT(int (*)(int, const char*, int, const char*, unsigned int), renameat2);
  if (Decide(kRenameat2, -1, from, to) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fromdir, from, todir, to, flags));
  return result;
}

EXPORT int unlink(const char* path) {
  NEXT(int (*)(const char*), unlink);
  if (Decide(kUnlink, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(path));
  return result;
}

EXPORT int unlinkat(int dirfd, const char* path, int flags) {
  NEXT(int (*)(int, const char*, int), unlinkat);
  if (Decide(kUnlinkat, -1, path, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(dirfd, path, flags));
  return result;
}

EXPORT ssize_t readlink(const char* path, char* buffer, size_t size) {
  NEXT(ssize_t(*)(const char*, char*, size_t), readlink);
  if (Decide(kReadlink, -1, path, NULL) != kPass) FAIL(-1);
  ssize_t result;
  FORWARD(result, real(path, buffer, size));
  return result;
}

EXPORT ssize_t readlinkat(int dirfd, const char* path, char* buffer, size_t size) {
  NEXT(ssize_t(*)(int, const char*, char*, size_t), readlinkat);
  if (Decide(kReadlinkat, dirfd, AtPath(path), NULL) != kPass) FAIL(-1);
  ssize_t result;
  FORWARD(result, real(dirfd, path, buffer, size));
  return result;
}

/* With AT_EMPTY_PATH the file linked in is the descriptor itself. */
EXPORT int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  NEXT(int (*)(int, const char*, int, const char*, int), linkat);
  if (Decide(kLinkat, AtPath(from) != NULL ? -1 : fromdir, AtPath(from), to) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fromdir, from, todir, to, flags));
  return result;
}

/* ---- Locks and descriptor flags ---- */

EXPORT int flock(int fd, int operation) {
  NEXT(int (*)(int, int), flock);
  if (Decide(kFlock, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, operation));
  return result;
}

/* The third argument is an int or a pointer, as the command wants; both pass
 * unchanged as one word. */
typedef int (*FcntlFunction)(int, int, ...);

EXPORT int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  NEXT(FcntlFunction, fcntl);
  if (Decide(kFcntl, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, command, argument));
  return result;
}

EXPORT int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  NEXT(FcntlFunction, fcntl64);
  if (Decide(kFcntl, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, command, argument));
  return result;
}

/* ---- Extended attributes ---- */

EXPORT ssize_t flistxattr(int fd, char* list, size_t size) {
  NEXT(ssize_t(*)(int, char*, size_t), flistxattr);
  if (Decide(kFlistxattr, fd, NULL, NULL) != kPass) FAIL(-1);
  ssize_t result;
  FORWARD(result, real(fd, list, size));
  return result;
}

EXPORT ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  NEXT(ssize_t(*)(int, const char*, void*, size_t), fgetxattr);
  if (Decide(kFgetxattr, fd, NULL, NULL) != kPass) FAIL(-1);
  ssize_t result;
  FORWARD(result, real(fd, name, value, size));
  return result;
}

EXPORT int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  NEXT(int (*)(int, const char*, const void*, size_t, int), fsetxattr);
  if (Decide(kFsetxattr, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, name, value, size, flags));
  return result;
}

EXPORT int fremovexattr(int fd, const char* name) {
  NEXT(int (*)(int, const char*), fremovexattr);
  if (Decide(kFremovexattr, fd, NULL, NULL) != kPass) FAIL(-1);
  int result;
  FORWARD(result, real(fd, name));
  return result;
}

/* ---- Directories ---- */

EXPORT DIR* opendir(const char* path) {
  NEXT(DIR * (*)(const char*), opendir);
  if (Decide(kOpendir, -1, path, NULL) != kPass) FAIL(NULL);
  DIR* stream;
  FORWARD(stream, real(path));
  if (stream != NULL) Remember(dirfd(stream), path);
  return stream;
}

EXPORT struct dirent* readdir(DIR* stream) {
  NEXT(struct dirent * (*)(DIR*), readdir);
  if (Decide(kReaddir, dirfd(stream), NULL, NULL) != kPass) FAIL(NULL);
  struct dirent* entry;
  FORWARD(entry, real(stream));
  return entry;
}

EXPORT struct dirent64* readdir64(DIR* stream) {
  NEXT(struct dirent64 * (*)(DIR*), readdir64);
  if (Decide(kReaddir, dirfd(stream), NULL, NULL) != kPass) FAIL(NULL);
  struct dirent64* entry;
  FORWARD(entry, real(stream));
  return entry;
}

/* Not counted: only keeps the descriptor table right, since the C library
 * closes the directory's descriptor without passing through close above. */
EXPORT int closedir(DIR* stream) {
  NEXT(int (*)(DIR*), closedir);
  Forget(dirfd(stream));
  int result;
  FORWARD(result, real(stream));
  return result;
}

/* ---- Processes ---- */

typedef int (*SpawnFunction)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                             const posix_spawnattr_t*, char* const[], char* const[]);

/* posix_spawn reports its failure as the result, not through errno. */
EXPORT int posix_spawn(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[],
                       char* const envp[]) {
  NEXT(SpawnFunction, posix_spawn);
  if (Decide(kPosixSpawn, -1, path, NULL) != kPass) return fault_errno;
  int result;
  FORWARD(result, real(child, path, actions, attributes, argv, envp));
  return result;
}

EXPORT int posix_spawnp(pid_t* child, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]) {
  NEXT(SpawnFunction, posix_spawnp);
  if (Decide(kPosixSpawnp, -1, file, NULL) != kPass) return fault_errno;
  int result;
  FORWARD(result, real(child, file, actions, attributes, argv, envp));
  return result;
}

/* A program that leaves through _exit skips the destructor: report here. */
EXPORT void _exit(int status) {
  NEXT(void (*)(int), _exit);
  WriteReport();
  real(status);
  for (;;) syscall(SYS_exit_group, status);
}

EXPORT void _Exit(int status) {
  NEXT(void (*)(int), _Exit);
  WriteReport();
  real(status);
  for (;;) syscall(SYS_exit_group, status);
}
