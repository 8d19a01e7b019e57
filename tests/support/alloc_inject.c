/* Test-side allocation-failure injector, loaded into a program under test with
 * LD_PRELOAD.
 *
 * It counts the allocations of one program of the run, from the moment its
 * main is entered, and makes the N-th fail as an exhausted heap does (a null
 * result, errno ENOMEM), once or from then on. It hooks malloc, calloc,
 * realloc (to a size above 0), aligned_alloc, posix_memalign, memalign and
 * valloc: the C++ runtime's operator new takes its memory through malloc
 * (and aligned_alloc), also when the runtime is linked into the program
 * statically and operator new itself cannot be interposed; the C library's
 * own allocations inside opendir, realpath or getcwd come through here too.
 * Everything is set through the environment, which child processes inherit
 * with LD_PRELOAD:
 *
 *   ALLOC_PROGRAM  the executable's file name whose allocations are counted
 *                  (freqsort, command.com); every other process of the run
 *                  allocates untouched and reports nothing
 *   ALLOC_NTH      the counted allocation that fails (1 = the first); 0 or
 *                  unset: count only
 *   ALLOC_PERSIST  1: the N-th and every later counted allocation fails
 *   ALLOC_REPORT   file to which the counted process appends one line at its
 *                  exit: "program=NAME allocations=N faults=N", and after a
 *                  fault " first=ORDINAL call=NAME size=BYTES"
 *
 * A sweep runs once with ALLOC_NTH=0 to learn the count, then once for each N
 * until a run meets no failure.
 *
 * Allocations before main (the dynamic loader's, the static constructors',
 * the C++ runtime's emergency exception pool) are not counted, so a run counts
 * the same allocations each time; nor are those this library makes itself. It
 * forwards to the C library's allocator under its internal names
 * (__libc_malloc and the rest), so that it never needs dlsym, which allocates,
 * to find the real functions. It is plain C built without sanitizers: a
 * sanitizer runtime owns malloc and must not be loaded with it. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/inject_common.h"

#define EXPORT __attribute__((visibility("default")))

/* The C library's allocator under the names it keeps for programs that
 * replace malloc. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);

/* ---- Settings and state ---- */

static int targeted; /* this process is the ALLOC_PROGRAM */
static int counting; /* its main has been entered */
static uint64_t nth;
static int persist;
static char report_file[PATH_MAX];
static char program[256] = "?";
static int reported;

static uint64_t allocations;
static uint64_t faults;
static uint64_t first_ordinal;
static const char* first_call = "";
static uint64_t first_size;

static void Refuse(const char* what, const char* value) {
  RefuseSetting("alloc_inject", what, value);
}

static void WriteReport(void) {
  if (!targeted || reported || report_file[0] == '\0') return;
  reported = 1;
  char line[512] = "program=";
  Append(line, sizeof line, program);
  Append(line, sizeof line, " allocations=");
  AppendNumber(line, sizeof line, allocations);
  Append(line, sizeof line, " faults=");
  AppendNumber(line, sizeof line, faults);
  if (faults > 0) {
    Append(line, sizeof line, " first=");
    AppendNumber(line, sizeof line, first_ordinal);
    Append(line, sizeof line, " call=");
    Append(line, sizeof line, first_call);
    Append(line, sizeof line, " size=");
    AppendNumber(line, sizeof line, first_size);
  }
  Append(line, sizeof line, "\n");
  AppendLineToFile(report_file, line);
}

/* ---- Set-up and the report ---- */

__attribute__((constructor)) static void ReadSettings(void) {
  ReadProgramName(program, sizeof program);
  const char* wanted = getenv("ALLOC_PROGRAM");
  if (wanted == NULL || *wanted == '\0') Refuse("ALLOC_PROGRAM", "");
  targeted = strcmp(program, wanted) == 0;
  nth = CountSetting("alloc_inject", "ALLOC_NTH");
  const char* text = getenv("ALLOC_PERSIST");
  persist = text != NULL && strcmp(text, "1") == 0;
  text = getenv("ALLOC_REPORT");
  report_file[0] = '\0';
  if (text != NULL) Append(report_file, sizeof report_file, text);
}

__attribute__((destructor)) static void StopCounting(void) { WriteReport(); }

/* A program that leaves through _exit skips the destructor: report here. */
EXPORT void _exit(int status) {
  WriteReport();
  for (;;) syscall(SYS_exit_group, status);
}

EXPORT void _Exit(int status) {
  WriteReport();
  for (;;) syscall(SYS_exit_group, status);
}

/* ---- Counting from main on ---- */

typedef int (*MainFunction)(int, char**, char**);
typedef int (*StartFunction)(MainFunction, int, char**, MainFunction, void (*)(void),
                             void (*)(void), void*);

static MainFunction real_main;

static int CountingMain(int argc, char** argv, char** envp) {
  counting = targeted;
  return real_main(argc, argv, envp);
}

/* The C library's start calls main; it gets CountingMain in its place. */
EXPORT int __libc_start_main(MainFunction main, int argc, char** argv, MainFunction init,
                             void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  void* found = dlsym(RTLD_NEXT, "__libc_start_main");
  if (found == NULL) Refuse("function to forward to", "__libc_start_main");
  StartFunction start;
  memcpy(&start, &found, sizeof start);
  real_main = main;
  return start(CountingMain, argc, argv, init, fini, rtld_fini, stack_end);
}

/* ---- The decision for one allocation ---- */

/* Counts the allocation and says whether it fails. */
static int Fails(const char* call, size_t size) {
  if (!counting) return 0;
  uint64_t ordinal = ++allocations;
  if (!FailsAt(ordinal, nth, persist)) return 0;
  if (++faults == 1) {
    first_ordinal = ordinal;
    first_call = call;
    first_size = size;
  }
  errno = ENOMEM;
  return 1;
}

/* ---- The allocator ---- */

EXPORT void* malloc(size_t size) {
  if (Fails("malloc", size)) return NULL;
  return __libc_malloc(size);
}

EXPORT void* calloc(size_t count, size_t size) {
  if (Fails("calloc", count * size)) return NULL;
  return __libc_calloc(count, size);
}

/* A realloc to size 0 frees; only one that needs memory is an allocation. A
 * failed one leaves the old block as it was, as the C library's does. */
EXPORT void* realloc(void* old, size_t size) {
  if (size > 0 && Fails("realloc", size)) return NULL;
  return __libc_realloc(old, size);
}

EXPORT void* aligned_alloc(size_t alignment, size_t size) {
  if (Fails("aligned_alloc", size)) return NULL;
  return __libc_memalign(alignment, size);
}

EXPORT void* memalign(size_t alignment, size_t size) {
  if (Fails("memalign", size)) return NULL;
  return __libc_memalign(alignment, size);
}

EXPORT void* valloc(size_t size) {
  if (Fails("valloc", size)) return NULL;
  return __libc_valloc(size);
}

EXPORT int posix_memalign(void** result, size_t alignment, size_t size) {
  /* A power of two and a multiple of the size of a pointer, as the C library
   * asks; a wrong alignment is not an allocation. */
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (Fails("posix_memalign", size)) return ENOMEM;
  void* block = __libc_memalign(alignment, size);
  if (block == NULL) return ENOMEM;
  *result = block;
  return 0;
}
