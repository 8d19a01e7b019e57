// The one table from errno to the program's error numbers for the file services.
#include "records/file_errors.h"

#include <cerrno>

#include "failure/errors.h"

namespace {

constexpr int StepCount = 7;
constexpr int MostErrnosInRow = 4;

struct ErrnoRow {
  int Errnos[MostErrnosInRow];  // the errnos of the row; unused places hold 0
  int16_t Number[StepCount];    // by FileStep; 0: not named there, "any other" holds
};

// The numbers: 7 out of memory, 25 device fault, 53 file not found, 57 device
// I/O error, 61 disk full, 67 too many files, 68 device unavailable, 70
// permission denied, 71 disk not ready, 72 disk-media error, 75 path/file access
// error, 76 path not found (failure/errors.h). ENOENT is the file itself
// missing, which for an open for writing means its create said "not found"; a
// directory missing on the way is told apart before the table (NumberForOpen).
// The refusals of FindFile come as errnos too: ENOTUNIQ a name that matches
// several entries, EACCES a link that may not be followed or a FIFO, socket or
// device, EISDIR a directory, ELOOP too many links.
// The copy-back's check is 75 whatever failed: the copy did not replace the
// list. The interpreter's start is 7 where the system lacked memory or a
// process for it, else 5.
// clang-format off
constexpr ErrnoRow ErrnoTable[] = {
    //                                          open for  open for  read  write,  close  check  start
    //                                          reading   writing         cut
    {{ENOTDIR, ENAMETOOLONG},                   {76,      76,       0,    0,      0,     0,     0}},
    {{ENOENT},                                  {53,      53,       0,    0,      0,     0,     0}},
    {{EACCES, EPERM, EISDIR},                   {75,      75,       75,   75,     75,    0,     0}},
    {{ELOOP, ENOTUNIQ},                         {75,      75,       75,   75,     75,    0,     0}},
    {{ETXTBSY, EROFS},                          {70,      70,       70,   70,     70,    0,     0}},
    {{EAGAIN, EWOULDBLOCK},                     {70,      70,       70,   70,     70,    0,     7}},
    {{EMFILE, ENFILE},                          {53,      67,       0,    0,      0,     0,     0}},
    // On a create: no directory entry left; on a write: the disk full.
    {{ENOSPC},                                  {0,       67,       0,    61,     61,    0,     0}},
    {{EDQUOT, EFBIG},                           {0,       0,        0,    61,     61,    0,     0}},
    {{EIO},                                     {57,      57,       57,   25,     57,    0,     0}},
    {{ENXIO, ENODEV},                           {68,      68,       68,   68,     68,    0,     0}},
    {{ENOMEDIUM},                               {71,      71,       71,   71,     71,    0,     0}},
    {{EMEDIUMTYPE},                             {72,      72,       72,   72,     72,    0,     0}},
    {{ENOMEM},                                  {7,       7,        0,    0,      0,     0,     7}},
};
constexpr int16_t AnyOther[StepCount] =        {53,      67,       75,   75,     75,    75,    5};
// clang-format on

bool InRow(const ErrnoRow& row, int errnoValue) {
  for (int named : row.Errnos) {
    if (named != 0 && named == errnoValue) return true;
  }
  return false;
}

}  // namespace

int16_t NumberForErrno(int errnoValue, FileStep step) {
  if (errnoValue == 0) return 0;
  const int column = static_cast<int>(step);
  for (const ErrnoRow& row : ErrnoTable) {
    if (InRow(row, errnoValue) && row.Number[column] != 0) return row.Number[column];
  }
  return AnyOther[column];
}

int16_t NumberForOpen(const OpenedFile& opened, FileStep step) {
  if (opened.Errno == ENOENT && opened.MissingOnTheWay) return Err::PathNotFound;
  return NumberForErrno(opened.Errno, step);
}
