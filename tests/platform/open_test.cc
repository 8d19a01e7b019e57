// The one open: with the standard streams closed it still never hands out 0, 1
// or 2, so nothing meant for them lands in a file; every descriptor is closed
// on exec. Checked in a child process, which may close its own streams.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/open.h"
#include "tests/support/files.h"

namespace {

// Whether `descriptor` is a usable one above the standard streams, closed on exec.
bool AboveTheStreams(int descriptor) {
  return descriptor > 2 && (fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0;
}

// Runs `check` in a child with standard input, output and error closed; its
// exit code is the number of the first check that failed (0: none).
int WithStreamsClosed(const std::function<int()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    close(0);
    close(1);
    close(2);
    _exit(check());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(OpenAt, NeverHandsOutAStandardStreamsNumber) {
  ScratchDir dir;
  const std::string file = dir.Path("FREQ.TXT");
  WriteWholeFile(file, "x\r\n");
  const int failed = WithStreamsClosed([&] {
    // Three opens would take 0, 1 and 2 if the system had its way.
    for (int round = 1; round <= 3; ++round) {
      const Result<int> opened = OpenAt(AT_FDCWD, file.c_str(), O_RDONLY);
      if (opened.Errno != 0 || !AboveTheStreams(opened.Value)) return round;
    }
    const Result<int> directory = OpenDirectoryItself(AT_FDCWD);
    if (directory.Errno != 0 || !AboveTheStreams(directory.Value)) return 4;
    if (!AboveTheStreams(OpenNullDevice(true).Value)) return 5;
    // And the opens built on it: the channels', and command.com's redirection.
    if (!AboveTheStreams(OpenFileForReading(dir.Path("freq.txt"), Locking{}).Descriptor)) {
      return 6;
    }
    const OpenedFile output = OpenFileForOutput(dir.Path("out.txt"), OutputStart::Cut);
    if (output.Errno != 0 || !AboveTheStreams(output.Descriptor)) return 7;
    FoundFile found = FindFile(file);
    if (found.Errno != 0 || !AboveTheStreams(found.Directory)) return 8;
    return 0;
  });
  EXPECT_EQ(failed, 0) << "the check that failed";
}

TEST(OpenAt, AFailureGivesTheErrnoAndNoDescriptor) {
  ScratchDir dir;
  const Result<int> missing = OpenAt(AT_FDCWD, dir.Path("missing").c_str(), O_RDONLY);
  EXPECT_EQ(missing.Errno, ENOENT);
  EXPECT_EQ(missing.Value, -1);
  const Result<int> notADirectory = OpenDirectoryItself(-1);
  EXPECT_EQ(notADirectory.Errno, EBADF);
  EXPECT_EQ(notADirectory.Value, -1);
}

}  // namespace
