// The errno table's columns for the interpreter's start and the copy-back's
// check, and errno 0, which is no failure in any column. The columns of the
// file services are judged by the fault sweep against the manual's table.
#include <cerrno>

#include <gtest/gtest.h>

#include "records/file_errors.h"

namespace {

TEST(ErrnoTable, TheStartAndTheCheckHaveColumnsOfTheirOwn) {
  struct Case {
    int Errno;
    int16_t Start;
    int16_t Check;
  };
  const Case cases[] = {
      {ENOMEM, 7, 75},  {EAGAIN, 7, 75}, {ENOENT, 5, 75}, {EACCES, 5, 75},
      {ETXTBSY, 5, 75}, {E2BIG, 5, 75},  {EIO, 5, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberForErrno(c.Errno, FileStep::StartCommand), c.Start) << c.Errno;
    EXPECT_EQ(NumberForErrno(c.Errno, FileStep::CheckCopyBack), c.Check) << c.Errno;
  }
  // The lock's EAGAIN is still 70 where the files meet it.
  EXPECT_EQ(NumberForErrno(EAGAIN, FileStep::OpenForReading), 70);
  EXPECT_EQ(NumberForErrno(ETXTBSY, FileStep::Write), 70);
  for (const FileStep step :
       {FileStep::OpenForReading, FileStep::OpenForWriting, FileStep::Read, FileStep::Write,
        FileStep::Close, FileStep::CheckCopyBack, FileStep::StartCommand}) {
    EXPECT_EQ(NumberForErrno(0, step), 0);
  }
}

}  // namespace
