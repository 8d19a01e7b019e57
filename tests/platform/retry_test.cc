// The one retry of an interrupted system call, against a call that answers
// from a script: only a failure with EINTR is made again.
#include "platform/retry.h"

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Answer {
  long Result;
  int Errno;
};

TEST(RetryOnInterrupt, RetriesOnlyAFailureWithEintr) {
  struct Case {
    const char* Name;
    std::vector<Answer> Script;  // what the call answers, one answer a call
    long Result;
    int Errno;
    size_t Calls;
  };
  const Case cases[] = {
      {"interrupted twice, then done", {{-1, EINTR}, {-1, EINTR}, {7, 0}}, 7, 0, 3},
      {"interrupted, then another failure", {{-1, EINTR}, {-1, EAGAIN}, {7, 0}}, -1, EAGAIN, 2},
      {"another failure at once", {{-1, EIO}, {7, 0}}, -1, EIO, 1},
      // errno is looked at only after a failure: a success with a stale EINTR
      // in errno is done.
      {"a success with a stale EINTR", {{0, EINTR}, {7, 0}}, 0, EINTR, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    size_t calls = 0;
    const long result = RetryOnInterrupt([&] {
      const Answer answer = c.Script.at(calls++);
      errno = answer.Errno;
      return answer.Result;
    });
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(errno, c.Errno);
    EXPECT_EQ(calls, c.Calls);
  }
}

}  // namespace
