/* What the two injectors loaded with LD_PRELOAD (fault_inject.c for calls,
 * alloc_inject.c for allocations) share: building their report lines without
 * allocating, their program's name, refusing a wrong setting, the decision
 * whether a counted call fails, and appending a report line to a file. Only
 * raw system calls: nothing here enters the functions the injectors replace. */
#ifndef FREQSORT_TESTS_SUPPORT_INJECT_COMMON_H
#define FREQSORT_TESTS_SUPPORT_INJECT_COMMON_H

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Appends `text` to the string `line` of `size` bytes, cut to fit. */
static inline void Append(char* line, size_t size, const char* text) {
  size_t used = strlen(line);
  size_t length = strlen(text);
  if (used + length >= size) length = size - used - 1;
  memcpy(line + used, text, length);
  line[used + length] = '\0';
}

static inline void AppendNumber(char* line, size_t size, uint64_t value) {
  char digits[24];
  int at = (int)sizeof digits - 1;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Append(line, size, digits + at);
}

/* A wrong setting must not let a test pass vacuously: `injector` stops the
 * program loudly, with exit code 125. */
static inline void RefuseSetting(const char* injector, const char* what, const char* value) {
  char line[512] = "";
  Append(line, sizeof line, injector);
  Append(line, sizeof line, ": unknown ");
  Append(line, sizeof line, what);
  Append(line, sizeof line, " '");
  Append(line, sizeof line, value);
  Append(line, sizeof line, "'\n");
  syscall(SYS_write, 2, line, strlen(line));
  syscall(SYS_exit_group, 125);
}

/* The running executable's file name into `program` (`size` bytes); left as
 * it is when /proc cannot tell. */
static inline void ReadProgramName(char* program, size_t size) {
  char exe[PATH_MAX];
  long n = syscall(SYS_readlinkat, AT_FDCWD, "/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* slash = strrchr(exe, '/');
  program[0] = '\0';
  Append(program, size, slash != NULL ? slash + 1 : exe);
}

/* The environment variable `name` as a count (unset or empty: 0); another
 * text is refused in `injector`'s name. */
static inline uint64_t CountSetting(const char* injector, const char* name) {
  const char* text = getenv(name);
  if (text == NULL || *text == '\0') return 0;
  char* end;
  uint64_t value = strtoull(text, &end, 10);
  if (*end != '\0') RefuseSetting(injector, name, text);
  return value;
}

/* Whether the counted call `ordinal` fails: the `nth` (0: none), and with
 * `persist` every one after it. */
static inline int FailsAt(uint64_t ordinal, uint64_t nth, int persist) {
  return nth != 0 && (ordinal == nth || (ordinal > nth && persist));
}

/* Appends `line` to `file` in one write, so that the lines of processes that
 * share the file do not mix; a file-size limit on the program makes that
 * write fail rather than end the process. */
static inline void AppendLineToFile(const char* file, const char* line) {
  struct sigaction ignore, saved;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  long fd = syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    syscall(SYS_write, fd, line, strlen(line));
    syscall(SYS_close, fd);
  }
  sigaction(SIGXFSZ, &saved, NULL);
}

#endif
