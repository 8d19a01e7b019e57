// The one write loop of both programs, against a real pipe and a real full
// device: interrupted and short writes lose no byte, a failure gives its errno.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/descriptors.h"

namespace {

void Interrupt(int) {}

// Waits, a bounded while, until the pipe holds `capacity` bytes (its writer is
// then blocked inside write) or the writer is done.
void AwaitFullPipe(int readEnd, int capacity, const std::atomic<bool>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int queued = 0;
  while (!done && ioctl(readEnd, FIONREAD, &queued) == 0 && queued < capacity &&
         std::chrono::steady_clock::now() < giveUp) {
    sched_yield();
  }
}

// A signal without SA_RESTART ends a blocked write early: with part of the
// bytes moved (a short write) or with none (EINTR). Both come here again and
// again, and the reader must still see every byte once, in order.
TEST(WriteAll, SignalsDuringBlockedWritesLoseNoByte) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct sigaction action {
  }, saved{};
  action.sa_handler = Interrupt;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  const pthread_t writer = pthread_self();
  std::string received;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    const int capacity = fcntl(fds[0], F_GETPIPE_SZ);
    char chunk[4096];
    for (int round = 0; round < 40; ++round) {
      AwaitFullPipe(fds[0], capacity, done);
      pthread_kill(writer, SIGUSR1);
      const ssize_t got = read(fds[0], chunk, sizeof chunk);
      if (got > 0) received.append(chunk, static_cast<size_t>(got));
    }
    for (;;) {
      const ssize_t got = read(fds[0], chunk, sizeof chunk);
      if (got <= 0) break;
      received.append(chunk, static_cast<size_t>(got));
    }
  });
  const int error = WriteAll(fds[1], bytes);
  done = true;
  close(fds[1]);
  reader.join();
  close(fds[0]);
  sigaction(SIGUSR1, &saved, nullptr);

  EXPECT_EQ(error, 0);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, AFailedWriteGivesItsErrno) {
  struct Case {
    const char* Path;
    int Flags;
    int Errno;
  };
  const Case cases[] = {
      {"/dev/full", O_WRONLY, ENOSPC},  // a device that takes no byte
      {"/dev/null", O_RDONLY, EBADF},   // a descriptor not open for writing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const int fd = open(c.Path, c.Flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteAll(fd, "some bytes"), c.Errno);
    close(fd);
  }
}

}  // namespace
